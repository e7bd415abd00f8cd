/*
 * Runs the engine as a separate process and feeds it input that is malformed, oversized or
 * impossible to carry out. The first test takes its inputs from a table, with a new engine for
 * each entry, and checks that the engine still answers, exits with status 0 and leaves its error
 * output empty. The later tests look at single rules: a last line without a line end, unusable
 * "go" and "bench" limits, and bad lines in a position file. Output is mostly matched by the start
 * of a line, because what follows depends on the input or on the reason given.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/engine_session.h"
#include "support/scratch_dir.h"

using Halvane::TestSupport::EngineSession;
using Halvane::TestSupport::Millis;

namespace {

// Joins n copies of s. The full length is reserved first, so the strings of several megabytes in
// the table are built without repeated reallocation. With n = 0 the loop body is skipped and the
// result is empty.
std::string repeat(const std::string& s, size_t n) {
    std::string r;
    r.reserve(s.size() * n);
    while (n--) r += s;
    return r;
}

// Builds a 255-byte string with the byte values 0 to 255 in order, leaving out 10, the line end.
// Without that gap the text would split into two lines and the second half would be read as a
// separate command. NUL, carriage return and blanks stay in.
std::string all_bytes_but_line_end() {
    std::string s;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int c = 0; c < 256; ++c)
        if (c != '\n') s += char(c);
    return s;
}

// Prints the position, mirrors it twice and prints it again: each reads the whole board state.
const std::string Inspect = "d\nflip\nflip\nd\n";

// One row of the table. The bytes are a std::string and not a C string because some inputs hold
// NUL bytes, which would cut a C string short.
struct BadInput {
    const char* what;
    std::string bytes;        // sent as they are
    std::string expectedLine; // must appear before the next "readyok" (empty: nothing asked)
};

// Builds the table anew on a call. The length limit is tested from both sides: 262144 bytes (256 *
// 1024) still run as a command and are echoed as unknown, while 262145 bytes are reported as too
// long. Inputs with NUL bytes pass their length explicitly, since a string made from a bare
// literal would stop at the first NUL. Position inputs end with Inspect, so that the board left
// behind is actually read. In "binary moves" the expected Fen has the pawn on e4 and Black to
// move: the valid e2e4 is kept although garbage follows it.
std::vector<BadInput> bad_inputs() {
    const std::string binary = all_bytes_but_line_end();
    return {
        {"empty lines", "\n\n\n\n", ""},
        {"blanks only", "   \t  \v\f \r\n \n\t\n", ""},
        {"carriage returns", "isready\r\n\r\n", "readyok"},
        {"every byte value", binary + "\n", ""},
        {"nul bytes", std::string("\0\0\0\n", 4) + std::string("isready\0x\n", 10), "readyok"},
        {"binary after a command", "setoption name " + binary + " value " + binary + "\n", ""},
        {"high bytes", "setoption name \xc3\x9c\xff\xfe value \xe2\x98\x83\n", ""},
        {"line at the length limit", repeat("a", 256 * 1024) + "\n", "Unknown command: aaaa"},
        {"line past the length limit", repeat("x", 256 * 1024 + 1) + "\n",
         "info string Input line too long, ignored"},
        {"ten megabyte line", repeat("position startpos moves e2e4 ", 400000) + "\n",
         "info string Input line too long, ignored"},
        {"many lines", repeat("#\n", 200000), ""},
        {"long option name", "setoption name " + repeat("Hash", 50000) + " value 1\n",
         "No such option: HashHash"},
        {"long option value", "setoption name SyzygyPath value " + repeat("p ", 100000) + "\n", ""},
        {"long number", "setoption name Hash value " + repeat("9", 200000) + "\n", ""},
        {"long fraction", "setoption name Hash value 1." + repeat("0", 200000) + "1\n", ""},
        {"absurd numbers",
         "setoption name Hash value 1e308\nsetoption name Hash value -1e308\n"
         "setoption name Threads value 4294967297\nsetoption name Threads value -0\n"
         "setoption name Contempt value 0x7fffffff\nsetoption name Contempt value 1e-999\n",
         ""},
        {"not numbers",
         "setoption name Hash value nan\nsetoption name Hash value -nan(123)\n"
         "setoption name Hash value inf\nsetoption name Hash value 12abc\n",
         ""},
        {"truncated setoption",
         "setoption\nsetoption name\nsetoption name Hash value\n"
         "setoption value\nsetoption value 3\nsetoption name value value\n",
         ""},
        {"button with a value", "setoption name Clear Hash value yes please\n", ""},
        {"unknown command, long", repeat("zz ", 50000) + "\n", "Unknown command: zz zz"},
        {"truncated position",
         "position\nposition fen\nposition fen moves\nposition startpos moves\n"
         "position moves\nposition startpos moves moves\n" +
             Inspect,
         "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
        {"binary fen", "position fen " + binary + "\n" + Inspect, "info string Invalid FEN: "},
        {"binary moves", "position startpos moves e2e4 " + binary + "\n" + Inspect,
         "Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
        {"garbage moves", "position startpos moves " + repeat("zz ", 50000) + "\n" + Inspect, ""},
        {"repeated illegal move",
         "position startpos moves " + repeat("e2e4 ", 50000) + "\n" + Inspect, ""},
        {"long fen", "position fen " + repeat("8/", 100000) + "\n" + Inspect,
         "info string Invalid FEN: "},
        {"long fen field", "position fen " + repeat("1", 200000) + " w - - 0 1\n" + Inspect,
         "info string Invalid FEN: "},
        {"absurd counters",
         "position fen 4k3/8/8/8/8/8/8/4K3 w - - 99999999999999999999 99999999999999999999\n" +
             Inspect + "position fen 4k3/8/8/8/8/8/8/4K3 b - - 2147483647 2147483647\n" + Inspect +
             "position fen 4k3/8/8/8/8/8/8/4K3 w - - -5 -7\n" + Inspect,
         ""},
        // The most material a side can have, on both sides; then more than any game can reach.
        {"extreme material",
         "position fen qqqqqqqq/qrrbbnnk/8/8/8/8/QRRBBNNK/QQQQQQQQ b - - 0 1\n" + Inspect +
             "position fen qqqqqqqq/qqqqqqqq/8/8/8/8/QQQQQQQQ/QQQQQQQK w - - 0 1\n" + Inspect,
         ""},
        {"odd castling and en passant",
         "position fen 4k3/8/8/8/8/8/8/4K3 w KQkqKQkqABCDEFGHabcdefgh z9 1 1\n" + Inspect +
             "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha a6 0 1\n" + Inspect,
         ""},
        {"chess960 on",
         "setoption name UCI_Chess960 value true\nposition fen " + binary + "\n" +
             "position startpos moves e1h1 " + binary + "\n" + Inspect,
         ""},
    };
}

} // namespace

// Whatever arrives, the engine answers the next "isready", ends cleanly at end of input, and (in
// sanitizer builds) reports no memory error.
TEST(BadInput, EngineSurvivesMalformedInput) {
    for (const auto& c : bad_inputs()) {
        // Adds the row's name to failure messages, which would otherwise point to the same few
        // lines whatever the input.
        SCOPED_TRACE(c.what);
        // A new process per row, so that options or positions set by one input cannot change the
        // result of the next.
        EngineSession engine;
        // A failed ASSERT leaves the whole test, so the remaining rows are not run; the EXPECT
        // checks below let the loop go on. The minute allowed leaves room for the largest row, 29
        // bytes repeated 400000 times, or 11.6 million bytes.
        ASSERT_TRUE(engine.send_raw(c.bytes, Millis(60000)));
        ASSERT_TRUE(engine.send("isready"));
        bool found = false;
        const auto lines = engine.read_until_line("readyok", &found, Millis(60000));
        EXPECT_TRUE(found);
        if (!c.expectedLine.empty()) {
            bool seen = false;
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test that does not scan long lines. The |= keeps an earlier match when later lines
            // differ.
            for (const auto& l : lines) seen |= l.rfind(c.expectedLine, 0) == 0;
            EXPECT_TRUE(seen) << "expected a line starting with: " << c.expectedLine;
        }
        // End of input is what makes the engine leave here, as no "quit" is sent; waiting before
        // closing would run into the time limit. The error text is checked after the exit, so that
        // anything reported during shutdown counts too.
        engine.close_input();
        EXPECT_EQ(engine.wait_exit(Millis(60000)), 0);
        EXPECT_EQ(engine.error_text(), "");
    }
}

TEST(BadInput, LastLineWithoutLineEndStillRuns) {
    EngineSession engine;
    // Sent raw, so no line end follows the word. Closing the input is then the one thing that
    // completes the line, and it has to come before the read.
    engine.send_raw("isready");
    engine.close_input();
    bool found = false;
    engine.read_until_line("readyok", &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(engine.wait_exit(), 0);
}

// A limit the engine cannot honour is named at once and starts nothing: before, a value that
// failed to read left an endless search behind (or, for "depth -1", a move without a search).
TEST(BadInput, InvalidGoLimitsAreNamedAndStartNothing) {
    // The reasons differ by how far reading gets: "-1" is a number but below the minimum, "abc" is
    // no number, and a missing value is named as such. In "go wtime 1000 btime" the first pair is
    // fine, so the message names btime.
    const std::pair<const char*, const char*> cases[] = {
        {"go nodes -1", "info string Invalid limit: nodes -1 (must be at least 1)"},
        {"go mate -1", "info string Invalid limit: mate -1 (must be at least 1)"},
        {"go depth abc", "info string Invalid limit: depth abc (not a whole number)"},
        {"go perft 0", "info string Invalid limit: perft 0 (must be at least 1)"},
        {"go perft x", "info string Invalid limit: perft x (not a whole number)"},
        {"go depth -1", "info string Invalid limit: depth -1 (must be at least 1)"},
        {"go wtime 1000 btime", "info string Invalid limit: btime (no value)"},
    };
    EngineSession engine;
    // Classical evaluation lets the search at the end run without a network file.
    engine.run("setoption name Use NNUE value false");
    for (const auto& [command, line] : cases) {
        // The whole output is compared, so an extra line, such as a "bestmove" after the message,
        // fails as well.
        EXPECT_EQ(engine.run(command), std::vector<std::string>{line}) << command;
        // A search left running would make this wait refused.
        EXPECT_EQ(engine.run("ucinewgame"), std::vector<std::string>{}) << command;
    }
    // After the refusals a valid limit must still start a search and end in a move.
    engine.send("go depth 1");
    bool found = false;
    const auto lines =
        engine.read_until([](const std::string& l) { return l.rfind("bestmove", 0) == 0; }, &found);
    ASSERT_TRUE(found);
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_NE(lines[i].rfind("bestmove", 0), 0u) << "an invalid go answered: " << lines[i];
}

// The benchmark waits for each of its searches, so a limit with which they would never end used
// to block the console for good, deaf even to "quit".
TEST(BadInput, BenchThatCannotEndRunsNothing) {
    // The third argument is the limit, the fourth the source of the positions and the fifth the
    // kind of limit. The rows combine a kind that has no end of its own (infinite, ponder), a
    // value that is zero, negative or not a number, and a kind that is unknown or sets no bound by
    // itself (winc).
    const char* const cases[] = {
        "bench 16 1 5 current infinite classical", "bench 16 1 5 current ponder classical",
        "bench 16 1 0 current depth classical",    "bench 16 1 -1 current nodes classical",
        "bench 16 1 abc current depth classical",  "bench 16 1 3 current mate classical",
        "bench 16 1 5 current winc classical",     "bench 16 1 5 current foo classical",
        "bench 16 1 0 current wtime classical",
    };
    EngineSession engine;
    engine.run("setoption name Use NNUE value false");
    for (const char* command : cases) {
        // Getting a result at all shows that the console is not blocked, since run waits for the
        // engine to answer again after the command.
        const auto lines = engine.run(command);
        ASSERT_EQ(lines.size(), 1u) << command;
        EXPECT_EQ(lines[0].rfind("info string bench refused: ", 0), 0u) << lines[0];
    }
    // A bench that does run writes its "Position:" lines to the error output. One engine serves
    // all the rows, so a single check after the loop covers them.
    EXPECT_EQ(engine.error_text(), "") << "a refused bench reported positions";

    // Here the command comes from the program's arguments. "movetime" lands in the third place,
    // that of the limit, and the kind falls back to depth, hence "depth movetime" in the message.
    EngineSession oneShot({"bench", "2", "1", "movetime"});
    EXPECT_EQ(oneShot.wait_exit(), 0);
    const auto lines = oneShot.read_all();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "info string bench refused: depth movetime (not a whole number)");
}

// A position file's bad lines are skipped, each with a line saying so; the good ones are searched
// once each, and no search runs again on the previous position.
TEST(BadInput, BenchFileSkipsInvalidLines) {
    const Halvane::TestSupport::ScratchFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string fens = folder.file("fens.epd");
    std::ofstream(fens) << "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1\n"
                           "not a fen\n"
                           "\n"
                           "8/8/8/8/8/8/8/8 w - - 0 1\n"
                           "4k3/8/8/8/8/8/8/4K2R w K - 0 1 moves e1g1\n";
    EngineSession engine;
    const auto lines = engine.run("bench 16 1 2 " + fens + " depth classical");
    std::vector<std::string> skipped;
    for (const std::string& l : lines)
        if (l.rfind("info string Skipped line ", 0) == 0) skipped.push_back(l);
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(skipped[0].rfind("info string Skipped line 2 of " + fens + ", invalid FEN: ", 0), 0u)
        << skipped[0];
    EXPECT_EQ(skipped[1].rfind("info string Skipped line 4 of " + fens + ", invalid FEN: ", 0), 0u)
        << skipped[1];
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("bestmove", 0) == 0; }),
              2);
    // The "2/2" counts good positions, not file lines. The moves after the FEN are played:
    // castling e1g1 puts the king on g1 and the rook on f1, ends the castling right, raises the
    // half-move clock to 1 and gives Black the move.
    EXPECT_NE(engine.error_text().find("Position: 2/2 (4k3/8/8/8/8/8/8/5RK1 b - - 1 1)"),
              std::string::npos)
        << engine.error_text();
}
