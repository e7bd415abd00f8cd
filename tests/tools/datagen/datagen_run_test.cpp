/*
 * Runs the datagen program as a separate process and judges it by exit status, error output and
 * the game file it writes. The main promise is reproducibility: the same seed gives the same
 * bytes, however many workers or shards share the games. Other tests read the games back through
 * the record parser and replay them on a board to check moves and results. The remaining ones give
 * bad arguments and expect a named refusal. Output goes to the scratch folder under names that
 * differ between tests, so they do not overwrite each other's files.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "board/movegen.h"
#include "board/position.h"
#include "eval/nnue/network_generator.h"
#include "support/board_tables.h"
#include "support/engine_session.h"
#include "support/flag_fuzz.h"
#include "support/scratch_dir.h"
#include "tools/common/game_record.h"
#include "tools/common/rules.h"
#include "uci/uci.h"

using namespace Halvane;
using TestSupport::file_text;

namespace {

// The macro has to expand to a string literal, because it is joined to the next one by adjacency.
const std::string SharedData = ORVEK_SOURCE_DIR "/../shared/data";

using RunResult = TestSupport::FinishedRun;

// Runs orvek-datagen to its end.
RunResult datagen(const std::vector<std::string>& args) {
    return TestSupport::run_to_end(args, ORVEK_TOOL_PATH, std::chrono::seconds(60));
}

// A newline at the very end adds no empty last line, so for game files the number of lines is the
// number of games.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string out_path(const std::string& name) { return TestSupport::scratch_dir() + "/" + name; }

// A few short games: a shallow search and a small table keep the test quick.
std::vector<std::string> quick(const std::string& out, const std::string& seed,
                               const std::string& threads) {
    // The shard test overwrites element 3, the value after --games, so the order at the front
    // matters. --force is needed because a run otherwise refuses an output file that already
    // exists.
    return {"--out", out,      "--games", "6",         "--depth", "3",      "--hash",
            "1",     "--seed", seed,      "--threads", threads,   "--force"};
}

// Replays the game, checking every move against the rules; the final position is left in pos.
void replay(const Common::GameRecord& game, std::deque<StateInfo>& states, Position& pos) {
    // Starting again with a single fresh record makes the caller's deque reusable. It has to live
    // as long as pos, which is given the addresses of its elements.
    states.assign(1, StateInfo());
    std::string error;
    ASSERT_TRUE(pos.set(game.startFen, false, &states.back(), nullptr, error)) << error;
    for (std::string move : game.moves) {
        // Checked before each move, this means no game may continue past a position the rules have
        // already decided. The final position is left for the caller to judge. A failed ASSERT
        // leaves only this function, not the calling test.
        ASSERT_EQ(Common::rules_outcome(pos).result, Common::GameResult::None);
        const Move m = UCI::to_move(pos, move);
        ASSERT_NE(m, MOVE_NONE) << move << " in " << pos.fen();
        states.emplace_back();
        pos.do_move(m, states.back());
    }
}

} // namespace

TEST(Datagen, SameSeedGivesTheSameGamesWhateverTheWorkers) {
    // a and b repeat the same run, c changes only the number of workers and d only the seed. The
    // first three files must match and d must differ; otherwise a program that ignored the seed
    // would pass.
    const std::string a = out_path("a.txt"), b = out_path("b.txt"), c = out_path("c.txt"),
                      d = out_path("d.txt");
    ASSERT_EQ(datagen(quick(a, "5", "2")).status, 0);
    ASSERT_EQ(datagen(quick(b, "5", "2")).status, 0);
    ASSERT_EQ(datagen(quick(c, "5", "1")).status, 0);
    ASSERT_EQ(datagen(quick(d, "6", "2")).status, 0);
    EXPECT_EQ(lines_of(file_text(a)).size(), 6u);
    EXPECT_EQ(file_text(a), file_text(b));
    EXPECT_EQ(file_text(a), file_text(c));
    EXPECT_NE(file_text(a), file_text(d));
}

TEST(Datagen, ShardsPutTogetherAreOneRunByteForByte) {
    const std::string whole = out_path("whole.txt");
    ASSERT_EQ(datagen(quick(whole, "7", "2")).status, 0);
    // Uneven shards with other numbers of workers; the last one a single game.
    struct Shard {
        // The numbers stay text because they go straight into the argument list. Together the
        // shards cover games 0-1, 2-4 and 5 of the six, without gap or overlap.
        const char* first;
        const char* games;
        const char* threads;
        const char* tag;
    };
    const Shard shards[] = {{"0", "2", "1", "[games 0-1] "},
                            {"2", "3", "3", "[games 2-4] "},
                            {"5", "1", "2", "[games 5-5] "}};
    std::string joined;
    for (const Shard& shard : shards) {
        const std::string out = out_path(std::string("shard-") + shard.first + ".txt");
        // The seed is the one used for the whole run. The files can only match if a game depends
        // on the seed and its own index, and not on where its shard begins or which worker plays
        // it.
        auto args = quick(out, "7", shard.threads);
        // Appending leaves the earlier indexes as they were, so element 3 is still the number of
        // games.
        args.insert(args.end(), {"--first-game", shard.first});
        args[3] = shard.games; // after "--games"
        const RunResult run = datagen(args);
        ASSERT_EQ(run.status, 0) << run.errors;
        // Progress lines and the final line both carry the range of games, so that the logs of
        // several shards can be told apart.
        EXPECT_NE(run.errors.find(std::string(shard.tag) + "games "), std::string::npos)
            << run.errors;
        EXPECT_NE(run.errors.find(std::string(shard.tag) + "wrote"), std::string::npos)
            << run.errors;
        // The shards run in order of their first game, so plain concatenation gives the order of
        // the whole run.
        joined += file_text(out);
    }
    EXPECT_EQ(lines_of(joined).size(), 6u);
    EXPECT_EQ(joined, file_text(whole));
}

TEST(Datagen, GamesReadBackAndFollowTheRules) {
    TestSupport::init_board_tables();
    const std::string out = out_path("rules.txt");
    const RunResult run = datagen(quick(out, "11", "2"));
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("positions/s"), std::string::npos) << run.errors;

    for (const auto& line : lines_of(file_text(out))) {
        Common::GameRecord game;
        std::string error;
        ASSERT_TRUE(Common::parse_game_line(line, game, error)) << error << "\n" << line;
        // Fatal, because the next check reads the first score.
        ASSERT_FALSE(game.moves.empty());
        // A start must be roughly level, which is judged by the score of the first recorded move.
        // The other limit is on length: 400 plies at most.
        EXPECT_LE(std::abs(game.scores[0]), 400) << line;
        EXPECT_LE(game.moves.size(), 400u);

        // Declared before pos, and so destroyed after it.
        std::deque<StateInfo> states;
        Position pos;
        replay(game, states, pos);
        // A game the rules ended carries their result; otherwise a score decided it.
        const Common::GameResult end = Common::rules_outcome(pos).result;
        if (end != Common::GameResult::None) {
            // Results are always from White's side: 1 for a White win, -1 for a Black win, 0 for a
            // draw.
            const int expected = end == Common::GameResult::WhiteWins   ? 1
                                 : end == Common::GameResult::BlackWins ? -1
                                                                        : 0;
            EXPECT_EQ(game.result, expected) << line;
        } else if (game.moves.size() < 400) {
            // The last score is of the position before the last move, the other side's turn.
            const int last = game.scores.back();
            // Black to move now means White made the last move, so the score is already White's;
            // otherwise its sign is flipped. With White to move and a last score of 2600, Black
            // was ahead, white is -2600 and the result must be -1.
            const int white = pos.side_to_move() == BLACK ? last : -last;
            // Games of exactly 400 plies are left out of this branch, since the length limit can
            // end them without a decisive score.
            EXPECT_GE(std::abs(last), 2500) << line;
            EXPECT_EQ(game.result, white > 0 ? 1 : -1) << line;
        }
    }
}

TEST(Datagen, PlaysWithANetworkWhenGivenOne) {
    const std::string network = out_path("test.nnue");
    // The network is generated on the spot, so the test needs no network file from elsewhere.
    ASSERT_TRUE(Eval::NNUE::Generator::write_network(network, {}));
    const std::string classical = out_path("classical.txt"), nnue = out_path("nnue.txt");
    ASSERT_EQ(datagen(quick(classical, "4", "1")).status, 0);
    auto args = quick(nnue, "4", "1");
    args.insert(args.end(), {"--network", network});
    const RunResult run = datagen(args);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(lines_of(file_text(nnue)).size(), 6u);
    // Both runs share seed, depth and worker count. Identical files would mean that the network
    // had no influence on play.
    EXPECT_NE(file_text(nnue), file_text(classical));
}

TEST(Datagen, CompressedOutputHoldsTheSameGames) {
    // The shell returns a nonzero status when xz cannot be run, and the test is then skipped.
    if (std::system("xz --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "xz not installed";
    const std::string plain = out_path("plain.txt"), packed = out_path("packed.txt.xz");
    ASSERT_EQ(datagen(quick(plain, "3", "2")).status, 0);
    // Only the file name differs between the two runs; the .xz ending is what asks for
    // compression.
    ASSERT_EQ(datagen(quick(packed, "3", "2")).status, 0);
    const std::string unpacked = out_path("unpacked.txt");
    // Comparing the unpacked text, not the packed bytes, keeps the test independent of how xz
    // compresses.
    ASSERT_EQ(std::system(("xz -dc " + packed + " > " + unpacked).c_str()), 0);
    EXPECT_EQ(file_text(unpacked), file_text(plain));
}

TEST(Datagen, TablebasesEndGamesAtFourPieces) {
    TestSupport::init_board_tables();
    // One table file stands for the set: without it the rule under test cannot be exercised.
    if (!std::filesystem::exists(SharedData + "/syzygy/KQvK.rtbw"))
        GTEST_SKIP() << "no Syzygy tables in " << SharedData << "/syzygy";
    // White takes the rook and is left with a tablebase win; the cap would refuse the start.
    // A start already in the tables would make a game without positions: it is refused.
    const std::string fens = out_path("fens.txt");
    // The first position has five pieces, and Qxd2 leaves four: both kings, the queen and the
    // pawn. The second has four from the outset. All six games must therefore come from the first,
    // which the startFen check below confirms.
    std::ofstream(fens) << "4k3/8/8/8/8/8/3r3P/3QK3 w - - 0 1\n4k3/8/8/8/8/8/3r4/3QK3 w - - 0 1\n";
    const std::string out = out_path("tb.txt");
    auto args = quick(out, "1", "1");
    // With 0 random plies the play begins at the listed position itself, so startFen can be
    // compared with the text in the file.
    for (std::string extra : {"--fens", "--syzygy", "--random-plies", "--max-start-score"}) {
        args.push_back(extra);
        args.push_back(extra == "--fens"           ? fens
                       : extra == "--syzygy"       ? SharedData + "/syzygy"
                       : extra == "--random-plies" ? "0"
                                                   : "32000");
    }
    const RunResult run = datagen(args);
    ASSERT_EQ(run.status, 0) << run.errors;
    for (const auto& line : lines_of(file_text(out))) {
        Common::GameRecord game;
        std::string error;
        ASSERT_TRUE(Common::parse_game_line(line, game, error)) << error;
        std::deque<StateInfo> states;
        Position pos;
        replay(game, states, pos);
        EXPECT_EQ(game.startFen, "4k3/8/8/8/8/8/3r3P/3QK3 w - - 0 1");
        // Four pieces on the final board show that the game stopped as soon as the rook was taken,
        // instead of being played on to mate.
        EXPECT_EQ(popcount(pos.pieces()), 4) << line;
        EXPECT_EQ(game.result, 1) << line;
    }
}

TEST(Datagen, RefusesBadRunsWithAReason) {
    // Its content is compared at the very end, to show that the refused run did not touch it.
    const std::string existing = out_path("existing.txt");
    std::ofstream(existing) << "keep me\n";
    // No book: text, and two sorted entries (keys 1 and 2) the start position is not among
    const std::string text = out_path("text.bin");
    std::ofstream(text) << "the second entry of this text sorts before the first";
    const std::string noStart = out_path("no_start.bin");
    // Two 16-byte entries: seven zeros and 1 make the first key, the next 15 zeros finish that
    // entry and begin the second key, 2 ends that key, and eight zeros complete it. The file thus
    // passes the order check and fails only on the missing start position.
    std::ofstream(noStart, std::ios::binary)
        << std::string(7, '\0') + '\1' + std::string(15, '\0') + '\2' + std::string(8, '\0');
    // A FIFO left by an earlier run has to go first, because mkfifo fails if the path exists.
    const std::string fifo = out_path("fifo");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Status 2 means the command line itself is wrong; status 1 means the arguments read well but
    // a file, book, network or folder could not be used. The last column is a fragment of the
    // message, enough to show that the refusal is for the intended reason.
    const Case cases[] = {
        {{"--out", existing, "--games", "1", "--depth", "1"}, 1, "exists"},
        {{"--games", "1"}, 2, "--out"},
        {{"--out", out_path("x.txt")}, 2, "--games"},
        {{"--out", out_path("x.txt"), "--games", "0"}, 2, "--games"},
        {{"--out", out_path("x.txt"), "--games", "1", "--depth", "nine"}, 2, "--depth"},
        {{"--out", out_path("x.txt"), "--games", "1", "--random-plies", "8-2"}, 2, "--random"},
        {{"--out", out_path("x.txt"), "--games", "1", "--bogus", "1"}, 2, "--bogus"},
        {{"--out", out_path("x.txt"), "--games", "1", "--book", out_path("none.bin")}, 1, "book"},
        {{"--out", out_path("x.txt"), "--games", "1", "--book", text}, 1, "no Polyglot book"},
        {{"--out", out_path("x.txt"), "--games", "1", "--book", noStart},
         1,
         "has no move for the start position"},
        {{"--out", out_path("x.txt"), "--games", "1", "--book", "/dev/zero"}, 1, "book"},
        {{"--out", out_path("x.txt"), "--games", "1", "--fens", fifo}, 1, "cannot open"},
        {{"--out", out_path("x.txt"), "--games", "1", "--network", out_path("none.nnue")},
         1,
         "network"},
        {{"--out", out_path("x.txt"), "--games", "1", "--syzygy", out_path("")}, 1, "tablebases"},
        {{"--out", out_path("no-dir/x.txt"), "--games", "1"}, 1, "cannot create"},
    };
    for (const auto& c : cases) {
        const RunResult run = datagen(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.message << ": " << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    }
    EXPECT_EQ(file_text(existing), "keep me\n");
}

TEST(Datagen, RefusesNumbersThatDoNotFitTheirFlagAndWritesNothing) {
    const std::string out = out_path("refused.txt");
    // The values go wrong in different ways: too large for the flag, below its minimum, not whole,
    // not finite, in hexadecimal or with a leading blank. For --random-plies the whole range text
    // is quoted back, even if only its upper end is bad, as in 2-1e3.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--games", "1e20"},
        {"--games", "0"},
        {"--time", "1e20"},
        {"--time", "nan"},
        {"--time", "0"},
        {"--depth", "3000000000"},
        {"--depth", "2.5"},
        {"--nodes", "-1"},
        {"--seed", "1e20"},
        {"--threads", "1e20"},
        {"--threads", " 4"},
        {"--hash", "0x10"},
        {"--book-plies", "101"},
        {"--random-plies", "1e20"},
        {"--random-plies", "2-1e3"},
        {"--max-start-score", "inf"},
        {"--progress", "0"},
        {"--first-game", "-1"},
        {"--first-game", "1e20"},
    };
    for (const auto& [flag, value] : cases) {
        // In the --games rows the flag appears twice, first with a valid 1. The bad second value
        // must still be refused and not hidden by the good one.
        const RunResult run = datagen({"--out", out, "--games", "1", flag, value});
        EXPECT_EQ(run.status, 2) << flag << " " << value << ": " << run.errors;
        EXPECT_NE(run.errors.find(flag + " takes"), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("'" + value + "'"), std::string::npos) << run.errors;
    }
    // One check after the loop covers all the runs, since they share the same output path.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Datagen, RandomNumericFlagsAreTakenOrRefusedByName) {
    // --out is left out on purpose. A run whose numbers are all accepted then stops at the message
    // that --out is needed, so no games are played; a refused number has to be reported under its
    // flag's name. Each flag is listed with a value that it accepts.
    TestSupport::FlagFuzzTarget target{ORVEK_TOOL_PATH,
                                       {"--force"},
                                       "--out FILE is needed",
                                       {{"--games", "100"},
                                        {"--first-game", "2000"},
                                        {"--time", "2.5"},
                                        {"--depth", "9"},
                                        {"--nodes", "5000"},
                                        {"--seed", "1224001"},
                                        {"--threads", "4"},
                                        {"--hash", "16"},
                                        {"--book-plies", "8"},
                                        {"--random-plies", "2-8"},
                                        {"--max-start-score", "400"},
                                        {"--progress", "5"}}};
    TestSupport::fuzz_numeric_flags(target, 6, 20261226);
}
