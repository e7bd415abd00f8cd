/*
 * Checks the board tables and the bit helpers against a slow ray walk and against figures that can
 * be worked out by hand. The fixture builds the tables once before its first test, and the tests
 * only read them, so their order does not matter. Random occupancies come from a fixed seed, so a
 * failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include "board/bitboard.h"
#include "board/prng.h"
#include "support/board_tables.h"

namespace Halvane {
namespace {

class BitboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestSupport::init_board_tables(); }
};

// Sliding attacks the slow way, for comparison with the magic lookups.
Bitboard slow_slider_attacks(PieceType pt, Square s, Bitboard occupied) {
    const int rookSteps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    const int bishopSteps[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    Bitboard attacks = 0;
    for (int i = 0; i < 4; ++i) {
        const int* d = pt == ROOK ? rookSteps[i] : bishopSteps[i];
        // File and rank are bounded separately, so a ray ends at the edge and cannot wrap to the
        // next rank.
        for (int f = file_of(s) + d[0], r = rank_of(s) + d[1]; f >= 0 && f < 8 && r >= 0 && r < 8;
             f += d[0], r += d[1]) {
            attacks |= make_square(File(f), Rank(r));
            // Tested after the square is added: the first blocker belongs to the attacks, whatever
            // its colour.
            if (occupied & make_square(File(f), Rank(r))) break;
        }
    }
    return attacks;
}

int slice_size(const Magic& m) { return 1 << popcount(m.mask); }

TEST_F(BitboardTest, MagicLookupsEqualRayWalksForRandomOccupancies) {
    PRNG rng(2024);
    for (int i = 0; i < 2000; ++i) {
        // The AND of two random words sets about a quarter of the bits, some 16 occupied squares,
        // so rays of differing length occur.
        const Bitboard occupied = rng.rand<Bitboard>() & rng.rand<Bitboard>();
        for (Square s = SQ_A1; s <= SQ_H8; ++s) {
            ASSERT_EQ(attacks_bb<ROOK>(s, occupied), slow_slider_attacks(ROOK, s, occupied));
            ASSERT_EQ(attacks_bb<BISHOP>(s, occupied), slow_slider_attacks(BISHOP, s, occupied));
        }
    }
}

TEST_F(BitboardTest, TablesLieBackToBackWithTheFixedSizes) {
    int rookEntries = 0, bishopEntries = 0;
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        EXPECT_EQ(RookMagics[s].attacks, RookMagics[SQ_A1].attacks + rookEntries);
        EXPECT_EQ(BishopMagics[s].attacks, BishopMagics[SQ_A1].attacks + bishopEntries);
        EXPECT_EQ(RookMagics[s].shift, unsigned(64 - popcount(RookMagics[s].mask)));
        rookEntries += slice_size(RookMagics[s]);
        bishopEntries += slice_size(BishopMagics[s]);
    }
    EXPECT_EQ(rookEntries, RookTableSize);
    EXPECT_EQ(bishopEntries, BishopTableSize);
    // Rook: 4 corners of 4096, 24 edge squares of 2048 and 36 inner ones of 1024.
    EXPECT_EQ(RookTableSize, 102400);
    EXPECT_EQ(BishopTableSize, 5248);
}

TEST_F(BitboardTest, RookCornerAndCentreFigures) {
    EXPECT_EQ(popcount(attacks_bb<ROOK>(SQ_A1, 0)), 14);
    // The far edge is left out of a mask, as a piece there cannot shorten the ray: a2 to a7 and b1
    // to g1 make 12.
    EXPECT_EQ(popcount(RookMagics[SQ_A1].mask), 12);
    EXPECT_EQ(slice_size(RookMagics[SQ_A1]), 4096);
    EXPECT_EQ(popcount(RookMagics[SQ_D4].mask), 10);
}

TEST_F(BitboardTest, LineAndBetweenTables) {
    // The second square is in the set even when the two are not aligned; the first is left out
    // unless both are the same.
    EXPECT_EQ(BetweenBB[SQ_C3][SQ_C3], square_bb(SQ_C3));
    EXPECT_EQ(BetweenBB[SQ_A1][SQ_B3], square_bb(SQ_B3)); // not aligned
    EXPECT_EQ(LineBB[SQ_A1][SQ_B3], Bitboard(0));
    EXPECT_EQ(BetweenBB[SQ_A1][SQ_D4], SQ_B2 | SQ_C3 | SQ_D4);
    EXPECT_EQ(BetweenBB[SQ_H8][SQ_H5], SQ_H7 | SQ_H6 | SQ_H5);
    EXPECT_EQ(LineBB[SQ_C3][SQ_E5], LineBB[SQ_A1][SQ_H8]);
    EXPECT_EQ(LineBB[SQ_B2][SQ_B7], FileBBB);
    EXPECT_TRUE(aligned(SQ_A1, SQ_C3, SQ_H8));
    EXPECT_FALSE(aligned(SQ_A1, SQ_C3, SQ_H7));
}

TEST_F(BitboardTest, LeaperAndPawnAttacks) {
    EXPECT_EQ(attacks_bb<KNIGHT>(SQ_A1), SQ_B3 | SQ_C2);
    EXPECT_EQ(attacks_bb<KING>(SQ_H8), SQ_G8 | SQ_G7 | SQ_H7);
    EXPECT_EQ(pawn_attacks_bb(WHITE, SQ_A2), square_bb(SQ_B3));
    EXPECT_EQ(pawn_attacks_bb(BLACK, SQ_H7), square_bb(SQ_G6));
    EXPECT_EQ(pawn_attacks_bb(WHITE, SQ_E4), SQ_D5 | SQ_F5);
    // Whole files are used: a wrapped capture from a3 or h1 would show up as h3 or a3.
    EXPECT_EQ(pawn_attacks_bb<WHITE>(FileABB | FileHBB) & Rank3BB, SQ_B3 | SQ_G3);
}

TEST_F(BitboardTest, ShiftsDropSquaresThatWouldWrap) {
    EXPECT_EQ(shift<EAST>(FileHBB), Bitboard(0));
    EXPECT_EQ(shift<WEST>(FileABB), Bitboard(0));
    EXPECT_EQ(shift<NORTH_EAST>(square_bb(SQ_H4)), Bitboard(0));
    EXPECT_EQ(shift<SOUTH_WEST>(square_bb(SQ_A4)), Bitboard(0));
    EXPECT_EQ(shift<NORTH>(Rank8BB), Bitboard(0));
    EXPECT_EQ(shift<SOUTH_EAST>(square_bb(SQ_D4)), square_bb(SQ_E3));
}

TEST_F(BitboardTest, DistancesAndSpans) {
    EXPECT_EQ(distance(SQ_A1, SQ_H8), 7);
    EXPECT_EQ(distance(SQ_B2, SQ_C7), 5);
    EXPECT_EQ(distance<File>(SQ_B2, SQ_G2), 5);
    EXPECT_EQ(forward_file_bb(WHITE, SQ_E6), SQ_E7 | SQ_E8);
    EXPECT_EQ(forward_ranks_bb(BLACK, SQ_A2), Rank1BB);
    EXPECT_EQ(passed_pawn_span(BLACK, SQ_B3), (FileABB | FileBBB | FileCBB) & (Rank1BB | Rank2BB));
    EXPECT_EQ(frontmost_sq(WHITE, SQ_B2 | SQ_C5), SQ_C5);
    EXPECT_EQ(frontmost_sq(BLACK, SQ_B2 | SQ_C5), SQ_B2);
}

TEST_F(BitboardTest, ScoresPackAndUnpack) {
    // The second value sits in the upper 16 bits: 208 is 0xD0 and 126 is 0x7E.
    EXPECT_EQ(int(make_score(126, 208)), 0x00D0007E);
    EXPECT_EQ(unsigned(make_score(2, -8)), 0xFFF80002u);
    // A negative first value must not disturb the second when the two share one word.
    const Score s = make_score(-5, 3);
    EXPECT_EQ(mg_value(s), -5);
    EXPECT_EQ(eg_value(s), 3);
    // The two values are divided apart, rounding towards zero: -7 gives -3 and 9 gives 4.
    const Score half = make_score(-7, 9) / 2;
    EXPECT_EQ(mg_value(half), -3);
    EXPECT_EQ(eg_value(half), 4);
}

} // namespace
} // namespace Halvane
