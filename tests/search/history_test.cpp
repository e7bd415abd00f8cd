/*
 * Checks the arithmetic of the history tables: an update pulls an entry back in proportion to its
 * size, so it stays within its bound, the bonus depends on depth, and a fill reaches nested arrays
 * from first entry to last.
 */
#include <gtest/gtest.h>

#include <random>

#include "search/history.h"

using namespace Halvane;

TEST(History, GravityKeepsEntriesWithinTheirBound) {
    StatsEntry<FollowUpBound> e;
    e = 0;
    std::mt19937 rng(7);
    // Both ends are included. A bonus equal to the bound B takes an entry e to e + B - e * B / B =
    // B, so the limit can be reached but not passed.
    std::uniform_int_distribution<int> bonus(-FollowUpBound, FollowUpBound);
    for (int i = 0; i < 100000; ++i) {
        e.update(bonus(rng));
        ASSERT_LE(std::abs(int(e)), FollowUpBound);
    }
}

TEST(History, GravityFollowsTheUpdateRule) {
    StatsEntry<QuietHistoryBound> e;
    e = 1000;
    e.update(500); // 1000 + 500 - 1000 * 500 / 13365 = 1463
    EXPECT_EQ(int(e), 1463);
    e.update(-200); // 1463 - 200 - 1463 * 200 / 13365 (= 21) = 1242
    EXPECT_EQ(int(e), 1242);
    e = -5000;
    e.update(300); // -5000 + 300 - (-5000 * 300 / 13365, truncated to -112) = -4588
    EXPECT_EQ(int(e), -4588);
}

TEST(History, BonusGrowsWithDepthAndCapsBeyondFourteen) {
    EXPECT_EQ(history_bonus(0), -206);
    EXPECT_EQ(history_bonus(1), 31);
    EXPECT_EQ(history_bonus(14), 6 * 196 + 231 * 14 - 206);
    // The formula of the line above would give 6 * 225 + 231 * 15 - 206 = 4609; past depth 14 a
    // flat 66 applies instead.
    EXPECT_EQ(history_bonus(15), 66);
}

TEST(History, FillReachesEveryEntry) {
    auto table = std::make_unique<CaptureStats>();
    table->fill(-3);
    EXPECT_EQ(int((*table)[0][0][0]), -3);
    EXPECT_EQ(int((*table)[PIECE_NB - 1][SQ_H8][PIECE_TYPE_NB - 1]), -3);
}
