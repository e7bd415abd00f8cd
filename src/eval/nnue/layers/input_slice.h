#ifndef HALVANE_EVAL_NNUE_LAYERS_INPUT_SLICE_H
#define HALVANE_EVAL_NNUE_LAYERS_INPUT_SLICE_H

// The bottom of the dense stack: a window onto the transformed features, without parameters.

#include <istream>

#include "eval/nnue/nnue_architecture.h"

namespace Halvane::Eval::NNUE::Layers {

template <IndexType OutDimensions, IndexType Offset = 0>
class InputSlice {
public:
    using OutputType = TransformedFeatureType;
    static constexpr IndexType OutputDimensions = OutDimensions;
    static constexpr size_t BufferSize = 0;

    bool read_parameters(std::istream&) { return true; }

    template <typename Kernels>
    const OutputType* propagate(const TransformedFeatureType* features, char*) const {
        return features + Offset;
    }
};

} // namespace Halvane::Eval::NNUE::Layers

#endif // HALVANE_EVAL_NNUE_LAYERS_INPUT_SLICE_H
