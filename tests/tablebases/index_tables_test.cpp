#include <gtest/gtest.h>

#include <set>

#include "board/types.h"
#include "tablebases/index_tables.h"

using namespace Halvane;
using namespace Halvane::Tablebases;

namespace {

class IndexTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_index_tables(); }
};

TEST_F(IndexTables, KingPairsAreNumberedOnce) {
    std::set<int> codes;
    int used = 0;
    for (int idx = 0; idx < 10; ++idx)
        for (int s = 0; s < 64; ++s)
            if (MapKK[idx][s]) {
                codes.insert(MapKK[idx][s]);
                ++used;
            }
    // Code 0 is the first pair met: b1 with d1.
    EXPECT_EQ(MapKK[0][SQ_D1], 0);
    EXPECT_EQ(used, 461);
    EXPECT_EQ(codes.size(), 461u);
    EXPECT_EQ(*codes.rbegin(), 461);
}

TEST_F(IndexTables, KingPairsWithBothKingsOnTheDiagonalComeLast) {
    // a1 is triangle square 6; of the diagonal squares, c3 is its first non-adjacent one.
    int first = MapKK[6][SQ_C3];
    for (int idx = 0; idx < 10; ++idx)
        for (int s = 0; s < 64; ++s)
            if (MapKK[idx][s] &&
                !(idx >= 6 && int(rank_of(Square(s))) == int(file_of(Square(s))))) {
                EXPECT_LT(MapKK[idx][s], first);
            }
}

TEST_F(IndexTables, TriangleMaps) {
    int below = 0, triangle = 0;
    for (int s = 0; s < 64; ++s) {
        below += MapB1H1H7[s] != 0;
        triangle += MapA1D1D4[s] != 0;
    }
    EXPECT_EQ(below, 27); // b1 is 0
    EXPECT_EQ(MapB1H1H7[SQ_B1], 0);
    EXPECT_EQ(MapB1H1H7[SQ_H7], 27);
    EXPECT_EQ(triangle, 9); // b1 is 0
    EXPECT_EQ(MapA1D1D4[SQ_D3], 5);
    EXPECT_EQ(MapA1D1D4[SQ_A1], 6);
    EXPECT_EQ(MapA1D1D4[SQ_D4], 9);
}

TEST_F(IndexTables, PawnNumbering) {
    EXPECT_EQ(MapPawns[SQ_A2], 47);
    EXPECT_EQ(MapPawns[SQ_H2], 46);
    EXPECT_EQ(MapPawns[SQ_A3], 45);
    EXPECT_EQ(MapPawns[SQ_H7], 36);
    EXPECT_EQ(MapPawns[SQ_B2], 35);
    EXPECT_EQ(MapPawns[SQ_D7], 1);
    EXPECT_EQ(MapPawns[SQ_E7], 0);
    for (File f = FILE_A; f <= FILE_D; ++f) EXPECT_EQ(LeadPawnsSize[1][f], 6);
    // Two leading pawns: the leader on file a leaves every other pawn square of lower number.
    EXPECT_EQ(LeadPawnsSize[2][FILE_A], 47 + 45 + 43 + 41 + 39 + 37);
}

TEST_F(IndexTables, Binomials) {
    EXPECT_EQ(Binomial[0][0], 1);
    EXPECT_EQ(Binomial[1][63], 63);
    EXPECT_EQ(Binomial[2][62], 1891);
    EXPECT_EQ(Binomial[5][63], 7028847);
    EXPECT_EQ(Binomial[3][2], 0);
}

} // namespace
