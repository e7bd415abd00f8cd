// The search driven through the console, as a GUI drives it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <unistd.h>

#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/network_generator.h"
#include "support/engine_session.h"
#include "support/scratch_dir.h"

using namespace Halvane::TestSupport;

namespace {

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool is_bestmove(const std::string& s) { return starts_with(s, "bestmove"); }

// "e2e4: 20", as perft prints each root move.
bool is_perft_move_line(const std::string& l) {
    const size_t colon = l.find(": ");
    if (colon != 4 || colon + 2 == l.size()) return false;
    for (size_t i = 0; i < 4; ++i)
        if (!(i % 2 ? l[i] >= '1' && l[i] <= '8' : l[i] >= 'a' && l[i] <= 'h')) return false;
    return std::all_of(l.begin() + 6, l.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string word_after(const std::string& line, const std::string& key) {
    std::istringstream is(line);
    for (std::string w; is >> w;)
        if (w == key && is >> w) return w;
    return "";
}

// An engine ready for searching with the classical evaluation (tests ship no network).
struct Engine {
    EngineSession s;

    explicit Engine(std::initializer_list<std::string> options = {}) {
        EXPECT_TRUE(s.send("uci"));
        bool ok = false;
        s.read_until_line("uciok", &ok);
        EXPECT_TRUE(ok);
        s.send("setoption name Use NNUE value false");
        for (const std::string& o : options) s.send("setoption name " + o);
        s.sync(&ok);
        EXPECT_TRUE(ok);
    }

    std::vector<std::string> search(const std::string& position, const std::string& go,
                                    Millis timeout = Millis(30000)) {
        s.send(position);
        s.send(go);
        bool found = false;
        auto lines = s.read_until(is_bestmove, &found, timeout);
        EXPECT_TRUE(found) << go;
        return lines;
    }
};

std::vector<std::string> info_pv_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (starts_with(l, "info") && l.find(" pv ") != std::string::npos) out.push_back(l);
    return out;
}

} // namespace

TEST(UciSearch, PerftSixFromTheStartPosition) {
    Engine e;
    e.s.send("position startpos");
    e.s.send("go perft 6");
    bool found = false;
    auto lines = e.s.read_until_line("Nodes searched: 119060324", &found, Millis(120000));
    ASSERT_TRUE(found);
    int moveLines = 0;
    for (const auto& l : lines) moveLines += is_perft_move_line(l);
    EXPECT_EQ(moveLines, 20);
    // No best move follows a perft.
    auto rest = e.s.sync();
    for (const auto& l : rest) EXPECT_FALSE(is_bestmove(l)) << l;
}

TEST(UciSearch, MatesAreFoundWithTheirDistance) {
    struct Case {
        const char* fen;
        const char* go;
        const char* score;
    };
    const Case cases[] = {
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "go depth 6", "mate 1"},
        {"kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1", "go mate 2", "mate 2"},
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 b - - 0 1", "go depth 4", nullptr},
        {"7k/8/6K1/8/8/8/8/R7 b - - 0 1", "go depth 6", "mate -1"},
    };
    Engine e;
    for (const Case& c : cases) {
        auto lines = e.search(std::string("position fen ") + c.fen, c.go);
        auto infos = info_pv_lines(lines);
        ASSERT_FALSE(infos.empty()) << c.fen;
        if (c.score) {
            EXPECT_NE(infos.back().find(std::string(" score ") + c.score + " "), std::string::npos)
                << c.fen << "\n"
                << infos.back();
        }
    }
}

TEST(UciSearch, NoLegalMoveAnswersAtOnceOrAfterStop) {
    Engine e;
    const std::string mated = "position fen 6rk/5Npp/8/8/8/8/8/6K1 b - - 0 1";
    const std::string stalemate = "position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";

    auto lines = e.search(mated, "go depth 5");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "info depth 0 score mate 0"), lines.end());
    EXPECT_EQ(lines.back(), "bestmove (none)");

    lines = e.search(stalemate, "go movetime 100");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "info depth 0 score cp 0"), lines.end());
    EXPECT_EQ(lines.back(), "bestmove (none)");

    // Under "go infinite" and "go ponder" the answer waits for "stop" or "ponderhit".
    for (const char* go : {"go infinite", "go ponder wtime 1000 btime 1000"}) {
        e.s.send(mated);
        e.s.send(go);
        bool found = false;
        e.s.read_until(is_bestmove, &found, Millis(500));
        EXPECT_FALSE(found) << go;
        e.s.send(std::string(go).find("ponder") != std::string::npos ? "ponderhit" : "stop");
        lines = e.s.read_until(is_bestmove, &found);
        ASSERT_TRUE(found) << go;
        EXPECT_EQ(lines.back(), "bestmove (none)");
    }
}

TEST(UciSearch, StopAndPonderhitEndSearchesAtAnyMoment) {
    Engine e;
    const std::string pos = "position startpos moves e2e4 c7c5";

    // "stop" right after "go", before any output.
    e.s.send(pos);
    e.s.send("go infinite");
    e.s.send("stop");
    bool found = false;
    auto lines = e.s.read_until(is_bestmove, &found);
    ASSERT_TRUE(found);
    EXPECT_NE(word_after(lines.back(), "bestmove"), "(none)");

    // "stop" in the middle of a long analysis.
    e.s.send(pos);
    e.s.send("go infinite");
    e.s.read_until([](const std::string& l) { return l.find(" depth 8 ") != std::string::npos; },
                   &found, Millis(20000));
    ASSERT_TRUE(found);
    e.s.send("stop");
    lines = e.s.read_until(is_bestmove, &found);
    ASSERT_TRUE(found);

    // A ponder search keeps going until "ponderhit", then finishes on its clock.
    e.s.send(pos);
    e.s.send("go ponder wtime 2000 btime 2000");
    e.s.read_until(is_bestmove, &found, Millis(2500));
    EXPECT_FALSE(found) << "a ponder search answered before ponderhit";
    e.s.send("ponderhit");
    lines = e.s.read_until(is_bestmove, &found);
    ASSERT_TRUE(found);
    EXPECT_FALSE(word_after(lines.back(), "bestmove").empty());
}

// "nodestime" counts nodes as time on a clock only: after a search without a clock has spent
// nodes, an infinite search must still wait for "stop".
TEST(UciSearch, NodesTimeLeavesAnalysisToStop) {
    Engine e({"nodestime value 100"});
    e.search("position startpos", "go depth 4");

    e.s.send("go infinite");
    bool ok = false;
    e.s.read_until([](const std::string& l) { return starts_with(l, "info depth 3"); }, &ok);
    ASSERT_TRUE(ok);
    auto lines = e.s.sync(&ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), is_bestmove), 0)
        << "an infinite search answered before stop";
    e.s.send("stop");
    e.s.read_until(is_bestmove, &ok);
    EXPECT_TRUE(ok);
}

TEST(UciSearch, CommandsThatWaitForTheSearchAreRefusedWhileItRuns) {
    Engine e;
    e.s.send("position startpos");
    e.s.send("go infinite");
    bool found = false;
    e.s.read_until([](const std::string& l) { return starts_with(l, "info depth"); }, &found);
    ASSERT_TRUE(found);

    for (const char* cmd :
         {"setoption name Hash value 32", "setoption name Threads value 2", "ucinewgame",
          "setoption name Clear Hash", "go depth 3", "bench", "setoption name Use NNUE value true",
          "setoption name Experience File value other.exp",
          "setoption name Experience Enabled value false"}) {
        e.s.send(cmd);
        auto lines = e.s.read_until(
            [](const std::string& l) { return starts_with(l, "info string"); }, &found);
        ASSERT_TRUE(found) << cmd;
        EXPECT_NE(lines.back().find("stop"), std::string::npos) << lines.back();
    }

    // Options that only set a value the next search reads, and "isready", keep working.
    for (const char* cmd :
         {"setoption name MultiPV value 2", "setoption name Experience Readonly value true",
          "setoption name Experience Book value true",
          "setoption name Experience Book Best Move value false",
          "setoption name Experience Book Eval Importance value 3",
          "setoption name Experience Book Max Moves value 20"}) {
        e.s.send(cmd);
        for (const auto& l : e.s.sync(&found))
            EXPECT_EQ(l.find("refused"), std::string::npos) << cmd << ": " << l;
        EXPECT_TRUE(found) << cmd;
    }

    e.s.send("stop");
    auto lines = e.s.read_until(is_bestmove, &found);
    ASSERT_TRUE(found);

    // Nothing refused took effect: the engine still searches on one thread, classically.
    lines = e.search("position startpos", "go depth 4");
    EXPECT_FALSE(info_pv_lines(lines).empty());
}

// "stop" does not end a perft, so a command that would wait for it is refused even after "stop",
// and the console stays responsive.
TEST(UciSearch, CommandsAreRefusedDuringAPerftEvenAfterStop) {
    Engine e;
    e.s.set_exit_grace(Millis(0));
    e.s.send("position startpos");
    e.s.send("go perft 8");
    e.s.send("stop");
    e.s.send("ucinewgame");
    bool found = false;
    auto lines =
        e.s.read_until([](const std::string& l) { return starts_with(l, "info string"); }, &found);
    ASSERT_TRUE(found);
    EXPECT_NE(lines.back().find("stop"), std::string::npos) << lines.back();
    e.s.sync(&found);
    EXPECT_TRUE(found);
}

// Once a perft has printed its total, the next command is taken at once, as after a best move:
// the thread may not be idle yet, but it is done counting.
TEST(UciSearch, CommandsRightAfterAPerftTotalAreTaken) {
    Engine e;
    e.s.send("position startpos");
    for (int round = 0; round < 20; ++round) {
        e.s.send("go perft 3");
        bool found = false;
        auto lines = e.s.read_until(
            [](const std::string& l) { return starts_with(l, "Nodes searched: "); }, &found);
        ASSERT_TRUE(found);
        EXPECT_EQ(lines.back(), "Nodes searched: 8902");
        e.s.send(round % 2 ? "go depth 1" : "setoption name Clear Hash");
        if (round % 2) {
            lines = e.s.read_until(is_bestmove, &found);
            ASSERT_TRUE(found) << "round " << round;
        } else
            lines = e.s.sync(&found);
        for (const std::string& l : lines)
            EXPECT_EQ(l.find("refused"), std::string::npos) << "round " << round << ": " << l;
    }
}

TEST(UciSearch, QuitAndEndOfInputStopARunningSearch) {
    for (bool quit : {true, false}) {
        Engine e;
        e.s.send("position startpos");
        e.s.send("go infinite");
        bool found = false;
        e.s.read_until([](const std::string& l) { return starts_with(l, "info depth"); }, &found);
        ASSERT_TRUE(found);
        if (quit)
            e.s.send("quit");
        else
            e.s.close_input();
        auto status = e.s.wait_exit();
        ASSERT_TRUE(status.has_value()) << (quit ? "quit" : "end of input");
        EXPECT_EQ(*status, 0);
    }

    // The same in one-shot mode: a command line that searches ends cleanly after its answer.
    EngineSession oneShot({"bench", "16", "1", "3", "current", "depth", "classical"});
    auto lines = oneShot.read_all();
    auto status = oneShot.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), is_bestmove), 1);
}

// "stop" leaves a perft counting, but "quit" and end of input end the program at once, without
// a total for the count they cut short.
TEST(UciSearch, QuitAndEndOfInputCutAPerftShort) {
    for (bool quit : {true, false}) {
        Engine e;
        e.s.send("position startpos");
        e.s.send("go perft 7");
        e.s.send("stop");
        // Answered once "go" has started the count.
        bool found = false;
        e.s.sync(&found);
        ASSERT_TRUE(found);
        if (quit)
            e.s.send("quit");
        else
            e.s.close_input();
        // Well before the count itself could end; a total printed would show it had not been cut.
        auto status = e.s.wait_exit(Millis(10000));
        ASSERT_TRUE(status.has_value()) << (quit ? "quit" : "end of input");
        EXPECT_EQ(*status, 0);
        for (const std::string& l : e.s.read_all(Millis(1000)))
            EXPECT_FALSE(starts_with(l, "Nodes searched")) << l;
    }
}

// A command line runs with the default options, so the program is started through a link in a
// folder that holds a generated network under the default name. The folder goes with the test.
struct ProgramWithDefaultNetwork {
    ProgramWithDefaultNetwork() {
        Halvane::Eval::NNUE::Generator::NetworkRecipe recipe;
        EXPECT_TRUE(Halvane::Eval::NNUE::Generator::write_network(
            folder.file(Halvane::Eval::NNUE::DefaultEvalFile), recipe));
        EXPECT_EQ(symlink(engine_path().c_str(), program.c_str()), 0);
    }

    const ScratchFolder folder;
    const std::string program = folder.file("orvek");
};

TEST(UciSearch, OneShotSearchRunsToItsLimit) {
    struct Case {
        std::vector<std::string> args;
        std::string lastDepth; // of the final report; empty: any
    };
    const Case cases[] = {
        {{"go", "depth", "5"}, "5"},
        {{"go", "nodes", "20000"}, ""},
        {{"go", "movetime", "200"}, ""},
        {{"go", "wtime", "2000", "btime", "2000"}, ""},
        // Searches that never end by themselves are stopped at once.
        {{"go", "infinite"}, ""},
        {{"go", "ponder"}, ""},
    };
    const ProgramWithDefaultNetwork folder;
    for (const Case& c : cases) {
        EngineSession oneShot(c.args, folder.program);
        // A search deep enough to learn from is saved at exit, after "bestmove".
        auto lines = without_experience_reports(oneShot.read_all(Millis(20000)));
        auto status = oneShot.wait_exit(Millis(10000));
        ASSERT_TRUE(status.has_value()) << c.args[1];
        EXPECT_EQ(*status, 0) << c.args[1];
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), is_bestmove), 1) << c.args[1];
        const auto infos = info_pv_lines(lines);
        if (c.args[1] == "infinite" || c.args[1] == "ponder") continue;
        ASSERT_FALSE(infos.empty()) << c.args[1] << ": answered without searching";
        if (!c.lastDepth.empty()) {
            EXPECT_EQ(word_after(infos.back(), "depth"), c.lastDepth);
        }
        EXPECT_EQ(word_after(lines.back(), "bestmove"), word_after(infos.back(), "pv"));
    }
}

// A helper thread can win the vote before it completes its first iteration (a tiny node limit,
// "stop" at once); its line is still a searched line of depth 1, never "depth 0" with a pv.
TEST(UciSearch, NoPrincipalVariationIsReportedAtDepthZero) {
    Engine e({"Threads value 4"});
    const char* const positions[] = {"position startpos",
                                     "position fen 6k1/5ppp/8/8/8/8/8/R3K3 w - - 0 1",
                                     "position fen 8/8/8/8/8/5k2/4p3/4K3 w - - 0 1",
                                     "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"};
    for (int round = 0; round < 24; ++round)
        for (const char* position : positions)
            for (const auto& l :
                 info_pv_lines(e.search(position, round % 2 ? "go nodes 1" : "go nodes 30")))
                ASSERT_NE(word_after(l, "depth"), "0") << position << ": " << l;
}

// Helper threads share the table without locks; a sanitized build must see no race in that (a
// torn entry is tolerated by design) nor anywhere else in a search on several threads.
TEST(UciSearch, SearchOnSeveralThreadsRaisesNoSanitizerReport) {
    Engine e({"Threads value 4", "Hash value 1"});
    for (const char* position :
         {"position startpos", "position fen 6k1/5ppp/8/8/8/8/8/R3K3 w - - 0 1"}) {
        const auto lines = e.search(position, "go depth 10", Millis(120000));
        EXPECT_NE(word_after(lines.back(), "bestmove"), "(none)") << position;
    }
    e.s.close_input();
    EXPECT_EQ(e.s.wait_exit(Millis(60000)), 0);
    EXPECT_EQ(e.s.error_text().find("Sanitizer"), std::string::npos) << e.s.error_text();
}

TEST(UciSearch, MultiPVShowsDistinctLinesBestFirst) {
    Engine e({"MultiPV value 3"});
    auto lines = e.search("position startpos moves e2e4", "go depth 8");
    auto infos = info_pv_lines(lines);
    ASSERT_GE(infos.size(), 3u);
    std::set<std::string> firstMoves;
    std::vector<int> scores;
    for (size_t i = infos.size() - 3; i < infos.size(); ++i) {
        EXPECT_EQ(word_after(infos[i], "multipv"), std::to_string(i - (infos.size() - 3) + 1));
        EXPECT_EQ(word_after(infos[i], "depth"), "8");
        firstMoves.insert(word_after(infos[i], "pv"));
        scores.push_back(std::stoi(word_after(infos[i], "cp")));
    }
    EXPECT_EQ(firstMoves.size(), 3u);
    EXPECT_TRUE(std::is_sorted(scores.rbegin(), scores.rend()));
    EXPECT_EQ(word_after(lines.back(), "bestmove"), word_after(infos[infos.size() - 3], "pv"));
}

TEST(UciSearch, SearchmovesRestrictsTheRoot) {
    Engine e;
    auto lines = e.search("position startpos", "go depth 7 searchmoves a2a3 h2h3");
    const std::string best = word_after(lines.back(), "bestmove");
    EXPECT_TRUE(best == "a2a3" || best == "h2h3") << best;
    for (const auto& l : info_pv_lines(lines)) {
        const std::string first = word_after(l, "pv");
        EXPECT_TRUE(first == "a2a3" || first == "h2h3") << l;
    }

    // Only illegal moves: a GUI still gets a move, of a search of all moves, and is told why.
    for (const char* go : {"go depth 3 searchmoves e2e5", "go depth 5 searchmoves a7a8q zz"}) {
        lines = e.search("position startpos", go);
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "info string No legal move among the searchmoves, searching all moves"),
                  lines.end())
            << go;
        EXPECT_NE(lines.back(), "bestmove (none)") << go;
    }
}

// Each move the search makes is a node. With bare kings far apart nothing follows a root move
// at depth 1 (no capture, no check for the quiescence search), so the nodes are the root moves.
TEST(UciSearch, NodesCountTheMovesTheSearchMakes) {
    Engine e;
    const auto lines = e.search("position fen K7/8/8/8/8/8/8/7k w - - 0 1", "go depth 1");
    const auto pvs = info_pv_lines(lines);
    ASSERT_FALSE(pvs.empty());
    EXPECT_EQ(word_after(pvs.back(), "nodes"), "3") << pvs.back();
}

TEST(UciSearch, SingleThreadBenchIsDeterministic) {
    auto bench_nodes = [] {
        EngineSession s({"bench", "16", "1", "7", "default", "depth", "classical"});
        auto status = s.wait_exit(Millis(120000));
        EXPECT_TRUE(status.has_value());
        const std::string err = s.error_text();
        EXPECT_NE(err.find("Position: 47/47 (bb1n1rkr/ppp1Q1pp/"), std::string::npos) << err;
        const std::string label = "Nodes searched  : ";
        const size_t at = err.find(label);
        EXPECT_NE(at, std::string::npos) << err;
        if (at == std::string::npos) return std::string();
        const size_t from = at + label.size();
        const size_t to = err.find_first_not_of("0123456789", from);
        return err.substr(from, to == std::string::npos ? std::string::npos : to - from);
    };
    const std::string first = bench_nodes();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, bench_nodes());
}

// In time trouble the engine still plays the move of a finished first iteration (which takes
// well under a millisecond), never the first legal move, and answers within its clock.
TEST(UciSearch, TinyClocksAndLimitsAnswerTheMoveOfADepthOneSearch) {
    const std::string italian =
        "position fen r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    // A queen hangs: every depth agrees with depth 1, so a limit that may end deeper still
    // answers the same move.
    const std::string hangingQueen =
        "position fen rnb1kbnr/pppp1ppp/8/4p3/4P2q/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    struct Case {
        const std::string& position;
        std::string go;
        int clock; // ms the answer must come within; 0: not timed
    };
    const Case cases[] = {
        {italian, "go wtime 600 btime 600", 600},
        {italian, "go wtime 300 btime 300 winc 0 binc 0", 300},
        {italian, "go wtime 1 btime 1", 0},
        // A GUI that lets the clock run below zero
        {italian, "go wtime -50 btime 1000", 0},
        {italian, "go nodes 1", 0},
        {hangingQueen, "go movetime 1", 0},
        {hangingQueen, "go wtime 10 btime 10 movestogo 1", 0},
    };
    for (int threads : {1, 3}) {
        Engine e({"Threads value " + std::to_string(threads)});
        for (const Case& c : cases) {
            const std::string depthOne =
                word_after(e.search(c.position, "go depth 1").back(), "bestmove");
            const auto start = std::chrono::steady_clock::now();
            const auto lines = e.search(c.position, c.go);
            const auto took = std::chrono::steady_clock::now() - start;
            const auto infos = info_pv_lines(lines);
            ASSERT_FALSE(infos.empty()) << c.go << ": answered without searching";
            EXPECT_NE(word_after(infos.back(), "depth"), "0") << c.go;
            EXPECT_NE(word_after(infos.back(), "nodes"), "1") << c.go << ": " << infos.back();
            // Helper threads may finish deeper iterations first and win the vote: the move is
            // then theirs, reported as the last line.
            const std::string expected = threads == 1 ? depthOne : word_after(infos.back(), "pv");
            EXPECT_EQ(word_after(lines.back(), "bestmove"), expected) << threads << ", " << c.go;
            if (c.clock) {
                EXPECT_LT(took, Millis(c.clock)) << c.go;
            }
        }
    }
}
