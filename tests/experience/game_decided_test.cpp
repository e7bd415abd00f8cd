/*
 * Pins the exact borders at which a game counts as decided, by score, by game ply and by number of
 * pieces, each tested just inside and just outside.
 */
#include <gtest/gtest.h>

#include <string>

#include "board/position.h"
#include "experience/game_decided.h"
#include "support/board_tables.h"

using namespace Halvane;

TEST(Utility, IsGameDecided) {
    Halvane::TestSupport::init_board_tables();
    // 32 pieces; the game ply comes from the full-move number.
    auto at_ply = [](int ply, Position& pos, StateInfo& st) {
        // An odd ply means Black to move: ply 121 gives "b" and move number 1 + 60 = 61.
        const std::string fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR " +
                                std::string(ply % 2 ? "b" : "w") + " KQkq - 0 " +
                                std::to_string(1 + ply / 2);
        pos.set(fen, false, &st, nullptr);
        EXPECT_EQ(pos.game_ply(), ply);
    };
    // At ply 0 a score must exceed 520 in size. At ply 121 a signed score of 51 or less is enough,
    // so -400 decides there but not at ply 120. At ply 201 even VALUE_NONE decides.
    const struct {
        int ply;
        int v;
        bool decided;
    } cases[] = {
        {0, 0, false},          {0, 520, false},         {0, 521, true},
        {0, -521, true},        {0, -520, false},        {121, 100, false},
        {121, 51, true},        {121, 52, false},        {121, -400, true},
        {120, 51, false},       {120, -400, false},      {201, 0, true},
        {200, 100, false},      {201, VALUE_NONE, true}, {121, VALUE_NONE, false},
        {0, VALUE_NONE, false},
    };
    for (const auto& c : cases) {
        Position pos;
        StateInfo st;
        at_ply(c.ply, pos, st);
        EXPECT_EQ(Utility::is_game_decided(pos, Value(c.v)), c.decided)
            << "ply " << c.ply << " v " << c.v;
    }

    // Few pieces decide, whatever the score says, once the other tests fail.
    Position pos;
    StateInfo st;
    // Ply 0 with score 0 is undecided in the table above, so the piece count alone makes the
    // difference here.
    pos.set("4k3/ppp5/8/8/8/8/PPP5/4K3 w - - 0 1", false, &st, nullptr); // 8 pieces
    EXPECT_TRUE(Utility::is_game_decided(pos, Value(0)));
    EXPECT_TRUE(Utility::is_game_decided(pos, VALUE_NONE));
    pos.set("4k3/pppp4/8/8/8/8/PPP5/4K3 w - - 0 1", false, &st, nullptr); // 9 pieces
    EXPECT_FALSE(Utility::is_game_decided(pos, Value(0)));
    EXPECT_FALSE(Utility::is_game_decided(pos, VALUE_NONE));
}
