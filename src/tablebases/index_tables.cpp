/*
 * Numbers piece placements by filling the lookup tables once. The steps of init_index_tables run
 * in a fixed order, because init_pawn_tables sums binomials that must already be there. Entries
 * without a code keep 0, which is also a real code, so a lookup alone cannot tell the two apart.
 */
#include "tablebases/index_tables.h"

#include <algorithm>
#include <cstdlib>

namespace Halvane::Tablebases {

int MapB1H1H7[64];
int MapA1D1D4[64];
int MapKK[10][64];
int Binomial[6][64];
int MapPawns[64];
int LeadPawnIdx[6][64];
int LeadPawnsSize[6][4];

namespace {

int file_of(int s) { return s & 7; }
int rank_of(int s) { return s >> 3; }
int square(int file, int rank) { return rank * 8 + file; }
bool on_diagonal(int s) { return rank_of(s) == file_of(s); }
bool above_diagonal(int s) { return rank_of(s) > file_of(s); }

bool kings_touch(int s1, int s2) {
    return std::max(std::abs(file_of(s1) - file_of(s2)), std::abs(rank_of(s1) - rank_of(s2))) <= 1;
}

// The ten squares of the a1-d1-d4 triangle, in the order of their index.
constexpr int TriangleSquares[10] = {1, 2, 3, 10, 11, 19, 0, 9, 18, 27};

// Codes run from 0 (b1 with d1, the first pair that does not touch) to 461. The 21 pairs wholly on
// the diagonal are held back and take 441 to 461.
void init_map_kk() {
    struct Pair {
        int first, second;
    } deferred[64];
    int deferredCount = 0, code = 0;

    for (int idx = 0; idx < 10; ++idx) {
        int s1 = TriangleSquares[idx];
        for (int s2 = 0; s2 < 64; ++s2) {
            if (kings_touch(s1, s2)) continue;
            // Mirroring across the diagonal leaves s1 in place, so one side is enough for s2.
            if (on_diagonal(s1) && above_diagonal(s2)) continue;
            if (on_diagonal(s1) && on_diagonal(s2))
                deferred[deferredCount++] = {idx, s2};
            else
                MapKK[idx][s2] = code++;
        }
    }
    // Pairs with both kings on the diagonal come last.
    for (int i = 0; i < deferredCount; ++i) MapKK[deferred[i].first][deferred[i].second] = code++;
}

void init_pawn_tables() {
    int available = 47;
    for (int f = 0; f < 4; ++f)
        for (int r = 1; r < 7; ++r) {
            // Counts down from the edge files inward: a2 is 47, h2 46, a3 45, e7 0. The value is
            // also how many squares have a lower number.
            MapPawns[square(f, r)] = available--;
            MapPawns[square(7 - f, r)] = available--;
        }

    for (int leadPawns = 1; leadPawns < 6; ++leadPawns)
        for (int f = 0; f < 4; ++f) {
            int idx = 0;
            for (int r = 1; r < 7; ++r) {
                int s = square(f, r);
                LeadPawnIdx[leadPawns][s] = idx;
                // With two lead pawns, a2 leaves 47 squares for the other one, so a3 starts at 47
                // and a4 at 47 + 45 = 92.
                idx += Binomial[leadPawns - 1][MapPawns[s]];
            }
            LeadPawnsSize[leadPawns][f] = idx;
        }
}

} // namespace

void init_index_tables() {
    std::fill_n(&MapB1H1H7[0], 64, 0);
    std::fill_n(&MapA1D1D4[0], 64, 0);
    std::fill_n(&MapKK[0][0], 10 * 64, 0);
    std::fill_n(&Binomial[0][0], 6 * 64, 0);
    std::fill_n(&MapPawns[0], 64, 0);
    std::fill_n(&LeadPawnIdx[0][0], 6 * 64, 0);
    std::fill_n(&LeadPawnsSize[0][0], 6 * 4, 0);

    for (int s = 0, code = 0; s < 64; ++s)
        if (rank_of(s) < file_of(s)) MapB1H1H7[s] = code++;

    for (int idx = 0; idx < 10; ++idx) MapA1D1D4[TriangleSquares[idx]] = idx;

    init_map_kk();

    for (int n = 0; n < 64; ++n)
        for (int k = 0; k < 6 && k <= n; ++k)
            Binomial[k][n] = k == 0 ? 1 : Binomial[k - 1][n - 1] + (k < n ? Binomial[k][n - 1] : 0);

    init_pawn_tables();
}

} // namespace Halvane::Tablebases
