#include "experience/pgn_eval.h"

#include <gtest/gtest.h>

using namespace Halvane::Experience;

TEST(PgnEval, ReadsBothCommentForms) {
    constexpr auto None = PgnEval::None, Mover = PgnEval::Mover, White = PgnEval::White;
    const struct {
        const char* comment;
        PgnEval::Side side;
        int value, depth;
    } cases[] = {
        // Match managers and GUIs: pawns for the side that moved, then the depth.
        {"+0.35/18 0.52s", Mover, 73, 18}, // 0.35 x 208 = 72.8
        {"-0.35/18", Mover, -73, 18},
        {"0.00/1", Mover, 0, 1},
        {"+1/9 12", Mover, 208, 9},
        {"-.5/7", Mover, -104, 7},
        {"+1.04/11 0.056s, clock 1.964s", Mover, 216, 11},
        {"  +2.50/20", Mover, 520, 20},
        {"+M3/12", Mover, 31995, 12},  // mate in 3 moves: 5 plies
        {"-M5/22", Mover, -31990, 22}, // mated in 5 moves: 10 plies
        {"M1/30", Mover, 31999, 30},
        {"+999.00/30", Mover, 31753, 30}, // beyond the engine's scores: cut to its edge
        {"-999.00/30", Mover, -31753, 30},
        {"+M900/60", Mover, 31754, 60},
        // Databases: pawns for White, anywhere in the comment, no depth.
        {"[%eval 0.35]", White, 73, -1},
        {"[%eval -1.2] [%clk 0:01:00]", White, -250, -1},
        {"[%clk 0:01:00] [%eval 0.17]", White, 35, -1},
        {"[%eval #3]", White, 31995, -1},
        {"[%eval #-3]", White, -31994, -1},
        {"[%eval   2 ]", White, 416, -1},
        // Neither form, or broken.
        {"book", None, 0, -1},
        {"?/0 0.120s", None, 0, -1},
        {"", None, 0, -1},
        {"White resigns", None, 0, -1},
        {"+0.35", None, 0, -1},
        {"+0.35/", None, 0, -1},
        {"+0.35/x", None, 0, -1},
        {"+0.35/18x", None, 0, -1},
        {"0.35/18/2", None, 0, -1},
        {"x +0.35/18", None, 0, -1}, // not the first word
        {"+M0/5", None, 0, -1},
        {"+/5", None, 0, -1},
        {"[%eval]", None, 0, -1},
        {"[%eval abc]", None, 0, -1},
        {"[%eval 0.3", None, 0, -1},
        {"[%eval #0]", None, 0, -1},
        {"[%evaluation 0.3]", None, 0, -1},
        {"[%eval 1e5]", None, 0, -1},
    };
    for (const auto& c : cases) {
        const PgnEval e = parse_eval_comment(c.comment);
        EXPECT_EQ(e.side, c.side) << c.comment;
        if (c.side == None) continue;
        EXPECT_EQ(e.value, c.value) << c.comment;
        EXPECT_EQ(e.depth, c.depth) << c.comment;
    }
}
