/*
 * Exercises the transposition table through the calls a search makes: look up a key, store through
 * the slot returned, and advance the age between searches. Keys are built so that a test chooses
 * the bucket and the entry within it, which makes collisions and replacement predictable. Most
 * tests share one global table that the fixture resizes to one megabyte before each of them. The
 * rest cover score conversion, key mixing, clearing with several workers and failed allocation.
 */
#include <gtest/gtest.h>

#include "search/tt.h"

namespace Halvane {
namespace {

// With one megabyte there are 2^15 buckets, so the bucket index is the top 15 bits of the key.
constexpr int BucketShift = 49;

// The table the tests fill.
TranspositionTable testTable;

// The bucket must be below 2^15, or its upper bits are shifted out. Keys with the same bucket and
// different tags compete for the same three slots.
Key key_in_bucket(uint64_t bucket, uint16_t tag) { return (bucket << BucketShift) | tag; }

// A slot pointer returned by the table points at the start of its bucket.
const HashBucket* bucket_of(const HashSlot* slot) {
    return reinterpret_cast<const HashBucket*>(slot);
}

// Key 0 falls into bucket 0, so the pointer difference, counted in whole buckets, is the index
// itself.
ptrdiff_t bucket_index(Key key) {
    return bucket_of(testTable.bucketFor(key)) - bucket_of(testTable.bucketFor(0));
}

class TranspositionTableTest : public ::testing::Test {
protected:
    void SetUp() override { testTable.resize(1, 1); }

    // Goes through lookup first, as a search does, so the slot is either the one already holding
    // the key or the one chosen for replacement. It is returned even when the store kept the old
    // entry, which the overwrite test depends on.
    static HashSlot* store(Key key, Depth d, Bound b = BOUND_LOWER, Move m = MOVE_NONE,
                           Value v = Value(10), Value ev = Value(20)) {
        HashSlot* slot = testTable.lookup(key).first;
        slot->store(key, v, false, b, d, m, ev, testTable.current_generation());
        return slot;
    }
};

TEST(TranspositionTableUnallocated, ProbesOneValidBucket) {
    TranspositionTable table;
    EXPECT_EQ(table.bucket_count(), 1u);
    // With a single bucket, the highest and the lowest key must land in the same place.
    EXPECT_EQ(table.bucketFor(~Key(0)), table.bucketFor(0));
    EXPECT_FALSE(table.lookup(12345).second);
    EXPECT_EQ(table.hashfull(), 0);
}

TEST_F(TranspositionTableTest, OneMegabyteHasExpectedBucketsAndStartsEmpty) {
    EXPECT_EQ(testTable.bucket_count(), 32768u);
    EXPECT_EQ(testTable.hashfull(), 0);
}

TEST_F(TranspositionTableTest, BucketIndexIsHighHalfOfProduct) {
    EXPECT_EQ(bucket_index(0xFFFF), 0);
    // Index = key * 32768 / 2^64, rounded down: the key 2^63 gives 16384, and the largest key
    // gives 32767, the last bucket, never one past it.
    EXPECT_EQ(bucket_index(Key(1) << 63), 16384);
    EXPECT_EQ(bucket_index(~Key(0)), 32767);
    EXPECT_EQ(bucket_index(key_in_bucket(4321, 0xABCD)), 4321);
}

TEST_F(TranspositionTableTest, EmptyBucketAnswersSlotZeroUntilStored) {
    const Key key = key_in_bucket(77, 0x1234);
    auto [slot, found] = testTable.lookup(key);
    EXPECT_FALSE(found);
    EXPECT_EQ(slot, testTable.bucketFor(key));
    // A failed lookup does not claim the slot: asking again still misses until something is
    // stored.
    EXPECT_FALSE(testTable.lookup(key).second);

    slot->store(key, Value(-55), true, BOUND_EXACT, 9, make_move(SQ_E2, SQ_E4), Value(31),
                testTable.current_generation());
    auto [again, foundAgain] = testTable.lookup(key);
    ASSERT_TRUE(foundAgain);
    EXPECT_EQ(again, slot);
    EXPECT_EQ(again->depth(), 9);
    EXPECT_EQ(again->bound(), BOUND_EXACT);
    EXPECT_TRUE(again->is_pv());
    EXPECT_EQ(again->move(), make_move(SQ_E2, SQ_E4));
    EXPECT_EQ(again->value(), -55);
    EXPECT_EQ(again->static_eval(), 31);
}

TEST_F(TranspositionTableTest, StoreWithoutMoveKeepsRecordedMove) {
    const Key key = key_in_bucket(5, 42);
    const Move m = make_move(SQ_G1, SQ_F3);
    store(key, 5, BOUND_LOWER, m);
    HashSlot* slot = store(key, 8, BOUND_UPPER, MOVE_NONE);
    EXPECT_EQ(slot->move(), m);
    EXPECT_EQ(slot->depth(), 8);

    // A different position in the slot takes the new (empty) move.
    const Key other = key_in_bucket(5, 43);
    // Written through the pointer already held, to force another key onto this occupied slot; a
    // lookup might have chosen a different one.
    slot->store(other, Value(0), false, BOUND_LOWER, 3, MOVE_NONE, Value(0),
                testTable.current_generation());
    EXPECT_EQ(slot->move(), MOVE_NONE);
}

TEST_F(TranspositionTableTest, ShallowerStoresOverwriteOnlyWithinThreePliesOrWhenExact) {
    struct Case {
        Depth depth;
        Bound bound;
        bool overwrites;
    };
    // The recorded depth is 10. A bound of depth 7 still replaces it and one of depth 6 does not,
    // while an exact score replaces it at any depth, even -6.
    const Case cases[] = {{6, BOUND_UPPER, false}, {6, BOUND_LOWER, false},
                          {7, BOUND_UPPER, true},  {6, BOUND_EXACT, true},
                          {-6, BOUND_EXACT, true}, {11, BOUND_UPPER, true}};

    for (const Case& c : cases) {
        const Key key = key_in_bucket(9, 7);
        // Without this the entry left by the previous case could survive the first store and spoil
        // the starting point.
        testTable.clear(1);
        store(key, 10, BOUND_LOWER, make_move(SQ_A2, SQ_A3), Value(100), Value(200));
        HashSlot* slot = store(key, c.depth, c.bound, MOVE_NONE, Value(-1), Value(-2));

        EXPECT_EQ(slot->depth(), c.overwrites ? c.depth : 10) << c.depth;
        EXPECT_EQ(slot->bound(), c.overwrites ? c.bound : BOUND_LOWER) << c.depth;
        EXPECT_EQ(slot->value(), c.overwrites ? -1 : 100) << c.depth;
        EXPECT_EQ(slot->static_eval(), c.overwrites ? -2 : 200) << c.depth;
        // Holds in every case: a rejected store changes nothing, and an accepted one brings no
        // move for the same key, so the recorded move stays.
        EXPECT_EQ(slot->move(), make_move(SQ_A2, SQ_A3));
    }
}

TEST_F(TranspositionTableTest, DepthIsClampedIntoTheByteAndNeverReadsAsEmpty) {
    const struct {
        Depth stored, read;
    } cases[] = {{-6, -6}, {-1, -1}, {0, 0}, {248, 248}, {249, 248}, {300, 248}, {-20, -6}};

    for (const auto& c : cases) {
        testTable.clear(1);
        const Key key = key_in_bucket(3, 3);
        HashSlot* slot = store(key, c.stored, BOUND_EXACT);
        EXPECT_NE(slot->depth_byte(), 0) << c.stored;
        EXPECT_EQ(slot->depth(), c.read) << c.stored;
        EXPECT_TRUE(testTable.lookup(key).second) << c.stored;
    }
}

TEST_F(TranspositionTableTest, ReplacementPrefersShallowThenOldThenEarliest) {
    // Per slot: stored depth and the number of searches since it was written.
    struct Case {
        Depth depth[3];
        int age[3];
        int expected;
    };
    // An entry is worth its depth minus eight per search of age, and the lowest worth is replaced.
    // In the last case the worths are 20 - 24 = -4, 20 - 16 = 4 and 5, so slot 0 goes although it
    // is among the deepest. In the case before it they are 10, 11 and 10, and the tie goes to slot
    // 0.
    const Case cases[] = {
        {{10, 10, 10}, {0, 0, 0}, 0}, // ties keep the earliest slot
        {{10, 4, 4}, {0, 0, 0}, 1},
        {{10, 10, 10}, {0, 1, 0}, 1}, // older entry goes first at equal depth
        {{10, 10, 10}, {0, 1, 1}, 1},
        {{10, 17, 10}, {0, 1, 1}, 2}, // one search of age weighs eight plies
        {{10, 19, 10}, {0, 1, 0}, 0},
        {{20, 20, 5}, {3, 2, 0}, 0},
    };

    for (const Case& c : cases) {
        testTable.clear(1);
        const uint64_t bucket = 123;
        HashSlot* slots = testTable.bucketFor(key_in_bucket(bucket, 0));
        // Write the oldest first, advancing the generation between writes.
        const int oldest = std::max({c.age[0], c.age[1], c.age[2]});
        // An entry written in the pass for a given age sees exactly that many advances afterwards.
        // The last pass does not advance, so entries of age 0 belong to the generation current at
        // the lookup.
        for (int age = oldest; age >= 0; --age) {
            for (int i = 0; i < 3; ++i)
                if (c.age[i] == age)
                    slots[i].store(key_in_bucket(bucket, uint16_t(i + 1)), Value(0), false,
                                   BOUND_LOWER, c.depth[i], MOVE_NONE, Value(0),
                                   testTable.current_generation());
            if (age) testTable.advanceAge();
        }

        // Tag 999 matches none of the stored tags 1 to 3, so the lookup has to name a slot to
        // replace.
        auto [slot, found] = testTable.lookup(key_in_bucket(bucket, 999));
        EXPECT_FALSE(found);
        EXPECT_EQ(slot - slots, c.expected)
            << c.depth[0] << "/" << c.age[0] << " " << c.depth[1] << "/" << c.age[1] << " "
            << c.depth[2] << "/" << c.age[2];
    }
}

TEST_F(TranspositionTableTest, FoundSlotGetsCurrentGenerationAndKeepsFlags) {
    const Key key = key_in_bucket(11, 11);
    HashSlot* slot = testTable.lookup(key).first;
    slot->store(key, Value(0), true, BOUND_UPPER, 4, MOVE_NONE, Value(0),
                testTable.current_generation());
    testTable.advanceAge();
    testTable.advanceAge();
    // The lookup is what refreshes the entry; the pointer taken before still refers to the same
    // slot.
    ASSERT_TRUE(testTable.lookup(key).second);
    // The generation shares its byte with the bound and the principal-variation flag, so a refresh
    // must replace the masked bits and leave the others alone.
    EXPECT_EQ(slot->age_bound() & GenerationMask, testTable.current_generation());
    EXPECT_TRUE(slot->is_pv());
    EXPECT_EQ(slot->bound(), BOUND_UPPER);
}

TEST_F(TranspositionTableTest, GenerationWrapsWithoutDisturbingAge) {
    while (testTable.current_generation() != 248) testTable.advanceAge();

    const uint64_t bucket = 200;
    HashSlot* slots = testTable.bucketFor(key_in_bucket(bucket, 0));
    // Slot 1 is written at generation 248, the others after the wrap to 0.
    slots[1].store(key_in_bucket(bucket, 2), Value(0), false, BOUND_LOWER, 10, MOVE_NONE, Value(0),
                   testTable.current_generation());
    testTable.advanceAge();
    EXPECT_EQ(testTable.current_generation(), 0);
    slots[0].store(key_in_bucket(bucket, 1), Value(0), false, BOUND_LOWER, 10, MOVE_NONE, Value(0),
                   testTable.current_generation());
    slots[2].store(key_in_bucket(bucket, 3), Value(0), false, BOUND_LOWER, 10, MOVE_NONE, Value(0),
                   testTable.current_generation());

    // The generation advances in steps of 8 within a byte, so 248 is followed by 0. The difference
    // 0 - 248 taken modulo 256 is 8, one search of age; unwrapped it would be negative and make
    // the old entry look valuable.
    EXPECT_EQ(age_penalty(testTable.current_generation(), slots[1].age_bound()), 8);
    EXPECT_EQ(age_penalty(testTable.current_generation(), slots[0].age_bound()), 0);
    // All three depths are 10, so slot 1 is worth 10 - 8 = 2 and is the one replaced.
    EXPECT_EQ(testTable.lookup(key_in_bucket(bucket, 9)).first, &slots[1]);
}

TEST_F(TranspositionTableTest, HashfullCountsCurrentEntriesOfFirstThousandBuckets) {
    for (uint64_t b = 0; b < 300; ++b)
        for (uint16_t t = 1; t <= 3; ++t) store(key_in_bucket(b, t), 5);
    // Entries beyond the sampled buckets do not count.
    for (uint64_t b = 2000; b < 2100; ++b) store(key_in_bucket(b, 1), 5);
    // 300 buckets with three entries each fill 900 of the 3000 sampled slots, which is 300 per
    // thousand.
    EXPECT_EQ(testTable.hashfull(), 300);

    testTable.advanceAge();
    // Nothing was erased; the entries merely belong to an earlier generation and stop counting.
    EXPECT_EQ(testTable.hashfull(), 0);
}

TEST(ScoreConversion, MateScoresAreRelativeToThePosition) {
    // Storing adds the ply and reading subtracts the reader's ply, so 31990 at ply 5 is kept as
    // 31995 and read at ply 2 as 31993.
    EXPECT_EQ(value_to_table(Value(31990), 5), 31995);
    EXPECT_EQ(value_from_tt(Value(31995), 2, 0), 31993);
    EXPECT_EQ(value_from_tt(Value(31995), 2, 94), 31993);
    // One step more in the third argument, 95 instead of 94, and the same stored score is no
    // longer returned as a mate but lowered to 31753. The negative side mirrors this.
    EXPECT_EQ(value_from_tt(Value(31995), 2, 95), 31753);

    EXPECT_EQ(value_to_table(Value(-31990), 5), -31995);
    EXPECT_EQ(value_from_tt(Value(-31995), 2, 94), -31993);
    EXPECT_EQ(value_from_tt(Value(-31995), 2, 95), -31753);
}

TEST(ScoreConversion, TablebaseAndOrdinaryScores) {
    EXPECT_EQ(value_to_table(Value(31508), 3), 31511);
    // 31508 is the smallest score that gets the ply added; 31507 is stored as it is.
    EXPECT_EQ(value_to_table(Value(31507), 3), 31507);
    EXPECT_EQ(value_to_table(Value(-31508), 3), -31511);
    // Tablebase wins below the mate range are never downgraded.
    EXPECT_EQ(value_from_tt(Value(31600), 4, 99), 31596);
    EXPECT_EQ(value_from_tt(Value(-31600), 4, 99), -31596);
    EXPECT_EQ(value_from_tt(Value(123), 4, 99), 123);
    // The marker for a missing score must come back unchanged, since subtracting a ply would turn
    // it into an ordinary number.
    EXPECT_EQ(value_from_tt(VALUE_NONE, 4, 0), VALUE_NONE);
}

TEST(MixKey, IsTheCongruentialStep) {
    // Input 0 leaves just the added constant, and input 1 adds the multiplier once, so the two
    // checks fix both constants.
    EXPECT_EQ(mixKey(0), 1442695040888963407ULL);
    EXPECT_EQ(mixKey(1), 6364136223846793005ULL + 1442695040888963407ULL);
}

TEST(TranspositionTableClear, WorkersZeroEveryBucketForAnyCount) {
    testTable.resize(1, 1);
    // The 32768 buckets do not divide evenly by 3 or 7, leaving 2 and 1 over, so the split among
    // workers has to cover a remainder.
    for (size_t workers : {1u, 3u, 7u, 16u}) {
        for (uint64_t b = 0; b < testTable.bucket_count(); b += 97)
            testTable.lookup(Key(b) << BucketShift)
                .first->store(Key(b) << BucketShift, Value(1), false, BOUND_EXACT, 3, MOVE_NONE,
                              Value(1), testTable.current_generation());
        // Steps of 97 end at bucket 32689, so the last bucket is filled separately. With seven
        // workers it is the very one left over by an even split.
        testTable.lookup(~Key(0)).first->store(~Key(0), Value(1), false, BOUND_EXACT, 3, MOVE_NONE,
                                               Value(1), testTable.current_generation());
        testTable.clear(workers);

        const HashBucket* buckets = bucket_of(testTable.bucketFor(0));
        for (uint64_t b = 0; b < testTable.bucket_count(); ++b)
            for (const HashSlot& s : buckets[b].slot)
                ASSERT_EQ(s.depthByte, 0) << workers << " workers, bucket " << b;
    }
}

// The listed maximum of "Hash", more than any machine has: the table keeps its previous size,
// or takes the smallest when it had none, and says which.
TEST(TranspositionTableSize, WhatTheSystemCannotGiveKeepsThePreviousOrTheSmallest) {
    // 2^25 megabytes are 2^45 bytes, or 32 TiB.
    constexpr size_t Impossible = 33554432;
    TranspositionTable table;
    // The messages go to standard output and are compared word for word at the end, so the capture
    // must begin before the first resize.
    testing::internal::CaptureStdout();
    EXPECT_EQ(table.resize(Impossible, 1), 1u);
    EXPECT_EQ(table.bucket_count(), (size_t(1) << 20) / sizeof(HashBucket));
    EXPECT_EQ(table.resize(2, 1), 2u);
    // The same request as before now falls back to 2 MB instead of 1, because a working table of
    // that size exists.
    EXPECT_EQ(table.resize(Impossible, 1), 2u);
    EXPECT_EQ(table.bucket_count(), (size_t(2) << 20) / sizeof(HashBucket));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "info string Failed to allocate 33554432MB for transposition table, using 1MB\n"
              "info string Failed to allocate 33554432MB for transposition table, using 2MB\n");
}

} // namespace
} // namespace Halvane
