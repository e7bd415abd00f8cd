#ifndef HALVANE_EVAL_NNUE_LAYERS_AFFINE_TRANSFORM_H
#define HALVANE_EVAL_NNUE_LAYERS_AFFINE_TRANSFORM_H

// A dense layer: 32-bit biases and 8-bit weights grouped by output, 32-bit sums. The weights are
// kept twice: in file order for the plain path, whose compiled loops run fastest over whole
// rows, and in the order the vector paths read them (dense_weight_index).

#include <istream>

#include "eval/nnue/simd/kernels_common.h"

namespace Halvane::Eval::NNUE::Layers {

template <typename PreviousLayer, IndexType OutDimensions>
class AffineTransform {
public:
    using OutputType = int32_t;
    static constexpr IndexType InputDimensions = PreviousLayer::OutputDimensions;
    static constexpr IndexType OutputDimensions = OutDimensions;
    static constexpr size_t SelfBufferSize =
        ceil_to_multiple(OutputDimensions * sizeof(OutputType), CacheLineSize);
    static constexpr size_t BufferSize = PreviousLayer::BufferSize + SelfBufferSize;

    static_assert(sizeof(typename PreviousLayer::OutputType) == 2, "inputs are activations");
    static_assert(InputDimensions % 32 == 0, "inputs fill whole registers of pairs");

    // The inner layers come first in the file.
    bool ReadParameters(std::istream& stream) {
        if (!previousLayer.ReadParameters(stream)) return false;
        read_little_endian(stream, biases, OutputDimensions);
        read_little_endian(stream, fileWeights, size_t(OutputDimensions) * InputDimensions);
        for (IndexType o = 0; o < OutputDimensions; ++o)
            for (IndexType i = 0; i < InputDimensions; ++i)
                weights[dense_weight_index(o, i, OutputDimensions)] =
                    fileWeights[size_t(o) * InputDimensions + i];
        return !stream.fail();
    }

    template <typename Kernels>
    const OutputType* propagate(const TransformedFeatureType* features, char* buffer) const {
        const auto* input =
            previousLayer.template propagate<Kernels>(features, buffer + SelfBufferSize);
        auto* output = reinterpret_cast<OutputType*>(buffer);
        if constexpr (Kernels::ReadsFileOrder)
            Kernels::template affine<InputDimensions, OutputDimensions>(input, fileWeights, biases,
                                                                        output);
        else
            Kernels::template affine<InputDimensions, OutputDimensions>(input, weights, biases,
                                                                        output);
        return output;
    }

    PreviousLayer previousLayer;
    alignas(CacheLineSize) int32_t biases[OutputDimensions];
    alignas(CacheLineSize) int16_t weights[OutputDimensions * InputDimensions];
    alignas(CacheLineSize) int8_t fileWeights[OutputDimensions * InputDimensions];
};

} // namespace Halvane::Eval::NNUE::Layers

#endif // HALVANE_EVAL_NNUE_LAYERS_AFFINE_TRANSFORM_H
