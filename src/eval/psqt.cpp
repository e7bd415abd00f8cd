#include "eval/psqt.h"

#include <algorithm>

#include "eval/psqt_tables.h"

namespace Halvane::PSQT {

Score psq[PIECE_NB][SQUARE_NB];

// Black's entries are White's mirrored across the middle rank and negated, so a symmetric
// position sums to zero.
void init() {
    for (Piece pc : {W_PAWN, W_KNIGHT, W_BISHOP, W_ROOK, W_QUEEN, W_KING}) {
        const Score value = make_score(PieceValue[MG][pc], PieceValue[EG][pc]);

        for (Square s = SQ_A1; s <= SQ_H8; ++s) {
            const File f = File(std::min(int(file_of(s)), FILE_H - file_of(s)));
            psq[pc][s] = value + (type_of(pc) == PAWN ? PBonus[rank_of(s)][file_of(s)]
                                                      : Bonus[pc][rank_of(s)][f]);
            psq[~pc][flip_rank(s)] = -psq[pc][s];
        }
    }
}

} // namespace Halvane::PSQT
