#ifndef HALVANE_EVAL_EVALUATE_H
#define HALVANE_EVAL_EVALUATE_H

// The static evaluation the search uses: the network, or the classical evaluation where the
// material is lopsided, the board is bare, or a sample of moderately unbalanced nodes.

#include "board/types.h"
#include "eval/nnue/evaluate_nnue.h"

namespace Halvane {

class Position;

namespace Eval {

// Side to move's view, damped towards zero by the fifty-move counter, never a mate score.
Value evaluate(const Position& pos);

// Chess960 correction for a bishop cornered behind its own pawn, side to move's view.
Value fix_FRC(const Position& pos);

// The scale of a network output in this position (eval/score_mapping.h); the trainer records it
// with each sample.
int network_scale(const Position& pos);

} // namespace Eval

} // namespace Halvane

#endif // HALVANE_EVAL_EVALUATE_H
