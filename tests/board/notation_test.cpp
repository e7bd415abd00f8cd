/*
 * Checks the text forms of scores, win chances and moves, and reading moves back from text. The
 * formatting tests need no board and compare fixed inputs with expected strings. The reading tests
 * set up a position first, since a text is matched against the legal moves there, and the last one
 * sends the legal moves of several positions to text and back. A Chess960 flag decides how
 * castling is written, so the position and the formatter must be given the same one.
 */
#include <gtest/gtest.h>

#include <string>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "support/board_tables.h"

using namespace Halvane;

// The cases pin the rounding and the edge between pawn scores and mates. A score becomes v * 100 /
// 208 cut toward zero, so -209 gives -100 and 31753 gives 15265. From 31754 on it is a mate
// counted in moves: 32000 - 31754 = 246 plies make 123. For the side being mated the plies are
// halved and cut, so -31997, three plies away, gives -1.
TEST(Format, ScoreText) {
    const std::pair<int, const char*> cases[] = {
        {0, "cp 0"},         {208, "cp 100"},     {-1, "cp 0"},          {-208, "cp -100"},
        {-209, "cp -100"},   {31753, "cp 15265"}, {-31753, "cp -15265"}, {31754, "mate 123"},
        {31999, "mate 1"},   {31998, "mate 1"},   {31997, "mate 2"},     {32000, "mate 0"},
        {-31998, "mate -1"}, {-31999, "mate 0"},  {-32000, "mate 0"},    {-31754, "mate -123"},
        {-31997, "mate -1"}, {-31996, "mate -2"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(UCI::value(Value(v)), text) << v;
}

TEST(Format, WinDrawLossText) {
    // The three numbers are win, draw and loss in thousandths, and each line adds up to 1000.
    // Negating the score swaps the first and the last.
    EXPECT_EQ(UCI::wdl(Value(0), 0), " wdl 106 788 106");
    EXPECT_EQ(UCI::wdl(Value(208), 0), " wdl 321 650 29");
    EXPECT_EQ(UCI::wdl(Value(-208), 0), " wdl 29 650 321");
}

TEST(Format, WinRateModelIsAProbabilityCurve) {
    for (int ply : {0, 1, 30, 64, 120, 239, 240, 241, 1000}) {
        int previous = -1;
        // The loss rate is the win rate of the negated score, so the two together may not exceed
        // 1000 or the draw share would go negative. Steps of 7 keep the sweep short; starting
        // previous at -1 lets the first value pass.
        for (int v = -32002; v <= 32002; v += 7) {
            const int w = UCI::win_rate_model(Value(v), ply);
            const int l = UCI::win_rate_model(Value(-v), ply);
            ASSERT_GE(w, 0);
            ASSERT_LE(w + l, 1000) << v << " at ply " << ply;
            ASSERT_GE(w, previous) << "rising with the score";
            previous = w;
        }
    }
    // Past ply 240 the model no longer moves.
    EXPECT_EQ(UCI::wdl(Value(300), 240), UCI::wdl(Value(300), 5000));
    // Scores beyond ten pawns count as ten pawns.
    EXPECT_EQ(UCI::win_rate_model(Value(2080), 50), UCI::win_rate_model(Value(30000), 50));
}

TEST(Format, MoveText) {
    EXPECT_EQ(UCI::move(MOVE_NONE, false), "(none)");
    EXPECT_EQ(UCI::move(MOVE_NULL, false), "0000");
    EXPECT_EQ(UCI::move(MOVE_NULL, true), "0000");
    EXPECT_EQ(UCI::move(make_move(SQ_E2, SQ_E4), false), "e2e4");
    EXPECT_EQ(UCI::move(make_move(SQ_A1, SQ_H8), true), "a1h8");
    EXPECT_EQ(UCI::move(make<EN_PASSANT>(SQ_E5, SQ_D6), false), "e5d6");

    const std::pair<PieceType, char> promotions[] = {
        {KNIGHT, 'n'}, {BISHOP, 'b'}, {ROOK, 'r'}, {QUEEN, 'q'}};
    for (const auto& [pt, letter] : promotions) {
        EXPECT_EQ(UCI::move(make<PROMOTION>(SQ_E7, SQ_E8, pt), false),
                  std::string("e7e8") + letter);
        EXPECT_EQ(UCI::move(make<PROMOTION>(SQ_B2, SQ_A1, pt), true), std::string("b2a1") + letter);
    }

    // Castling is stored as king takes rook.
    const struct {
        // In standard notation the king's target depends on the side the rook stands on: file g if
        // the rook is to the right, file c if to the left. A king on b1 with its rook on a1
        // therefore writes b1c1, and a king already on g1 writes g1g1.
        Square king, rook;
        const char *standard, *chess960;
    } castlings[] = {
        {SQ_E1, SQ_H1, "e1g1", "e1h1"}, {SQ_E1, SQ_A1, "e1c1", "e1a1"},
        {SQ_E8, SQ_H8, "e8g8", "e8h8"}, {SQ_E8, SQ_A8, "e8c8", "e8a8"},
        {SQ_B1, SQ_A1, "b1c1", "b1a1"}, {SQ_F8, SQ_G8, "f8g8", "f8g8"},
        {SQ_G1, SQ_H1, "g1g1", "g1h1"}, {SQ_C8, SQ_B8, "c8c8", "c8b8"},
    };
    for (const auto& c : castlings) {
        const Move m = make<CASTLING>(c.king, c.rook);
        EXPECT_EQ(UCI::move(m, false), c.standard);
        EXPECT_EQ(UCI::move(m, true), c.chess960);
    }
}

namespace {

// Holds the position together with its state, because the position keeps using the state object it
// was set up with. A refused FEN is reported but does not stop the test.
struct PositionText : testing::Test {
    void SetUp() override { Halvane::TestSupport::init_board_tables(); }

    Position& set(const std::string& fen, bool chess960 = false) {
        std::string error;
        EXPECT_TRUE(pos.set(fen, chess960, &st, nullptr, error)) << fen << ": " << error;
        return pos;
    }

    Position pos;
    StateInfo st;
};

} // namespace

TEST_F(PositionText, TextToMove) {
    set("r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq - 0 1");
    const std::pair<std::string, Move> cases[] = {
        {"b7b8q", make<PROMOTION>(SQ_B7, SQ_B8, QUEEN)},
        {"b7a8n", make<PROMOTION>(SQ_B7, SQ_A8, KNIGHT)},
        {"e1g1", make<CASTLING>(SQ_E1, SQ_H1)},
        {"e1c1", make<CASTLING>(SQ_E1, SQ_A1)},
        {"a1a8", make_move(SQ_A1, SQ_A8)},
        {"e1h1", MOVE_NONE}, // king takes rook is Chess960 notation
        {"b7b8", MOVE_NONE},
        {"E1G1", MOVE_NONE},
        {"e1g1 ", MOVE_NONE},
        {"e1g", MOVE_NONE},
        {"", MOVE_NONE},
        {"0000", MOVE_NONE},
        {"(none)", MOVE_NONE},
        {"b7b8qq", MOVE_NONE},
        {"b7b8k", MOVE_NONE},
        {std::string(100000, 'e'), MOVE_NONE},
    };
    // The pairs are copied on purpose: to_move may change the text it is given, and the table is
    // const.
    for (auto [text, move] : cases) EXPECT_EQ(UCI::to_move(pos, text), move) << text;

    // The promotion letter is lowered in the caller's text.
    std::string upper = "b7b8Q";
    EXPECT_EQ(UCI::to_move(pos, upper), make<PROMOTION>(SQ_B7, SQ_B8, QUEEN));
    EXPECT_EQ(upper, "b7b8q");
    // The fifth character is lowered even when the text then matches no move, while the square
    // letters stay as they were.
    std::string fiveWrong = "B7B8Q";
    EXPECT_EQ(UCI::to_move(pos, fiveWrong), MOVE_NONE);
    EXPECT_EQ(fiveWrong, "B7B8q");

    set("r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq - 0 1", true);
    // With Chess960 on the two castling forms change places: the rook's square is accepted and the
    // king's step is not.
    std::string kingTakesRook = "e1h1", kingStep = "e1g1";
    EXPECT_EQ(UCI::to_move(pos, kingTakesRook), make<CASTLING>(SQ_E1, SQ_H1));
    EXPECT_EQ(UCI::to_move(pos, kingStep), MOVE_NONE);
}

TEST_F(PositionText, EveryLegalMoveReadsBackFromItsText) {
    const std::pair<const char*, bool> fens[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false},
        {"rnbqkbnr/pp1ppppp/8/2pP4/8/8/PPP1PPPP/RNBQKBNR w KQkq c6 0 2", false},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true},
        {"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9", true},
    };
    for (const auto& [fen, chess960] : fens) {
        set(fen, chess960);
        for (const auto& m : MoveList<LEGAL>(pos)) {
            // Not const, since to_move takes a string it can modify.
            std::string text = UCI::move(m, chess960);
            EXPECT_EQ(UCI::to_move(pos, text), m.move) << fen << " " << text;
        }
    }
}
