/*
 * Checks the arithmetic and limits of a single experience record, without a store or a file.
 * Merging and validity run through tables that pair input records with the expected outcome, while
 * ranking compares hand-weighted pairs in both directions where the sign matters. Most records
 * come from entry(), which supplies a well-formed move; the bad moves are made by altering one or
 * by filling in the fields directly.
 */
#include <gtest/gtest.h>

#include "board/types.h"
#include "experience/entry.h"
#include "experience/exp_support.h"

using namespace Halvane::Experience;
using ExpTest::entry;

namespace {

// The last three fields are what `into` must hold after the merge; its key and move must not
// change.
struct MergeCase {
    ExpEntry into, other;
    int value, depth, count;
};

TEST(ExpEntryMerge, FoldsCountsValuesAndDepths) {
    const MergeCase cases[] = {
        // Counts saturate instead of wrapping.
        {entry(1, 12, 28, 10, 20, 65000), entry(1, 12, 28, 10, 20, 1000), 10, 20, 65535},
        // Equal depths average, truncating toward zero: (15 - 20) / 2 = -2.
        {entry(1, 12, 28, 15, 9), entry(1, 12, 28, -20, 9), -2, 9, 2},
        // A shallower result only adds its count.
        {entry(1, 12, 28, 50, 12, 3), entry(1, 12, 28, -300, 8, 2), 50, 12, 5},
        // A deeper one replaces value and depth.
        {entry(1, 12, 28, 50, 12, 3), entry(1, 12, 28, -300, 18, 2), -300, 18, 5},
        // Extreme values do not overflow the average.
        {entry(1, 12, 28, 32001, 9), entry(1, 12, 28, 32001, 9), 32001, 9, 2},
    };
    for (const MergeCase& c : cases) {
        // merge() changes the record it is called on, so it works on a copy and the table row
        // stays available for the key and move checks.
        ExpEntry e = c.into;
        e.merge(&c.other);
        EXPECT_EQ(e.value, c.value);
        EXPECT_EQ(e.depth, c.depth);
        EXPECT_EQ(e.count, c.count);
        EXPECT_EQ(e.key, c.into.key);
        EXPECT_EQ(e.move, c.into.move);
    }
}

// compare() returns the difference at the first level where the two records differ: weights 400 -
// 150 = 250, then counts 1 - 6 = -5, then depths 9 - 5 = 4, and 0 for a full tie.
TEST(ExpEntryCompare, RanksByWeightThenCountThenDepth) {
    // 100 x 2 x 2 = 400 against 150 x 1 x 1 = 150.
    const ExpEntry a = entry(1, 12, 28, 100, 25, 7), b = entry(1, 11, 27, 150, 12, 2);
    EXPECT_EQ(a.compare(&b), 250);
    EXPECT_EQ(b.compare(&a), -250);

    // Depth factor steps at 20, count factor at 6.
    const ExpEntry d19 = entry(1, 12, 28, 100, 19, 5), c1 = entry(1, 12, 28, 100, 4, 1);
    EXPECT_GT(d19.compare(&c1), 0) << "equal weight: the higher count ranks first";
    const ExpEntry d20 = entry(1, 12, 28, 100, 20, 1), c6 = entry(1, 12, 28, 100, 4, 6);
    EXPECT_EQ(d20.compare(&c6), -5) << "both weigh 200: the count decides";

    const ExpEntry deep = entry(1, 12, 28, 100, 9, 2), shallow = entry(1, 12, 28, 100, 5, 2);
    EXPECT_EQ(deep.compare(&shallow), 4);
    EXPECT_EQ(deep.compare(&deep), 0);
}

TEST(ExpEntryCompare, LargeWeightsDoNotOverflow) {
    // 31990 x 4 x 21845 needs more than 32 bits: the sign must still be right.
    const ExpEntry huge = entry(1, 12, 28, 31990, 40, 65535);
    const ExpEntry small = entry(1, 12, 28, 1, 4, 1);
    // Opposite signs double the gap to about 5.6 billion, so the subtraction needs the wider range
    // as much as the product does.
    const ExpEntry hugeLoss = entry(1, 12, 28, -31990, 40, 65535);
    EXPECT_GT(huge.compare(&small), 0);
    EXPECT_LT(small.compare(&huge), 0);
    EXPECT_LT(hugeLoss.compare(&huge), 0);
    EXPECT_GT(huge.compare(&hugeLoss), 0);
}

TEST(ExpEntryValidity, RejectsRecordsNoUseCanTake) {
    struct Case {
        ExpEntry e;
        bool valid;
    };
    ExpEntry bigMove = entry(5, 12, 28, 0, 10);
    // This bit and the one below are added to a move that is otherwise accepted, so the extra bit
    // alone must cause the rejection.
    bigMove.move |= 0x10000;
    ExpEntry promoBitsOnNormal = entry(5, 12, 28, 0, 10);
    promoBitsOnNormal.move |= 0x1000;
    const Case cases[] = {
        {entry(5, 12, 28, 0, 10), true},
        {entry(5, 12, 28, 32001, 10), true},
        {entry(5, 12, 28, -32001, 10), true},
        {entry(5, 12, 28, 32002, 10), false},
        {entry(5, 12, 28, -40000, 10), false},
        {entry(5, 12, 28, 0, Halvane::MaxPly), true},
        {entry(5, 12, 28, 0, 300), false},
        {entry(5, 12, 28, 0, -1000), false},
        {entry(0, 12, 28, 0, 10), false},
        {entry(~0ULL, 12, 28, 0, 10), false},
        {{5, 0, 0, 10, 1, 0}, false},  // no move
        {{5, 65, 0, 10, 1, 0}, false}, // null move
        {bigMove, false},
        {promoBitsOnNormal, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_valid(c.e), c.valid) << "key " << c.e.key << " move " << c.e.move << " value "
                                          << c.e.value << " depth " << c.e.depth;
}

TEST(ExpEntryEmpty, HoldsNoData) {
    const ExpEntry e = ExpEntry::empty();
    EXPECT_EQ(e.key, 0u);
    EXPECT_EQ(e.move, 0u);
    // One past the largest valid value, 32001, so an empty record fails the validity check on its
    // value as well as on its zero key.
    EXPECT_EQ(e.value, 32002);
    EXPECT_EQ(e.depth, -6);
    EXPECT_EQ(e.count, 1);
    EXPECT_EQ(e.padding, 0);
}

} // namespace
