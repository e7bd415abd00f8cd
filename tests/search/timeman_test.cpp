/*
 * Feeds clock settings to the time manager and checks the optimum and maximum it computes. Each
 * test fills a limits object, calls init with a side, a ply and options, and then reads the two
 * budgets. Since init may rewrite the limits when a node budget is in use, runs that are compared
 * get separate limits objects. The later tests cover that node budget, searches without a clock,
 * and extreme clock values.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "search/timeman.h"

using namespace Halvane;

namespace {

// Baseline for the tests: no minimum time, no pondering and no node budget, so each test changes
// just the option it is about.
TimeOptions plain_options() {
    TimeOptions o;
    o.minThinkingTime = 0;
    o.moveOverhead = 10;
    o.slowMover = 100;
    o.nodesTime = 0;
    o.ponder = false;
    return o;
}

} // namespace

TEST(TimeManagement, MovesToGoBudget) {
    Search::LimitsType limits;
    limits.time[WHITE] = 60000;
    limits.movesToGo = 40;
    TimeManagement tm;
    tm.init(limits, WHITE, 20, plain_options());
    // An even share would be 60000 / 40 = 1500 ms; the optimum lies a little below it, while the
    // maximum allows several shares for one move.
    EXPECT_EQ(tm.optimum(), 1424);
    EXPECT_EQ(tm.maximum(), 8401);
}

TEST(TimeManagement, MovesToGoAboveFiftyCountsAsFifty) {
    Search::LimitsType a, b;
    a.time[BLACK] = b.time[BLACK] = 90000;
    a.movesToGo = 60;
    b.movesToGo = 50;
    TimeManagement ta, tb;
    ta.init(a, BLACK, 30, plain_options());
    tb.init(b, BLACK, 30, plain_options());
    EXPECT_EQ(ta.optimum(), tb.optimum());
    EXPECT_EQ(ta.maximum(), tb.maximum());
}

TEST(TimeManagement, SuddenDeathStaysWithinTheClock) {
    for (int64_t clock : {50, 1000, 10000, 300000})
        for (int ply : {0, 40, 150}) {
            Search::LimitsType limits;
            limits.time[WHITE] = clock;
            limits.inc[WHITE] = 10;
            TimeManagement tm;
            tm.init(limits, WHITE, ply, plain_options());
            EXPECT_LE(tm.maximum(), int64_t(0.8 * clock));
            // The optimum may exceed the maximum by one unit at most. For a clock of 50 the check
            // above caps the maximum at 40.
            EXPECT_LE(tm.optimum(), tm.maximum() + 1) << clock << " " << ply;
        }
}

TEST(TimeManagement, PonderAddsAQuarterToTheOptimumOnly) {
    Search::LimitsType a, b;
    a.time[WHITE] = b.time[WHITE] = 60000;
    TimeOptions ponder = plain_options();
    ponder.ponder = true;
    TimeManagement ta, tb;
    ta.init(a, WHITE, 10, plain_options());
    tb.init(b, WHITE, 10, ponder);
    // The quarter is an integer division, so its fraction is dropped.
    EXPECT_EQ(tb.optimum(), ta.optimum() + ta.optimum() / 4);
    EXPECT_EQ(tb.maximum(), ta.maximum());
}

TEST(TimeManagement, NodesTimeTurnsTheClockIntoANodeBudget) {
    Search::LimitsType limits;
    limits.time[WHITE] = 1000;
    limits.inc[WHITE] = 10;
    TimeOptions o = plain_options();
    o.nodesTime = 100;
    TimeManagement tm;
    tm.init(limits, WHITE, 0, o);
    // At 100 nodes per millisecond, 1000 ms become 100000 nodes and the increment of 10 ms becomes
    // 1000. The limits are rewritten in place, so from here on their times are nodes.
    EXPECT_EQ(tm.availableNodes, 100000);
    EXPECT_EQ(limits.time[WHITE], 100000);
    EXPECT_EQ(limits.inc[WHITE], 1000);
    EXPECT_EQ(limits.nodesPerMs, 100);
}

// A search without a clock (infinite, depth, nodes, movetime) stays out of the node budget: the
// budget left over from a game must not turn it into a timed search.
TEST(TimeManagement, NodesTimeLeavesSearchesWithoutAClockAlone) {
    TimeOptions o = plain_options();
    o.nodesTime = 100;
    // Covers an empty, an overspent and a well-filled budget; each must come through init
    // unchanged.
    for (const int64_t leftOver : {int64_t(0), int64_t(-5000), int64_t(70000)}) {
        Search::LimitsType limits;
        limits.infinite = 1;
        TimeManagement tm;
        tm.availableNodes = leftOver;
        tm.init(limits, BLACK, 30, o);
        EXPECT_FALSE(limits.uses_time_control()) << leftOver;
        EXPECT_EQ(limits.nodesPerMs, 0) << leftOver;
        EXPECT_EQ(tm.availableNodes, leftOver);
    }
}

// Clocks read from the console can be anything: the budget stays a sane number of milliseconds
// (or nodes), never an overflowed one.
TEST(TimeManagement, AbsurdClocksGiveASaneBudget) {
    // One above the minimum, so that its negation still fits in 64 bits.
    const int64_t huge = INT64_MAX, hugeNegative = INT64_MIN + 1;
    struct Case {
        int64_t time, inc;
        int movesToGo, nodesTime;
        bool thinks; // a positive optimum
    };
    const Case cases[] = {
        {huge, 0, 0, 0, true},          {huge, huge, 0, 0, true},
        {huge, huge, 1, 0, true},       {1000, huge, 0, 0, true},
        {huge, 0, 0, 10000, true},      {huge, huge, 30, 10000, true},
        {hugeNegative, 0, 0, 0, false}, {1000, hugeNegative, 10, 0, true},
    };
    for (const Case& c : cases) {
        Search::LimitsType limits;
        limits.time[WHITE] = limits.time[BLACK] = c.time;
        limits.inc[WHITE] = limits.inc[BLACK] = c.inc;
        limits.movesToGo = c.movesToGo;
        TimeOptions o = plain_options();
        // Ten times the baseline factor, to push the products inside init as high as possible.
        o.slowMover = 1000;
        o.nodesTime = c.nodesTime;
        TimeManagement tm;
        tm.init(limits, WHITE, 40, o);
        EXPECT_EQ(tm.optimum() > 0, c.thinks) << c.time << " " << c.inc << " " << c.nodesTime;
        EXPECT_GE(tm.optimum(), 0) << c.time << " " << c.inc << " " << c.nodesTime;
        // The clock is read after init, so with a node budget both sides are in nodes. The product
        // is taken in double, where a huge clock cannot overflow.
        EXPECT_LE(tm.maximum(), 0.8 * double(limits.time[WHITE]))
            << c.time << " " << c.inc << " " << c.nodesTime;
    }
}
