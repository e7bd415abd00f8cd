// The limits that "go" reads from its tokens.

#include <gtest/gtest.h>

#include <sstream>

#include "board/position.h"
#include "support/board_tables.h"
#include "uci/go.h"

using namespace Halvane;

namespace {

Search::LimitsType parse(const std::string& tokens, std::string* error = nullptr) {
    TestSupport::init_board_tables();
    StateInfo st;
    Position pos;
    pos.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &st, nullptr);
    std::istringstream is(tokens);
    bool ponder = false;
    std::string err;
    const Search::LimitsType limits = UCI::parse_limits(pos, is, ponder, err);
    if (error)
        *error = err;
    else
        EXPECT_EQ(err, "") << tokens;
    return limits;
}

// A perft deeper than any game dives as deep as it is told before it counts anything: "go perft
// 5000" ran the search thread out of stack.
TEST(GoLimits, PerftDepthStopsAtTheLongestGame) {
    EXPECT_EQ(parse("perft 5000").perft, MaxPly);
    EXPECT_EQ(parse("perft 2147483647").perft, MaxPly);
    EXPECT_EQ(parse("perft 6").perft, 6);
    EXPECT_EQ(parse("perft 1").perft, 1);
}

// A limit the engine cannot honour is named, never turned into a search without end (a value
// that fails to read used to leave the limit at 0, "no limit") or one that answers at once.
TEST(GoLimits, MalformedOrOutOfRangeValuesAreNamed) {
    struct Case {
        const char* tokens;
        const char* error;
    };
    const Case cases[] = {
        {"nodes -1", "nodes -1 (must be at least 1)"},
        {"mate -1", "mate -1 (must be at least 1)"},
        {"depth -1", "depth -1 (must be at least 1)"},
        {"depth 0", "depth 0 (must be at least 1)"},
        {"movetime 0", "movetime 0 (must be at least 1)"},
        {"perft 0", "perft 0 (must be at least 1)"},
        {"depth abc", "depth abc (not a whole number)"},
        {"perft x", "perft x (not a whole number)"},
        {"depth 5x", "depth 5x (not a whole number)"},
        {"depth 2.5", "depth 2.5 (not a whole number)"},
        {"wtime 1e4", "wtime 1e4 (not a whole number)"},
        {"depth 2147483648", "depth 2147483648 (too large)"},
        {"nodes 99999999999999999999", "nodes 99999999999999999999 (too large)"},
        {"wtime 1000 depth", "depth (no value)"},
        // The first fault is the one named.
        {"depth abc nodes -1", "depth abc (not a whole number)"},
    };
    for (const Case& c : cases) {
        std::string error;
        parse(c.tokens, &error);
        EXPECT_EQ(error, c.error) << c.tokens;
    }
}

// What a GUI sends in real games stays accepted: clocks below zero after a lag, a negative
// "movestogo", the largest values the fields hold.
TEST(GoLimits, ClocksAndCountsTakeAnyWholeNumber) {
    const Search::LimitsType clocks = parse("wtime -35 btime 0 winc -1 binc 0 movestogo -3");
    EXPECT_EQ(clocks.time[WHITE], -35);
    EXPECT_EQ(clocks.inc[WHITE], -1);
    EXPECT_EQ(clocks.movesToGo, -3);
    EXPECT_EQ(parse("nodes 9223372036854775807").nodes, INT64_MAX);
    EXPECT_EQ(parse("depth 2147483647").depth, INT32_MAX);
    EXPECT_EQ(parse("mate 1 depth 1 movetime 1 nodes 1").mate, 1);
}

// Only searches that end without "stop" may be waited for (one-shot commands, the benchmark).
TEST(GoLimits, SearchesThatEndByThemselves) {
    struct Case {
        const char* tokens;
        bool ends;
    };
    const Case cases[] = {
        {"depth 3", true},
        {"nodes 10", true},
        {"movetime 5", true},
        {"perft 2", true},
        {"wtime 100", true},
        {"btime -5", true},
        {"", false},
        {"infinite", false},
        {"mate 3", false},
        {"wtime 0 btime 0", false},
        {"winc 100 binc 100", false},
        {"movestogo 5", false},
        {"depth 3 infinite", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UCI::ends_by_itself(parse(c.tokens), false), c.ends) << c.tokens;
    }
    EXPECT_FALSE(UCI::ends_by_itself(parse("depth 3"), true)) << "pondering";
}

} // namespace
