/*
 * Turns the sums of the layer below into byte activations for the next layer; propagate first runs
 * that layer, then hands its output to the kernel. As an example, a sum of 640 becomes 10, -5
 * becomes 0 and 9000 becomes 127.
 */
#ifndef HALVANE_EVAL_NNUE_LAYERS_CLIPPED_RELU_H
#define HALVANE_EVAL_NNUE_LAYERS_CLIPPED_RELU_H

// Scales the 32-bit sums of the layer below back to activations: clamp(sum >> 6, 0, 127).

#include <istream>

#include "eval/nnue/nnue_architecture.h"

namespace Halvane::Eval::NNUE::Layers {

template <typename PreviousLayer>
class ClippedReLU {
public:
    using OutputType = uint8_t;
    static constexpr IndexType OutputDimensions = PreviousLayer::OutputDimensions;
    static constexpr size_t SelfBufferSize =
        ceil_to_multiple(OutputDimensions * sizeof(OutputType), CacheLineSize);
    // Includes the needs of all layers below, so the caller provides one buffer for the whole
    // chain.
    static constexpr size_t BufferSize = PreviousLayer::BufferSize + SelfBufferSize;

    static_assert(sizeof(typename PreviousLayer::OutputType) == 4, "inputs are 32-bit sums");

    // This layer has no parameters and takes nothing from the stream itself.
    bool read_parameters(std::istream& stream) { return previousLayer.read_parameters(stream); }

    template <typename Kernels>
    const OutputType* propagate(const TransformedFeatureType* features, char* buffer) const {
        // The layers below write past this layer's own bytes, so input and output do not overlap.
        const auto* input =
            previousLayer.template propagate<Kernels>(features, buffer + SelfBufferSize);
        auto* output = reinterpret_cast<OutputType*>(buffer);
        Kernels::template clipped_relu<OutputDimensions>(input, output);
        return output;
    }

    PreviousLayer previousLayer;
};

} // namespace Halvane::Eval::NNUE::Layers

#endif // HALVANE_EVAL_NNUE_LAYERS_CLIPPED_RELU_H
