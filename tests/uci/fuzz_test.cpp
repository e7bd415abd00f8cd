// Random command streams against the engine process, as a careless GUI or a hostile user would
// send them: mutated FENs, odd limits and bench arguments, options at and past their bounds,
// "stop" and "ponderhit" at random moments, garbage lines, one-shot command lines.
//
// Every session must end without a sanitizer report, still answer "isready" at the end, and exit
// with status 0, or 1 only after one of the documented fatal messages. The seed is fixed, so a
// failure names a session that replays exactly. ORVEK_FUZZ_SESSIONS and ORVEK_FUZZ_SEED run a
// longer campaign (see the README).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "board/prng.h"
#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/network_generator.h"
#include "support/engine_session.h"
#include "support/mutation.h"
#include "support/scratch_dir.h"
#include "uci/benchmark.h"

using namespace Halvane;
using Halvane::TestSupport::EngineSession;
using Halvane::TestSupport::Millis;

namespace {

uint64_t env_number(const char* name, uint64_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Names of files no option may block on or read for ever: a FIFO, a folder, devices, a missing
// folder, and a position file with bad lines among good ones.
struct OddFiles {
    std::vector<std::string> unusable;
    std::string positions;
};

OddFiles make_odd_files() {
    const std::string dir = TestSupport::scratch_dir() + "/fuzz_files";
    std::system(("mkdir -p '" + dir + "'").c_str());
    const std::string fifo = dir + "/fifo";
    unlink(fifo.c_str());
    mkfifo(fifo.c_str(), 0600);
    const std::string positions = dir + "/positions.epd";
    std::ofstream(positions) << "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1\nnot a fen\n\n8/8/8 w - - 0 1\n"
                                "4k3/8/8/8/8/8/8/4K2R w K - 0 1 moves e1g1 zz\n";
    return {{fifo, dir, "/dev/zero", "/dev/null", "/nonexistent/d/file"}, positions};
}

class CommandFuzzer {
public:
    CommandFuzzer(uint64_t seed, const std::string& network, const OddFiles& files)
        : rng(seed | 1), net(network), odd(files) {}

    // A stream of commands for an interactive session.
    std::vector<std::string> session() {
        // Now and then no network at all: the first search or trace with it on ends the program.
        std::vector<std::string> cmds = {"setoption name EvalFile value " +
                                         (pick(8) ? net : std::string("/nonexistent/none.nnue"))};
        if (pick(4)) cmds.push_back("setoption name Use NNUE value false");
        for (int n = 5 + pick(30); n > 0; --n) {
            cmds.push_back(command());
            // A benchmark turns the network on when it ends.
            if (starts_with(cmds.back(), "bench") && pick(5))
                cmds.push_back("setoption name Use NNUE value false");
        }
        return cmds;
    }

    // A session that asks for more threads or table than a memory limit allows, now and then.
    std::vector<std::string> resource_session() {
        static const char* const greedy[] = {
            "setoption name Threads value 512", "setoption name Threads value 200",
            "setoption name Hash value 33554432", "setoption name Hash value 4096",
            "setoption name Threads value 2"};
        std::vector<std::string> cmds = session();
        for (int n = 1 + pick(3); n > 0; --n)
            cmds.insert(cmds.begin() + 1 + pick(int(cmds.size())), one_of(greedy));
        return cmds;
    }

    // Arguments of a one-shot run: searches and benchmarks with small or broken limits.
    std::vector<std::string> one_shot() {
        std::vector<std::string> args;
        const std::string line = pick(2) ? bench() : "go " + limits(true);
        std::istringstream is(line);
        for (std::string w; is >> w;) args.push_back(w);
        return args;
    }

private:
    int pick(int n) { return int(rng.rand<uint64_t>() % uint64_t(n)); }

    template <size_t N>
    std::string one_of(const char* const (&list)[N]) {
        return list[pick(int(N))];
    }

    // Values whose search ends soon, or that must be refused.
    std::string small_number() {
        static const char* const odd[] = {"0", "-1", "-7", "abc", "5x", "2.5", "1e3", "+3", ""};
        return pick(3) ? std::to_string(1 + pick(3)) : one_of(odd);
    }

    std::string number() {
        static const char* const odd[] = {
            "2147483647",           "2147483648",          "-2147483649",         "99999999999",
            "99999999999999999999", "9223372036854775807", "-9223372036854775808"};
        return pick(6) ? small_number() : one_of(odd);
    }

    std::string square() { return std::string(1, char('a' + pick(8))) + char('1' + pick(8)); }

    std::string move_list() {
        static const char* const common[] = {"e2e4", "e7e5", "g1f3",  "b8c6",  "e1g1", "e8g8",
                                             "e1h1", "e1c1", "a7a8q", "h2h1N", "0000", "(none)"};
        std::string s;
        for (int n = pick(8); n > 0; --n)
            s += " " + (pick(2) ? one_of(common) : square() + square());
        return s;
    }

    std::string fen() {
        static const std::vector<std::string> fens = [] {
            std::vector<std::string> f = UCI::bench_fens();
            f.insert(f.end(), {"4k3/8/8/8/8/8/8/6KR w K - 0 1",
                               "nrk1qrbb/pppp1ppp/4p3/8/5P2/8/PPPPP1PP/NR1KQRBB w KQkq - 0 2",
                               "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1",
                               "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"});
            return f;
        }();
        std::string f = fens[size_t(pick(int(fens.size())))];
        static const std::string alphabet = "pnbrqkPNBRQK12345678/ -wbKQkqAHah036x";
        for (int n = pick(3) ? pick(3) : 0; n > 0 && !f.empty(); --n) {
            const size_t at = size_t(pick(int(f.size())));
            switch (pick(4)) {
            case 0: f[at] = alphabet[size_t(pick(int(alphabet.size())))]; break;
            case 1: f.erase(at, 1); break;
            case 2: f.insert(at, f.substr(at, size_t(pick(6)))); break;
            default: f.resize(at); break;
            }
        }
        return f;
    }

    std::string limits(bool shortOnly) {
        static const char* const numeric[] = {"depth", "nodes", "movetime", "mate", "perft",
                                              "wtime", "btime", "winc",     "binc", "movestogo"};
        std::string s;
        for (int n = 1 + pick(3); n > 0; --n) {
            const int kind = pick(10);
            if (kind < 7)
                s += " " + one_of(numeric) + " " + (shortOnly ? small_number() : number());
            else if (kind == 7)
                s += " infinite";
            else if (kind == 8)
                s += " ponder";
            else
                s += " searchmoves" + move_list();
        }
        return s.substr(1);
    }

    std::string odd_file() { return odd.unusable[size_t(pick(int(odd.unusable.size())))]; }

    std::string bench() {
        static const char* const sizes[] = {"1", "2", "0", "x", "-4"};
        static const char* const types[] = {"depth", "nodes", "movetime", "perft",
                                            "mate",  "eval",  "infinite", "ponder",
                                            "wtime", "winc",  "foo",      "movestogo"};
        static const char* const kinds[] = {"classical", "classical", "mixed", "NNUE", "x"};
        std::string s = "bench";
        // Cut anywhere: missing arguments take their defaults, but the default list of
        // positions takes too long here, so "current" always comes.
        const int given = 3 + pick(4);
        const std::string fens = pick(4)   ? std::string("current")
                                 : pick(2) ? odd.positions
                                           : odd_file();
        const std::string args[] = {one_of(sizes),  pick(2) ? "1" : one_of(sizes),
                                    small_number(), fens,
                                    one_of(types),  one_of(kinds)};
        for (int i = 0; i < given; ++i) s += " " + args[i];
        return given >= 4 ? s : s + " current depth classical";
    }

    std::string option() {
        struct Option {
            const char* name;
            std::vector<std::string> values;
        };
        static const Option options[] = {
            {"Contempt", {"-100", "100", "101", "7", "abc"}},
            {"Analysis Contempt", {"Off", "white", "Black", "Both", "var", "x"}},
            {"Threads", {"1", "2", "3", "0", "513", "1.5"}},
            {"Hash", {"1", "2", "4", "0", "-1", "33554432"}},
            {"Clear Hash", {""}},
            {"Ponder", {"true", "false"}},
            {"MultiPV", {"1", "2", "4", "0", "501"}},
            {"Skill Level", {"0", "5", "20", "21"}},
            {"Move Overhead", {"0", "5000", "10"}},
            {"Slow Mover", {"10", "1000"}},
            {"nodestime", {"0", "100", "10000"}},
            {"UCI_Chess960", {"true", "false", "TRUE"}},
            {"UCI_AnalyseMode", {"true", "false"}},
            {"UCI_LimitStrength", {"true", "false"}},
            {"UCI_Elo", {"1350", "2850", "2000", "1349"}},
            {"UCI_ShowWDL", {"true", "false"}},
            {"SyzygyPath", {"<empty>", "/nonexistent/tables", ":", ""}},
            {"SyzygyProbeLimit", {"0", "7", "8"}},
            {"Book1", {"true", "false"}},
            {"Book1 File", {"<empty>", "/nonexistent/book.bin"}},
            {"Use NNUE", {"true", "false", "false"}},
            {"NoSuchOption", {"1"}},
        };
        // Files that exist but are no data file, or cannot be made
        static const char* const fileOptions[] = {"EvalFile", "Book1 File", "Book2 File",
                                                  "Debug Log File", "Experience File"};
        if (!pick(6)) return "setoption name " + one_of(fileOptions) + " value " + odd_file();

        const Option& o = options[pick(int(std::size(options)))];
        const std::string& v = o.values[size_t(pick(int(o.values.size())))];
        return "setoption name " + std::string(o.name) + (v.empty() ? "" : " value " + v);
    }

    std::string garbage() {
        std::string s;
        for (int n = 1 + pick(40); n > 0; --n) {
            const char c = char(1 + pick(255));
            if (c != '\n') s += c;
        }
        return s;
    }

    std::string command() {
        static const char* const plain[] = {"stop", "stop", "ponderhit", "isready", "ucinewgame",
                                            "d",    "flip", "eval",      "uci",     "compiler",
                                            "#",    "exp",  "go",        ""};
        switch (pick(14)) {
        case 0:
        case 1: return "position fen " + fen() + (pick(2) ? " moves" + move_list() : "");
        case 2: return "position startpos" + (pick(2) ? " moves" + move_list() : "");
        case 3:
        case 4:
        case 5: return "go " + limits(false);
        case 6: return bench();
        case 7:
        case 8: return option();
        case 9: return garbage();
        case 10: return pick(20) ? "isready" : "quit";
        default: return one_of(plain);
        }
    }

    PRNG rng;
    std::string net;
    const OddFiles& odd;
};

bool is_move_text(const std::string& m) {
    auto square = [&](size_t i) {
        return m[i] >= 'a' && m[i] <= 'h' && m[i + 1] >= '1' && m[i + 1] <= '8';
    };
    return (m.size() == 4 ||
            (m.size() == 5 && std::string("nbrq").find(m[4]) != std::string::npos)) &&
           square(0) && square(2);
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream is(line);
    std::vector<std::string> w;
    for (std::string t; is >> t;) w.push_back(t);
    return w;
}

// Why the session's output breaks a rule the engine promises, or empty.
std::string check_output(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
        const std::vector<std::string> w = words(l);
        if (starts_with(l, "bestmove")) {
            const bool shape =
                (w.size() == 2 || (w.size() == 4 && w[2] == "ponder" && is_move_text(w[3]))) &&
                (w[1] == "(none)" || is_move_text(w[1]));
            if (!shape) return "malformed: " + l;
            if (w[1].substr(0, 2) == w[1].substr(2, 2)) return "a move that moves nothing: " + l;
        }
        if (!starts_with(l, "info") || l.find("bound") == std::string::npos) continue;
        const auto score = std::find(w.begin(), w.end(), "score");
        if (w.end() - score < 4 || (score[1] != "cp" && score[1] != "mate") ||
            (score[3] != "lowerbound" && score[3] != "upperbound"))
            return "bound not right after the score: " + l;
    }
    return "";
}

std::string transcript(const std::vector<std::string>& cmds) {
    std::string s;
    for (const std::string& c : cmds) s += "  " + c + "\n";
    return s;
}

// One session: exits cleanly, or fatally only for a documented reason; nothing else survives.
void expect_clean_session(EngineSession& engine, const std::string& what, bool mustAnswer) {
    const Millis patience(60000);
    bool answered = !mustAnswer;
    std::vector<std::string> lines;
    if (mustAnswer && engine.send("stop", patience)) {
        lines = engine.sync(&answered, patience);
        engine.close_input();
    }
    for (const std::string& l : engine.read_all(patience)) lines.push_back(l);
    const auto status = engine.wait_exit(patience);
    const std::string& err = engine.error_text();

    const bool fatalNetwork =
        std::find(lines.begin(), lines.end(),
                  "info string ERROR: The engine will be terminated now.") != lines.end();

    ASSERT_TRUE(status.has_value()) << "the engine did not end\n" << what;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err << what;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err << what;
    if (*status == 1)
        EXPECT_TRUE(fatalNetwork) << "status 1 without a reason\n" << err << what;
    else
        EXPECT_EQ(*status, 0) << err << what;
    if (*status == 0) {
        EXPECT_TRUE(answered) << "no answer to isready at the end\n" << what;
    }
    EXPECT_EQ(check_output(lines), "") << what;
}

} // namespace

// What every fuzz session needs, made once per test process: a network, the engine in a folder
// of its own with that network as its default (one-shot runs and programs started through a
// shell read it there), and the odd files.
struct FuzzWorld {
    std::string net, program;
    OddFiles files;
    bool ready = false;
};

const FuzzWorld& fuzz_world() {
    static const FuzzWorld world = [] {
        FuzzWorld w;
        w.net = TestSupport::scratch_dir() + "/fuzz.nnue";
        const std::string folder = TestSupport::scratch_dir() + "/fuzz_program";
        std::system(("mkdir -p '" + folder + "'").c_str());
        w.program = folder + "/orvek";
        w.files = make_odd_files();
        w.ready = Eval::NNUE::Generator::write_network(w.net, {}) &&
                  symlink(TestSupport::engine_path().c_str(), w.program.c_str()) == 0 &&
                  symlink(w.net.c_str(), (folder + "/" + Eval::NNUE::DefaultEvalFile).c_str()) == 0;
        return w;
    }();
    return world;
}

TEST(Fuzz, RandomCommandStreamsAndCommandLines) {
    const uint64_t sessions = env_number("ORVEK_FUZZ_SESSIONS", 16);
    const uint64_t seed = env_number("ORVEK_FUZZ_SEED", 20261224);

    const FuzzWorld& world = fuzz_world();
    ASSERT_TRUE(world.ready);
    const std::string& net = world.net;
    const std::string& program = world.program;
    const OddFiles& files = world.files;
    for (uint64_t n = 0; n < sessions && !HasFailure(); ++n) {
        CommandFuzzer fuzzer(seed + n, net, files);
        const std::string replay = "\nreplay with ORVEK_FUZZ_SEED=" + std::to_string(seed + n) +
                                   " ORVEK_FUZZ_SESSIONS=1\n";
        if ((seed + n) % 4 == 3) {
            const std::vector<std::string> args = fuzzer.one_shot();
            EngineSession engine(args, program);
            expect_clean_session(engine, replay + "one-shot:\n" + transcript(args), false);
            continue;
        }
        const std::vector<std::string> cmds = fuzzer.session();
        EngineSession engine;
        bool alive = true;
        for (const std::string& c : cmds)
            if (alive) alive = engine.send(c, Millis(60000)) && c != "quit";
        // After "quit" (or a fatal error) nothing is left to answer.
        expect_clean_session(engine, replay + transcript(cmds), alive);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Under a memory limit a pool or table larger than the system allows is cut down and reported,
// and the session goes on. (The sanitizers reserve more address space than any such limit.)
TEST(Fuzz, SessionsUnderAMemoryLimit) {
    const uint64_t sessions = std::max<uint64_t>(1, env_number("ORVEK_FUZZ_SESSIONS", 16) / 4);
    const uint64_t seed = env_number("ORVEK_FUZZ_SEED", 20261224);
    const FuzzWorld& world = fuzz_world();
    ASSERT_TRUE(world.ready);

    // About 1 GB: room for the engine and a few dozen search threads of some 20 MB each.
    const std::string limited = "ulimit -v 1000000 && exec '" + world.program + "'";
    for (uint64_t n = 0; n < sessions && !HasFailure(); ++n) {
        CommandFuzzer fuzzer(seed + n, world.net, world.files);
        const std::string replay = "\nreplay with ORVEK_FUZZ_SEED=" + std::to_string(seed + n) +
                                   " ORVEK_FUZZ_SESSIONS=4, under: " + limited + "\n";
        std::vector<std::string> cmds = fuzzer.resource_session();
        // Started through the shell, the engine would learn into the folder of the program.
        cmds.insert(cmds.begin(), "setoption name Experience Enabled value false");
        EngineSession engine({"-c", limited}, "/bin/sh");
        bool alive = true;
        for (const std::string& c : cmds)
            if (alive) alive = engine.send(c, Millis(60000)) && c != "quit";
        expect_clean_session(engine, replay + transcript(cmds), alive);
    }
}
#endif

namespace {

// A game as the match runner writes it, with variations, NAGs and both comment forms.
const char* const ImportSeed =
    "[Event \"m\"]\n[Result \"1-0\"]\n\n1. e4 {+0.35/18 0.5s, clock 1.9s} e5 {-0.30/17} 2. Nf3 "
    "$1 {[%eval 0.4]} (2. f4 exf4 {-M3/9}) Nc6 ; +0.1/3\n3. Bb5 {book} a6 4. Ba4 Nf6 5. O-O Be7 "
    "6. Re1 b5 7. Bb3 d6 8. c3 O-O 9. h3 Na5 10. Bc2 c5 11. d4 Qc7 12. Nbd2 {+M2/30} 1-0\n\n"
    "[FEN \"1r4kr/pppppppp/8/8/8/8/PPPPPPPP/RK5R b HAhb - 4 30\"]\n[SetUp \"1\"]\n"
    "[Variant \"Chess960\"]\n[Result \"0-1\"]\n30... O-O {+1.00/10} 31. O-O-O 0-1\n\n";

std::string mutated_games(PRNG& rng, int games) {
    auto pick = [&](size_t n) { return size_t(rng.rand<uint64_t>() % n); };
    // The symbols of PGN, often, and any byte now and then.
    std::string alphabet = "[]{}()\";%$.+#-=/0123456789abcdefghxKQRBNOMP \r\n\t";
    alphabet += alphabet;
    for (int c = 0; c < 256; ++c) alphabet += char(c);
    std::string text;
    for (int i = 0; i < games; ++i)
        text += TestSupport::mutated(ImportSeed, int(pick(8)), alphabet, pick);
    return text;
}

} // namespace

// The PGN importer on the command line, over files of mutated games and inputs that are no
// game file: every run ends with status 0, without a sanitizer report, with a verdict line.
TEST(Fuzz, ImportPgnOverMutatedGames) {
    const uint64_t runs = env_number("ORVEK_FUZZ_SESSIONS", 16) / 4 + 1;
    PRNG rng(env_number("ORVEK_FUZZ_SEED", 20261224) | 1);
    const std::string dir = TestSupport::scratch_dir() + "/fuzz_import";
    std::system(("mkdir -p '" + dir + "'").c_str());

    std::vector<std::pair<std::string, std::string>> inputs; // file, the line it must print
    for (uint64_t n = 0; n < runs; ++n) {
        const std::string file = dir + "/mutated" + std::to_string(n) + ".pgn";
        std::ofstream(file, std::ios::binary) << mutated_games(rng, 300);
        inputs.emplace_back(file, "100.00% -> Games: ");
    }
    std::ofstream(dir + "/empty.pgn", std::ios::binary);
    std::ofstream(dir + "/huge_line.pgn", std::ios::binary)
        << std::string(3 << 20, 'N') << " {" << std::string(1 << 20, '[') << "}";
    inputs.emplace_back(dir + "/empty.pgn", "100.00% -> Games: 0 read");
    inputs.emplace_back(dir + "/huge_line.pgn", "100.00% -> Games: 1 read");
    inputs.emplace_back(dir, "Could not open <" + dir + "> for reading (not a regular file)");
    inputs.emplace_back("/dev/zero", "Could not open </dev/zero> for reading (not a regular file)");

    for (const auto& [file, verdict] : inputs) {
        EngineSession engine({"import_pgn", file, dir + "/built.exp"});
        const std::vector<std::string> lines = engine.read_all(Millis(60000));
        const auto status = engine.wait_exit(Millis(60000));
        const std::string& err = engine.error_text();
        ASSERT_TRUE(status.has_value()) << "the import of " << file << " did not end";
        EXPECT_EQ(*status, 0) << file << "\n" << err;
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << file << "\n" << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << file << "\n" << err;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& l) { return starts_with(l, verdict); }))
            << file << ": no line begins with " << verdict;
    }
}
