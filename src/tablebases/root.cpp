#include "tablebases/root.h"

#include <algorithm>

namespace Halvane::Tablebases {

int dtz_rank(int dtz, int rule50, bool repeated) {
    if (dtz > 0) return dtz + rule50 <= 99 && !repeated ? MaxRank : MaxRank - (dtz + rule50);
    if (dtz < 0) return 2 * -dtz + rule50 < 100 ? -MaxRank : -MaxRank + (-dtz + rule50);
    return 0;
}

Value rank_score(int rank, int bound) {
    // Wins the fifty-move rule spoils show as at most about a pawn, never as zero.
    if (rank >= bound) return TbWinScore;
    if (rank > 0) return Value(std::max(3, rank - 800) * PawnValueEg / 200);
    if (rank == 0) return VALUE_DRAW;
    if (rank > -bound) return Value(std::min(-3, rank + 800) * PawnValueEg / 200);
    return -TbWinScore;
}

} // namespace Halvane::Tablebases
