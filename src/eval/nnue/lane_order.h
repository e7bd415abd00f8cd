#ifndef HALVANE_EVAL_NNUE_LANE_ORDER_H
#define HALVANE_EVAL_NNUE_LANE_ORDER_H

// An order of the accumulator lanes in which lanes that are often zero together share groups of
// four. The dense kernels skip every group of four zero activations, so the fewer groups hold a
// nonzero one, the less the first dense layer costs. Any order gives the same values: the
// transformer and the first layer's inputs are permuted alike.

#include "eval/nnue/feature_transformer.h"

namespace Halvane::Eval::NNUE {

// The lanes, found on the sample placements, grouped greedily: each group starts from the
// least active lane left and takes the three that add the fewest samples with a nonzero lane.
// Deterministic for given parameters.
LaneOrder cluster_lanes(const FeatureTransformer& transformer);

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_LANE_ORDER_H
