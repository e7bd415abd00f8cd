#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "support/board_tables.h"

namespace Halvane {
namespace {

class RulesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestSupport::init_board_tables(); }

    Position& setup(const std::string& fen, bool chess960 = false) {
        states.clear();
        states.emplace_back();
        std::string error;
        EXPECT_TRUE(pos.set(fen, chess960, &states.back(), nullptr, error)) << error;
        return pos;
    }

    Move find(const std::string& text) {
        for (const ExtMove& m : MoveList<LEGAL>(pos))
            if (move_text(m, pos.is_chess960()) == text) return m;
        return MOVE_NONE;
    }

    // Plays moves given in coordinate text; each must be legal.
    void play(const std::string& line) {
        std::istringstream in(line);
        for (std::string text; in >> text;) {
            const Move m = find(text);
            ASSERT_NE(m, MOVE_NONE) << text << " in " << pos.fen();
            states.emplace_back();
            pos.do_move(m, states.back());
        }
    }

    Position pos;
    std::deque<StateInfo> states;
};

TEST_F(RulesTest, EnPassantThatExposesTheKingAlongTheRankIsIllegal) {
    setup("4k3/1p6/8/K1P4r/8/8/8/8 b - - 0 1");
    play("b7b5");
    EXPECT_EQ(pos.ep_square(), SQ_B6);
    EXPECT_EQ(find("c5b6"), MOVE_NONE);

    setup("4k3/1p6/8/K1P5/8/8/8/8 b - - 0 1");
    play("b7b5");
    EXPECT_NE(find("c5b6"), MOVE_NONE);

    setup("4k3/8/8/KpP4r/8/8/8/8 w - b6 0 1");
    EXPECT_EQ(pos.ep_square(), SQ_B6);
    EXPECT_EQ(find("c5b6"), MOVE_NONE);

    setup("4k3/8/8/KpP5/8/8/8/8 w - b6 0 1");
    EXPECT_NE(find("c5b6"), MOVE_NONE);
}

TEST_F(RulesTest, EnPassantCheckDetection) {
    // Both pawns leave the rank: the rook on a5 sees the king on h5.
    setup("8/8/8/R1Pp3k/8/8/8/4K3 w - d6 0 1");
    Move m = find("c5d6");
    ASSERT_NE(m, MOVE_NONE);
    EXPECT_TRUE(pos.gives_check(m));

    setup("8/3p4/8/R1P4k/8/8/8/4K3 b - - 0 1");
    play("d7d5");
    m = find("c5d6");
    ASSERT_NE(m, MOVE_NONE);
    EXPECT_TRUE(pos.gives_check(m));

    // The capturing pawn lands on the file the rook watches: no check. Set from FEN, this
    // needs the record before the double step to hold the pawn on d7, not nowhere.
    setup("3k4/8/8/2Pp4/8/8/8/3RK3 w - d6 0 1");
    m = find("c5d6");
    ASSERT_NE(m, MOVE_NONE);
    EXPECT_FALSE(pos.gives_check(m));
    states.emplace_back();
    pos.do_move(m, states.back());
    EXPECT_FALSE(pos.checkers());

    // The double step blocked a check; taking the pawn reopens it.
    for (const char* fen :
         {"7k/4p3/8/3P4/8/8/8/B3K3 b - - 0 1", "7k/8/8/3Pp3/8/8/8/B3K3 w - e6 0 1"}) {
        setup(fen);
        if (pos.side_to_move() == BLACK) play("e7e5");
        m = find("d5e6");
        ASSERT_NE(m, MOVE_NONE) << fen;
        EXPECT_TRUE(pos.gives_check(m)) << fen;
    }
}

TEST_F(RulesTest, EnPassantEvasionOnlyAgainstTheDoubleSteppedChecker) {
    // The pawn that just moved gives check: taking it en passant is an evasion.
    setup("8/8/8/2k5/3Pp3/8/8/4K2Q b - d3 0 1");
    EXPECT_NE(find("e4d3"), MOVE_NONE);

    // The double step discovered a check from the bishop on d8: taking en passant leaves it.
    setup("3bk3/8/8/3Pp3/7K/8/8/8 w - e6 0 1");
    ASSERT_EQ(pos.ep_square(), SQ_E6);
    ASSERT_TRUE(pos.checkers());
    EXPECT_EQ(find("d5e6"), MOVE_NONE);
    ExtMove list[MaxMoves];
    const ExtMove* end = generate<EVASIONS>(pos, list);
    for (const ExtMove* m = list; m != end; ++m) EXPECT_NE(type_of(m->move), EN_PASSANT);
}

TEST_F(RulesTest, EnPassantSquareOfAnImpossibleDoubleStepIsDropped) {
    // Before d7-d5 the bishop on a8 would have attacked the white king with black to move.
    setup("b3k3/8/8/3pP3/8/8/8/7K w - d6 0 1");
    EXPECT_EQ(pos.ep_square(), SQ_NONE);
    EXPECT_EQ(pos.fen(), "b3k3/8/8/3pP3/8/8/8/7K w - - 0 1");
    EXPECT_EQ(find("e5d6"), MOVE_NONE);
}

TEST_F(RulesTest, DoubleStepWithoutACapturerLeavesNoEnPassantSquare) {
    setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    const Key before = pos.key();
    play("e2e4");
    EXPECT_EQ(pos.ep_square(), SQ_NONE);
    Position fresh;
    StateInfo st;
    fresh.set("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", false, &st, nullptr);
    EXPECT_EQ(pos.key(), fresh.key());
    EXPECT_NE(pos.key(), before);
}

TEST_F(RulesTest, StaticExchange) {
    struct Case {
        const char* fen;
        const char* move;
        Value threshold;
        bool expected;
    } cases[] = {
        // Queen takes a pawn defended by a pawn
        {"4k3/8/3p4/4p3/8/8/8/4QK2 w - - 0 1", "e1e5", VALUE_ZERO, false},
        {"4k3/8/3p4/4p3/8/8/8/4QK2 w - - 0 1", "e1e5", Value(-3000), true},
        // Undefended pawn
        {"4k3/8/8/4p3/8/8/8/4QK2 w - - 0 1", "e1e5", VALUE_ZERO, true},
        {"4k3/8/8/4p3/8/8/8/4QK2 w - - 0 1", "e1e5", Value(126), true},
        {"4k3/8/8/4p3/8/8/8/4QK2 w - - 0 1", "e1e5", Value(127), false},
        // Knight takes a defended pawn: loses 781 - 126
        {"4k3/8/3p4/4p3/8/5N2/8/4K3 w - - 0 1", "f3e5", Value(-655), true},
        {"4k3/8/3p4/4p3/8/5N2/8/4K3 w - - 0 1", "f3e5", Value(-654), false},
        // Rook takes a rook defended by a rook; the queen behind may not follow into the king.
        {"3rk3/3r4/8/8/8/8/3R4/3QK3 w - - 0 1", "d2d7", VALUE_ZERO, true},
        {"3rk3/3r4/8/8/8/8/3R4/3QK3 w - - 0 1", "d2d7", Value(1), false},
        // Without the king next to it the queen's x-ray wins a rook.
        {"3r3k/3r4/8/8/8/8/3R4/3QK3 w - - 0 1", "d2d7", Value(1276), true},
        {"3r3k/3r4/8/8/8/8/3R4/3QK3 w - - 0 1", "d2d7", Value(1277), false},
        // The only defender is pinned to its king
        {"8/4k3/3p4/4p3/1B6/8/8/4QK2 w - - 0 1", "e1e5", VALUE_ZERO, true},
        // A king cannot recapture into a defended square
        {"8/8/8/3k4/3p4/4P3/8/4K1R1 w - - 0 1", "e3d4", VALUE_ZERO, true},
        // Quiet move onto a square attacked by a pawn
        {"4k3/8/8/3p4/8/8/8/2Q1K3 w - - 0 1", "c1c4", VALUE_ZERO, false},
        {"4k3/8/8/8/8/8/8/2Q1K3 w - - 0 1", "c1c4", VALUE_ZERO, true},
    };
    for (const Case& c : cases) {
        setup(c.fen);
        const Move m = find(c.move);
        ASSERT_NE(m, MOVE_NONE) << c.fen << " " << c.move;
        EXPECT_EQ(pos.see_ge(m, c.threshold), c.expected) << c.fen << " " << c.move;
    }

    // Special moves count as even exchanges.
    setup("4k3/8/8/8/8/8/8/4K2R w K - 0 1");
    const Move castle = find("e1g1");
    ASSERT_NE(castle, MOVE_NONE);
    EXPECT_TRUE(pos.see_ge(castle, VALUE_ZERO));
    EXPECT_FALSE(pos.see_ge(castle, Value(1)));
}

TEST_F(RulesTest, FiftyMoveRule) {
    // Fifty-move counter 99 and a quiet move: a draw, unless the move mates.
    setup("4k3/8/8/8/8/8/8/R3K3 w - - 99 80");
    play("a1a2");
    EXPECT_EQ(pos.rule50_count(), 100);
    EXPECT_TRUE(pos.is_draw(1));

    // Counter at 100 in a checkmated position: no draw.
    setup("R3k3/8/4K3/8/8/8/8/8 b - - 100 80");
    ASSERT_TRUE(pos.checkers());
    ASSERT_EQ(MoveList<LEGAL>(pos).size(), 0u);
    EXPECT_FALSE(pos.is_draw(1));

    // In check but with a way out: still a draw.
    setup("R3k3/8/8/8/8/8/8/4K3 b - - 100 80");
    EXPECT_TRUE(pos.is_draw(1));

    setup("4k3/8/8/8/8/8/8/R3K3 w - - 98 80");
    EXPECT_FALSE(pos.is_draw(1));
}

TEST_F(RulesTest, RepetitionDistancesAndDraws) {
    setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    play("g1f3 g8f6 f3g1");
    EXPECT_FALSE(pos.has_repeated());
    play("f6g8");
    EXPECT_EQ(pos.state()->repetition, 4);
    EXPECT_TRUE(pos.has_repeated());
    EXPECT_TRUE(pos.is_draw(5));
    EXPECT_FALSE(pos.is_draw(4));
    play("g1f3 g8f6 f3g1 f6g8");
    EXPECT_EQ(pos.state()->repetition, -4);
    EXPECT_TRUE(pos.is_draw(0));
}

TEST_F(RulesTest, NullMoveBreaksTheRepetitionWindow) {
    setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    play("g1f3 g8f6");
    StateInfo st;
    pos.do_null_move(st);
    EXPECT_EQ(pos.state()->repetition, 0);
    EXPECT_EQ(pos.state()->pliesFromNull, 0);
    EXPECT_FALSE(pos.has_game_cycle(10));
    pos.undo_null_move();
}

TEST_F(RulesTest, UpcomingRepetition) {
    setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    play("g1f3 g8f6");
    EXPECT_FALSE(pos.has_game_cycle(10)); // only two plies played
    play("f3g1");
    // Black can go back to the start position with Nf6-g8.
    EXPECT_TRUE(pos.has_game_cycle(4));
    // Before the root that needs an earlier repetition.
    EXPECT_FALSE(pos.has_game_cycle(2));

    play("f6g8 g1f3 g8f6 f3g1");
    EXPECT_TRUE(pos.has_game_cycle(1));

    // White can repeat with Ra1-a4, black with Kd8-e8; after Kd1 nothing returns in one move.
    setup("4k3/8/8/8/8/8/8/R3K3 w - - 0 40");
    play("a1a4 e8d8 a4a1 d8e8");
    EXPECT_TRUE(pos.has_game_cycle(10));
    setup("4k3/8/8/8/8/8/8/R3K3 w - - 0 40");
    play("a1a4 e8d8 a4a1");
    EXPECT_TRUE(pos.has_game_cycle(10));
    setup("4k3/8/8/8/8/8/8/R3K3 w - - 0 40");
    play("a1a4 e8d8 e1d1");
    EXPECT_FALSE(pos.has_game_cycle(10));

    // A capture resets the window.
    setup("4k3/8/8/8/p7/8/8/R3K3 w - - 0 40");
    play("a1a4 e8d8 a4a1");
    EXPECT_FALSE(pos.has_game_cycle(10));
}

TEST_F(RulesTest, NullMoveKeys) {
    setup("rnbqkbnr/pp1ppppp/8/2pP4/8/8/PPP1PPPP/RNBQKBNR w KQkq c6 0 3");
    ASSERT_EQ(pos.ep_square(), SQ_C6);
    const Key key = pos.key();
    StateInfo st;
    pos.do_null_move(st);
    EXPECT_EQ(pos.key(), key ^ Zobrist::side ^ Zobrist::enpassant[FILE_C]);
    EXPECT_EQ(pos.ep_square(), SQ_NONE);
    EXPECT_EQ(pos.side_to_move(), BLACK);
    EXPECT_EQ(pos.game_ply(), 4);
    pos.undo_null_move();
    EXPECT_EQ(pos.key(), key);
    EXPECT_EQ(pos.ep_square(), SQ_C6);
}

TEST_F(RulesTest, CastlingInBothModes) {
    // Standard: written as the king's step, made as king takes rook.
    setup("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    play("e1g1");
    EXPECT_EQ(pos.fen(), "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1");
    play("e8c8");
    EXPECT_EQ(pos.fen(), "2kr3r/8/8/8/8/8/8/R4RK1 w - - 2 2");

    // Chess960 with king and rook swapping squares.
    setup("1r2k2r/8/8/8/8/8/8/5KR1 w Ghb - 0 1", true);
    play("f1g1");
    EXPECT_EQ(pos.fen(), "1r2k2r/8/8/8/8/8/8/5RK1 b hb - 1 1");
    play("e8b8");
    EXPECT_EQ(pos.fen(), "2kr3r/8/8/8/8/8/8/5RK1 w - - 2 2");

    // Chess960: the castling rook shields the king from an attack along the rank.
    setup("4k3/8/8/8/8/8/8/qR3K2 w B - 0 1", true);
    EXPECT_EQ(find("f1b1"), MOVE_NONE);
    setup("4k3/8/8/8/8/8/8/1R3K2 w B - 0 1", true);
    EXPECT_NE(find("f1b1"), MOVE_NONE);

    // A square the king crosses is attacked.
    setup("4k3/8/8/8/8/8/5r2/4K2R w K - 0 1");
    EXPECT_EQ(find("e1g1"), MOVE_NONE);
    // Only the rook crosses the attacked square: fine.
    setup("4k3/8/8/8/8/8/1r6/R3K3 w Q - 0 1");
    EXPECT_NE(find("e1c1"), MOVE_NONE);
}

TEST_F(RulesTest, CastlingGivesCheckThroughTheRook) {
    setup("5k2/8/8/8/8/8/8/4K2R w K - 0 1");
    const Move m = find("e1g1");
    ASSERT_NE(m, MOVE_NONE);
    EXPECT_TRUE(pos.gives_check(m));
    setup("4k3/8/8/8/8/8/8/4K2R w K - 0 1");
    EXPECT_FALSE(pos.gives_check(find("e1g1")));
}

TEST_F(RulesTest, PromotionsUpdateMaterial) {
    setup("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
    const Key materialBefore = pos.material_key();
    play("b7b8q");
    EXPECT_EQ(pos.non_pawn_material(WHITE), QueenValueMg);
    EXPECT_NE(pos.material_key(), materialBefore);
    Position fresh;
    StateInfo st;
    fresh.set("1Q2k3/8/8/8/8/8/8/4K3 b - - 0 1", false, &st, nullptr);
    EXPECT_EQ(pos.material_key(), fresh.material_key());
    EXPECT_EQ(pos.key(), fresh.key());
    const DirtyPiece& dp = pos.state()->dirtyPiece;
    ASSERT_EQ(dp.dirty_num, 2);
    EXPECT_EQ(dp.piece[0], W_PAWN);
    EXPECT_EQ(dp.to[0], SQ_NONE);
    EXPECT_EQ(dp.piece[1], W_QUEEN);
    EXPECT_EQ(dp.from[1], SQ_NONE);
    EXPECT_EQ(dp.to[1], SQ_B8);
}

} // namespace
} // namespace Halvane
