#ifndef HALVANE_TABLEBASES_ROOT_H
#define HALVANE_TABLEBASES_ROOT_H

// The ranks and shown scores of root moves by their tablebase results.

#include "board/types.h"

namespace Halvane::Tablebases {

constexpr int MaxRank = 1000;                  // a sure win within the fifty-move rule
constexpr Value TbWinScore = MateInMaxPly - 1; // the score shown for a sure win

// The rank of a root move whose distance to zero (after it) is dtz, at the given fifty-move
// counter, and the score shown for a rank; bound is the least rank shown as a sure win.
int dtz_rank(int dtz, int rule50, bool repeated);
Value rank_score(int rank, int bound);

} // namespace Halvane::Tablebases

#endif // HALVANE_TABLEBASES_ROOT_H
