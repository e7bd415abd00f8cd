#ifndef HALVANE_EVAL_NNUE_LAYERS_AFFINE_TRANSFORM_H
#define HALVANE_EVAL_NNUE_LAYERS_AFFINE_TRANSFORM_H

// A dense layer: 32-bit biases and 8-bit weights grouped by output, 32-bit sums. The weights are
// kept as the file gives them and in the orders the kernels read, each over the inputs as the
// layer receives them (the first layer's in the transformer's lane order): in rows by output for
// the kernels that run along whole rows, in the order of grouped_weight_index for those that
// broadcast four inputs at a time, and widened to 16 bits in the order of paired_weight_index for
// those that broadcast two; each kernel reads only one of them.

#include <algorithm>
#include <cstdint>
#include <functional>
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
        std::copy(weights, weights + OutputDimensions * InputDimensions, rows);
        arrange_rows();
        return !stream.fail();
    }

    // Takes the inputs in the lane order of the transformer, each half of them alike:
    // input k of a half is the file's input order[k] of that half.
    void reorder_inputs(const LaneOrder& order) {
        static_assert(InputDimensions % HalfDimensions == 0, "whole halves of lanes");
        for (IndexType o = 0; o < OutputDimensions; ++o)
            for (IndexType half = 0; half < InputDimensions; half += HalfDimensions)
                for (IndexType k = 0; k < HalfDimensions; ++k)
                    rows[size_t(o) * InputDimensions + half + k] =
                        weights[size_t(o) * InputDimensions + half + order[k]];
        arrange_rows();
    }

    // How many groups of four inputs may have the products of their input pairs added in 16
    // bits before widening (1, 2 or 4). Each product of such a pair lies between 127 times the
    // sum of its negative weights and 127 times the sum of its positive ones, since every input
    // is in 0..127; the sums of the most extreme groups of every output must fit, so that the
    // 16-bit sums are exact whatever the inputs.
    static int summable_groups(const int8_t* rows) {
        constexpr IndexType Groups = InputDimensions / 4;
        int summable = Groups >= 4 ? 4 : Groups >= 2 ? 2 : 1;
        for (IndexType o = 0; o < OutputDimensions; ++o)
            for (IndexType pair = 0; pair < 2; ++pair) {
                int highest[Groups], lowest[Groups];
                for (IndexType g = 0; g < Groups; ++g) {
                    const int8_t* w = rows + size_t(o) * InputDimensions + 4 * g + 2 * pair;
                    highest[g] = ActivationMax * (std::max(0, int(w[0])) + std::max(0, int(w[1])));
                    lowest[g] = ActivationMax * (std::min(0, int(w[0])) + std::min(0, int(w[1])));
                }
                std::sort(highest, highest + Groups, std::greater<int>());
                std::sort(lowest, lowest + Groups);
                auto fits = [&](int n) {
                    int high = 0, low = 0;
                    for (int g = 0; g < n; ++g) high += highest[g], low += lowest[g];
                    return high <= INT16_MAX && low >= INT16_MIN;
                };
                while (summable > 1 && !fits(summable)) summable /= 2;
            }
        return summable;
    }

    // The other orders of the rows, and their 16-bit sums.
    void arrange_rows() {
        for (IndexType o = 0; o < OutputDimensions; ++o)
            for (IndexType i = 0; i < InputDimensions; ++i) {
                const int8_t w = rows[size_t(o) * InputDimensions + i];
                groupedWeights[grouped_weight_index(o, i, OutputDimensions)] = w;
                pairedWeights[paired_weight_index(o, i, OutputDimensions)] = w;
            }
        summableGroups = summable_groups(rows);
    }

    template <typename Kernels>
    const OutputType* propagate(const TransformedFeatureType* features, char* buffer) const {
        const auto* input =
            previousLayer.template propagate<Kernels>(features, buffer + SelfBufferSize);
        auto* output = reinterpret_cast<OutputType*>(buffer);
        Kernels::template affine<InputDimensions, OutputDimensions>(input, parameters(), output);
        return output;
    }

    DenseWeights parameters() const {
        return {biases, rows, groupedWeights, pairedWeights, summableGroups};
    }

    PreviousLayer previousLayer;
    alignas(CacheLineSize) int32_t biases[OutputDimensions];
    alignas(CacheLineSize) int8_t weights[OutputDimensions * InputDimensions];
    // The same with the inputs in the order the layer receives them (reorder_inputs).
    alignas(CacheLineSize) int8_t rows[OutputDimensions * InputDimensions];
    alignas(CacheLineSize) int8_t groupedWeights[OutputDimensions * InputDimensions];
    alignas(CacheLineSize) int16_t pairedWeights[OutputDimensions * InputDimensions];
    int summableGroups = 1;
};

} // namespace Halvane::Eval::NNUE::Layers

#endif // HALVANE_EVAL_NNUE_LAYERS_AFFINE_TRANSFORM_H
