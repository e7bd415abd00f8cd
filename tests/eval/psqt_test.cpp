/*
 * Checks the piece-square table that PSQT::init fills, first by sample entries and then by the
 * symmetries that tie the rest together. Init runs once for the suite, and the tests only read the
 * table.
 */
#include <gtest/gtest.h>

#include "board/types.h"
#include "eval/psqt.h"

namespace Halvane {
namespace {

class PsqtTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PSQT::init(); }

    static void expect_score(Piece pc, Square s, int mg, int eg) {
        EXPECT_EQ(mg_value(PSQT::psq[pc][s]), mg) << int(pc) << " " << int(s);
        EXPECT_EQ(eg_value(PSQT::psq[pc][s]), eg) << int(pc) << " " << int(s);
    }
};

TEST_F(PsqtTest, KnownEntries) {
    expect_score(W_KNIGHT, SQ_A1, 606, 758);
    expect_score(B_KNIGHT, SQ_A8, -606, -758);
    expect_score(W_KNIGHT, SQ_H1, 606, 758);
    // Entries are piece value plus square bonus: a pawn is 126, 208 where it has no bonus, as on
    // a1 below, so e4 adds 39 and -14. d4 differs from e4, which is why the file symmetry test
    // starts at knights.
    expect_score(W_PAWN, SQ_E4, 165, 194);
    expect_score(B_PAWN, SQ_E5, -165, -194);
    expect_score(W_PAWN, SQ_D4, 145, 206);
    expect_score(W_KING, SQ_G1, 327, 45);
    expect_score(B_KING, SQ_G8, -327, -45);
    expect_score(W_KING, SQ_D8, -1, 78);
    expect_score(W_PAWN, SQ_A1, 126, 208);
    expect_score(W_PAWN, SQ_H8, 126, 208);
    expect_score(W_QUEEN, SQ_E8, 2538 - 2, 2682 - 34);
    expect_score(W_ROOK, SQ_C7, 1276 + 16, 1380 + 20);
    expect_score(W_BISHOP, SQ_G5, 825 + 20, 915 - 1);
}

// Adding the packed scores checks both halves at once: a1 and a8 knights give 606 - 606 and 758 -
// 758.
TEST_F(PsqtTest, BlackIsWhiteMirroredAndNegated) {
    for (PieceType pt = PAWN; pt <= KING; ++pt)
        for (Square s = SQ_A1; s <= SQ_H8; ++s)
            EXPECT_EQ(PSQT::psq[make_piece(WHITE, pt)][s] +
                          PSQT::psq[make_piece(BLACK, pt)][flip_rank(s)],
                      SCORE_ZERO);
}

TEST_F(PsqtTest, PiecesOtherThanPawnsAreSymmetricAcrossTheBoard) {
    for (PieceType pt = KNIGHT; pt <= KING; ++pt)
        for (Square s = SQ_A1; s <= SQ_H8; ++s)
            EXPECT_EQ(PSQT::psq[make_piece(WHITE, pt)][s],
                      PSQT::psq[make_piece(WHITE, pt)][flip_file(s)]);
}

TEST_F(PsqtTest, UnusedRowsStayZero) {
    for (Piece pc : {NO_PIECE, Piece(7), Piece(8), Piece(15)})
        for (Square s = SQ_A1; s <= SQ_H8; ++s) EXPECT_EQ(PSQT::psq[pc][s], SCORE_ZERO);
}

} // namespace
} // namespace Halvane
