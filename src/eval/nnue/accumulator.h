#ifndef HALVANE_EVAL_NNUE_ACCUMULATOR_H
#define HALVANE_EVAL_NNUE_ACCUMULATOR_H

// The first-layer sums of the network, kept in every state record so that a move only has
// to add and subtract the weights of the pieces it changed.

#include <cstdint>

namespace Halvane::Eval::NNUE {

// Width of one perspective's half of the first layer.
constexpr int AccumulatorHalfDimensions = 256;

// Values of Accumulator::state.
enum AccumulatorState : int {
    ACC_EMPTY = 0,    // not computed yet
    ACC_COMPUTED = 1, // accumulation holds this record's sums
    ACC_INIT = 2      // set up from scratch: must be refreshed, never updated from a predecessor
};

struct alignas(64) Accumulator {
    std::int16_t accumulation[2][AccumulatorHalfDimensions]; // White's perspective, then Black's
    int state[2];                                            // AccumulatorState per perspective
};

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_ACCUMULATOR_H
