#ifndef HALVANE_EVAL_NNUE_FEATURE_TRANSFORMER_H
#define HALVANE_EVAL_NNUE_FEATURE_TRANSFORMER_H

// The first layer: one 256-wide row of 16-bit weights per HalfKP feature, summed into the
// accumulators of the state records.

#include <istream>

#include "eval/nnue/nnue_architecture.h"

namespace Halvane::Eval::NNUE {

class FeatureTransformer {
public:
    bool ReadParameters(std::istream& stream) {
        read_little_endian(stream, biases, HalfDimensions);
        read_little_endian(stream, weights, size_t(HalfDimensions) * InputDimensions);
        return !stream.fail();
    }

    const int16_t* row(IndexType feature) const {
        return weights + size_t(feature) * HalfDimensions;
    }

    alignas(CacheLineSize) int16_t biases[HalfDimensions];
    alignas(CacheLineSize) int16_t weights[size_t(HalfDimensions) * InputDimensions];
};

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_FEATURE_TRANSFORMER_H
