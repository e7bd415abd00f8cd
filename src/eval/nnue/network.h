#ifndef HALVANE_EVAL_NNUE_NETWORK_H
#define HALVANE_EVAL_NNUE_NETWORK_H

// The dense part of the network, stacked from the input upwards.

#include "eval/nnue/layers/affine_transform.h"
#include "eval/nnue/layers/clipped_relu.h"
#include "eval/nnue/layers/input_slice.h"

namespace Halvane::Eval::NNUE {

using InputLayer = Layers::InputSlice<TransformedDimensions, 0>;
using HiddenLayer1 = Layers::ClippedReLU<Layers::AffineTransform<InputLayer, Hidden1Dimensions>>;
using HiddenLayer2 = Layers::ClippedReLU<Layers::AffineTransform<HiddenLayer1, Hidden2Dimensions>>;
using OutputLayer = Layers::AffineTransform<HiddenLayer2, 1>;

using Network = OutputLayer;

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_NETWORK_H
