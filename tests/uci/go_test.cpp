// The limits that "go" reads from its tokens.

#include <gtest/gtest.h>

#include <sstream>

#include "board/position.h"
#include "support/board_tables.h"
#include "uci/go.h"

using namespace Halvane;

namespace {

Search::LimitsType parse(const std::string& tokens) {
    TestSupport::init_board_tables();
    StateInfo st;
    Position pos;
    pos.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &st, nullptr);
    std::istringstream is(tokens);
    bool ponder = false;
    return UCI::parse_limits(pos, is, ponder);
}

// A perft deeper than any game dives as deep as it is told before it counts anything: "go perft
// 5000" ran the search thread out of stack.
TEST(GoLimits, PerftDepthStopsAtTheLongestGame) {
    EXPECT_EQ(parse("perft 5000").perft, MaxPly);
    EXPECT_EQ(parse("perft 2147483647").perft, MaxPly);
    EXPECT_EQ(parse("perft 6").perft, 6);
    EXPECT_EQ(parse("perft 1").perft, 1);
}

} // namespace
