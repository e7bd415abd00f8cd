#ifndef HALVANE_EVAL_SCORE_MAPPING_H
#define HALVANE_EVAL_SCORE_MAPPING_H

// How an evaluation becomes the score the search sees. The trainer fits the network through the
// same functions, in floating point, so that it trains against what the engine will play with.

#include <algorithm>

#include "board/types.h"

namespace Halvane::Eval {

// The side to move's bonus, in the classical evaluation and after the network alike.
constexpr Value Tempo = Value(28);

// A network output enters the evaluation scaled by the position's network_scale(), over 1024,
// with the tempo added.
template <typename T>
constexpr T network_score(T output, int scale) {
    return output * T(scale) / T(1024) + T(Tempo);
}

// Every evaluation shrinks towards zero as the fifty-move counter runs; past a hundred plies the
// factor would flip the sign, and such positions are drawn anyway.
template <typename T>
constexpr T fifty_move_damped(T value, int rule50) {
    return value * T(std::max(100 - rule50, 0)) / T(100);
}

} // namespace Halvane::Eval

#endif // HALVANE_EVAL_SCORE_MAPPING_H
