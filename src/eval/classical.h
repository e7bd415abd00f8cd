#ifndef HALVANE_EVAL_CLASSICAL_H
#define HALVANE_EVAL_CLASSICAL_H

// The hand-written evaluation: piece-square sum, pawn structure, material, pieces, mobility,
// king safety, threats, passed pawns, space and winnability, blended by game phase.

#include "board/types.h"

namespace Halvane {

class Position;

namespace Eval {

// Side to move's point of view, tempo included. Uses the pawn and material caches and the
// contempt of the position's owning thread, which must not be null.
Value classical_evaluate(const Position& pos);

// The same value, recording every term in Trace::scores on the way.
Value classical_evaluate_traced(const Position& pos);

} // namespace Eval

} // namespace Halvane

#endif // HALVANE_EVAL_CLASSICAL_H
