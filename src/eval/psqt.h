#ifndef HALVANE_EVAL_PSQT_H
#define HALVANE_EVAL_PSQT_H

// Material plus placement bonus of every piece on every square, from White's side.

#include "board/types.h"

namespace Halvane::PSQT {

extern Score psq[PIECE_NB][SQUARE_NB];

void init();

} // namespace Halvane::PSQT

#endif // HALVANE_EVAL_PSQT_H
