#ifndef HALVANE_EVAL_BITBASE_H
#define HALVANE_EVAL_BITBASE_H

#include "board/types.h"

namespace Halvane::Bitbases {

// Builds the king and pawn against king win/draw table; once, at start-up.
void init();

// True when the position is won for White, the side with the pawn. The squares must be
// normalised: White has the pawn, and the pawn stands on files a to d.
bool lookup(Square wksq, Square wpsq, Square bksq, Color stm);

} // namespace Halvane::Bitbases

#endif // HALVANE_EVAL_BITBASE_H
