#ifndef HALVANE_EVAL_NNUE_LAYERS_AFFINE_TRANSFORM_H
#define HALVANE_EVAL_NNUE_LAYERS_AFFINE_TRANSFORM_H

// A dense layer: 32-bit biases and 8-bit weights grouped by output, 32-bit sums. The weights are
// kept in file order, which the kernels that run along whole rows read, in the order of
// grouped_weight_index, which the kernels that broadcast four inputs at a time read, and widened
// to 16 bits in the order of paired_weight_index for those that broadcast two; each kernel reads
// only one of them.

#include <istream>

#include "eval/nnue/nnue_architecture.h"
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

    static_assert(sizeof(typename PreviousLayer::OutputType) == 1, "inputs are activations");

    // The inner layers come first in the file.
    bool read_parameters(std::istream& stream) {
        if (!previousLayer.read_parameters(stream)) return false;
        read_little_endian(stream, biases, OutputDimensions);
        read_little_endian(stream, weights, size_t(OutputDimensions) * InputDimensions);
        for (IndexType o = 0; o < OutputDimensions; ++o)
            for (IndexType i = 0; i < InputDimensions; ++i) {
                const int8_t w = weights[size_t(o) * InputDimensions + i];
                groupedWeights[grouped_weight_index(o, i, OutputDimensions)] = w;
                pairedWeights[paired_weight_index(o, i, OutputDimensions)] = w;
            }
        return !stream.fail();
    }

    template <typename Kernels>
    const OutputType* propagate(const TransformedFeatureType* features, char* buffer) const {
        const auto* input =
            previousLayer.template propagate<Kernels>(features, buffer + SelfBufferSize);
        auto* output = reinterpret_cast<OutputType*>(buffer);
        const DenseWeights parameters = {biases, weights, groupedWeights, pairedWeights};
        Kernels::template affine<InputDimensions, OutputDimensions>(input, parameters, output);
        return output;
    }

    PreviousLayer previousLayer;
    alignas(CacheLineSize) int32_t biases[OutputDimensions];
    alignas(CacheLineSize) int8_t weights[OutputDimensions * InputDimensions];
    alignas(CacheLineSize) int8_t groupedWeights[OutputDimensions * InputDimensions];
    alignas(CacheLineSize) int16_t pairedWeights[OutputDimensions * InputDimensions];
};

} // namespace Halvane::Eval::NNUE::Layers

#endif // HALVANE_EVAL_NNUE_LAYERS_AFFINE_TRANSFORM_H
