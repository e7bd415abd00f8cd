/*
 * Drives a real engine process through the "position" and "flip" commands and checks the outcome
 * in the board print of "d". The fixture starts an engine for each test, waits until it answers,
 * and at the end closes its input and expects a normal exit. Within a test the cases share that
 * engine, so each one begins from whatever position the last command left. fen_of is the common
 * way to look at the position, and it sends a command of its own to do so.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_session.h"

using Halvane::TestSupport::EngineSession;
using Halvane::TestSupport::Millis;

namespace {

// Expected result wherever a move list on the start position applies no move.
const char* const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The "Fen: " line of the board print.
std::string fen_of(EngineSession& engine) {
    // rfind with position 0 tests for the prefix alone, and 5 is the length of "Fen: ", so the
    // bare FEN is returned.
    for (const auto& l : engine.run("d"))
        if (l.rfind("Fen: ", 0) == 0) return l.substr(5);
    // Not a FEN, so a comparison with an expected position fails and its message names the cause.
    return "(no Fen line)";
}

// googletest builds a new fixture object for each test, so each has its own engine and no position
// carries over from another test.
struct PositionCommand : testing::Test {
    // If the engine does not answer, the fatal assertion here keeps the test body from running and
    // prints what the engine wrote to its error output.
    void SetUp() override {
        bool ok = false;
        engine.sync(&ok);
        ASSERT_TRUE(ok) << engine.error_text();
    }
    // End of input must be enough to make the engine quit with status 0 within 60 seconds. A crash
    // or a sanitizer report that changes the exit status therefore fails the test even if its own
    // checks passed.
    void TearDown() override {
        engine.close_input();
        EXPECT_EQ(engine.wait_exit(Millis(60000)), 0) << engine.error_text();
    }
    EngineSession engine;
};

} // namespace

TEST_F(PositionCommand, BoardPrintOfTheStartPosition) {
    const std::vector<std::string> expected = {
        "",
        " +---+---+---+---+---+---+---+---+",
        " | r | n | b | q | k | b | n | r | 8",
        " +---+---+---+---+---+---+---+---+",
        " | p | p | p | p | p | p | p | p | 7",
        " +---+---+---+---+---+---+---+---+",
        " |   |   |   |   |   |   |   |   | 6",
        " +---+---+---+---+---+---+---+---+",
        " |   |   |   |   |   |   |   |   | 5",
        " +---+---+---+---+---+---+---+---+",
        " |   |   |   |   |   |   |   |   | 4",
        " +---+---+---+---+---+---+---+---+",
        " |   |   |   |   |   |   |   |   | 3",
        " +---+---+---+---+---+---+---+---+",
        " | P | P | P | P | P | P | P | P | 2",
        " +---+---+---+---+---+---+---+---+",
        " | R | N | B | Q | K | B | N | R | 1",
        " +---+---+---+---+---+---+---+---+",
        "   a   b   c   d   e   f   g   h",
        "",
        "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "Key: B4D30CD15A43432D",
        "Checkers: ",
    };
    // Before any position command the engine already holds the start position; the second print
    // shows that "position startpos" gives exactly the same lines.
    EXPECT_EQ(engine.run("d"), expected);
    engine.run("position startpos");
    EXPECT_EQ(engine.run("d"), expected);
}

// The knight on d3 and the queen on d2 both attack the king on e1. Each square is followed by a
// blank, so the line ends in one.
TEST_F(PositionCommand, CheckersAreListed) {
    engine.run("position fen 4k3/8/8/8/8/3n4/3q4/4K3 w - - 0 1");
    const auto lines = engine.run("d");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Checkers: d2 d3 ");
}

// A position command replaces the whole position, so the cases need no reset between them. The
// counters can be traced: from "7 30", two king moves give 9, and Black's move raises the move
// number to 31. After e2e4 the en passant field stays "-", as no black pawn could capture there.
TEST_F(PositionCommand, SetsPositionsAndAppliesMoves) {
    const std::pair<const char*, const char*> cases[] = {
        {"position startpos moves e2e4 e7e5",
         "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
        // The move list stops at the first text that is not a legal move.
        {"position startpos moves e2e4 e7e5 xx g1f3",
         "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
        {"position startpos moves e2e4 e2e4 e7e5",
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
        {"position startpos moves E2E4", StartFen},
        {"position startpos moves", StartFen},
        // Counters default to 0 and 1.
        {"position fen 4k3/8/8/8/8/8/8/4K3 w - -", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
        {"position fen 4k3/8/8/8/8/8/8/4K3 b", "4k3/8/8/8/8/8/8/4K3 b - - 0 1"},
        {"position fen 4k3/8/8/8/8/8/8/4K3 w - - 7 30 moves e1d1 e8d8",
         "3k4/8/8/8/8/8/8/3K4 w - - 9 31"},
        // A promotion letter may come in upper case.
        {"position fen 8/4P1k1/8/8/8/8/8/4K3 w - - 0 1 moves e7e8Q",
         "4Q3/6k1/8/8/8/8/8/4K3 b - - 0 1"},
        {"position fen 8/4P1k1/8/8/8/8/8/4K3 w - - 0 1 moves e7e8n",
         "4N3/6k1/8/8/8/8/8/4K3 b - - 0 1"},
        // Standard castling is written as the king's step, not as king takes rook.
        {"position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1h1",
         "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"},
        {"position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1 e8c8",
         "2kr3r/8/8/8/8/8/8/R4RK1 w - - 2 2"},
        {"position fen rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3 moves d4e3",
         "rnbqkbnr/ppp1pppp/8/8/8/4p3/PPPP1PPP/RNBQKBNR w KQkq - 0 4"},
    };
    for (const auto& [command, fen] : cases) {
        engine.run(command);
        EXPECT_EQ(fen_of(engine), fen) << command;
    }
}

// With the king on b1 and rooks on a1 and h1, b1h1 puts the king on g1 and the rook on f1, and
// b1a1 puts them on c1 and d1. The plain king step b1g1 is not a legal move in this mode, so the
// setup stays as it was. Castling rights are written as rook files.
TEST_F(PositionCommand, Chess960CastlingIsKingTakesRook) {
    const std::string setup = "position fen rk6/8/8/8/8/8/8/RK5R w HAa - 0 1 moves ";
    const std::pair<const char*, const char*> cases[] = {
        {"b1h1", "rk6/8/8/8/8/8/8/R4RK1 b a - 1 1"},
        {"b1a1", "rk6/8/8/8/8/8/8/2KR3R b a - 1 1"},
        {"b1g1", "rk6/8/8/8/8/8/8/RK5R w HAa - 0 1"},
    };
    // Must come before the positions, since the option decides how castling moves are read and
    // written.
    engine.run("setoption name UCI_Chess960 value true");
    for (const auto& [move, fen] : cases) {
        engine.run(setup + move);
        EXPECT_EQ(fen_of(engine), fen) << move;
    }
}

// The position after d2d4 differs from the start, so both a reset and a stray move would show.
// Keywords respect case, and "moves" without a position does not continue the game, although e7e5
// would be legal here.
TEST_F(PositionCommand, OtherTokensLeaveThePositionAlone) {
    engine.run("position startpos moves d2d4");
    const std::string before = fen_of(engine);
    for (const char* command : {"position", "position foo", "position Startpos", "position FEN x",
                                "position moves e7e5", "position  "}) {
        EXPECT_EQ(engine.run(command), std::vector<std::string>{}) << command;
        EXPECT_EQ(fen_of(engine), before) << command;
    }
}

TEST_F(PositionCommand, RefusedFenKeepsThePreviousPosition) {
    engine.run("position startpos moves e2e4 c7c5");
    const std::string before = fen_of(engine);
    // Covers missing fields, ranks with too few or too many squares, a wrong number of ranks,
    // kings or pawns, pawns on the outer ranks, too many pieces, and a side to move that could
    // take the king.
    const char* fens[] = {
        "",
        "moves e2e4",
        "8/8/8/8/8/8/8/8 w - - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w KQkq - 0 1",
        "99999999999/8/8/8/8/8/8/8 w - - 0 1",
        "4k3/8/8/8/8/8/8/4KK2 w - - 0 1",
        "4k3/8/8/8/8/8/8/8 w - - 0 1",
        "4k3/pppppppp/p7/8/8/8/8/4K3 w - - 0 1",
        "4k3/8/8/8/8/8/8/P3K3 w - - 0 1",
        "4k2P/8/8/8/8/8/8/4K3 w - - 0 1",
        "4k3/8/8/8/8/8/8/4Q1K1 w - - 0 1",
        "qqqqkqqq/qqqqqqqq/qqqqqqqq/8/8/8/8/4K3 w - - 0 1",
    };
    for (const char* fen : fens) {
        const auto lines = engine.run(std::string("position fen ") + fen);
        // Exactly one line of output is required, and the check must be fatal because lines[0] is
        // read next.
        ASSERT_EQ(lines.size(), 1u) << fen;
        EXPECT_EQ(lines[0].rfind("info string Invalid FEN: ", 0), 0u) << fen;
        // Some reason must follow the prefix.
        EXPECT_GT(lines[0].size(), std::string("info string Invalid FEN: ").size()) << fen;
        // Under the address sanitizer this also shows the kept records are still alive.
        EXPECT_EQ(fen_of(engine), before) << fen;
    }
}

// Flipping mirrors the ranks and swaps the colours and the side to move, while the counters stay:
// "5 40" is kept. Doing it twice must give back the original.
TEST_F(PositionCommand, FlipMirrorsThePosition) {
    const std::pair<const char*, const char*> cases[] = {
        {"startpos moves e2e4", "rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
        {"fen 4k3/8/8/8/8/3n4/3q4/4K3 w - - 5 40", "4k3/3Q4/3N4/8/8/8/8/4K3 b - - 5 40"},
    };
    for (const auto& [setup, flipped] : cases) {
        engine.run(std::string("position ") + setup);
        const std::string original = fen_of(engine);
        engine.run("flip");
        EXPECT_EQ(fen_of(engine), flipped) << setup;
        engine.run("flip");
        EXPECT_EQ(fen_of(engine), original) << setup;
    }
}

TEST_F(PositionCommand, LongMoveListOfAWholeGame) {
    // 4000 plies of knights going back and forth, in one line of 20 KB.
    std::string command = "position startpos moves";
    // Each round of four plies brings the knights home, so the position repeats and the castling
    // rights remain.
    for (int i = 0; i < 1000; ++i) command += " g1f3 g8f6 f3g1 f6g8";
    engine.run(command + " e2e4");
    // 4000 plies are 2000 full moves, so the game stands at move 2001 when White plays e2e4. That
    // pawn move also sets the other counter back to 0.
    EXPECT_EQ(fen_of(engine), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2001");
}
