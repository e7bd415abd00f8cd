#ifndef HALVANE_EVAL_NNUE_NNUE_ARCHITECTURE_H
#define HALVANE_EVAL_NNUE_NNUE_ARCHITECTURE_H

// Dimensions of the HalfKP network: 41024 sparse inputs per perspective, 2 x 256 accumulated
// values, then dense layers 512 -> 32 -> 32 -> 1.

#include <array>

#include "eval/nnue/nnue_common.h"

namespace Halvane::Eval::NNUE {

constexpr IndexType KingBuckets = 64;
constexpr IndexType FeaturesPerKing = 641;
constexpr IndexType InputDimensions = KingBuckets * FeaturesPerKing; // 41024
constexpr IndexType HalfDimensions = 256;
constexpr IndexType TransformedDimensions = 2 * HalfDimensions;
constexpr IndexType Hidden1Dimensions = 32;
constexpr IndexType Hidden2Dimensions = 32;

// Non-king pieces on the board, the most features active in one perspective.
constexpr IndexType MaxActiveFeatures = 30;

// Every dense input is a clamped activation in 0..127, every weight a signed byte.
constexpr int WeightScaleBits = 6;
constexpr int OutputScale = 16;
constexpr int ActivationMax = 127;

using TransformedFeatureType = uint8_t;

// An order of the accumulator lanes: the lane of the file kept at each place.
using LaneOrder = std::array<uint16_t, HalfDimensions>;

// Where a dense layer keeps weight (output o, input i) for the kernels that broadcast four inputs
// and multiply them with the weights of every output at once: the inputs in groups of four, each
// group's weights output after output. With one output this is the file's order.
constexpr size_t grouped_weight_index(IndexType o, IndexType i, IndexType outputs) {
    return (size_t(i) / 4 * outputs + o) * 4 + i % 4;
}

// The same for the kernels that broadcast two inputs widened to 16 bits: the inputs in pairs,
// each pair's 16-bit weights output after output.
constexpr size_t paired_weight_index(IndexType o, IndexType i, IndexType outputs) {
    return (size_t(i) / 2 * outputs + o) * 2 + i % 2;
}

// Bytes of a network file with an empty architecture text.
constexpr size_t FileSizeWithoutArchitecture =
    4 * 4 + sizeof(int16_t) * HalfDimensions * (1 + size_t(InputDimensions)) + 4 +
    (sizeof(int32_t) + TransformedDimensions) * Hidden1Dimensions +
    (sizeof(int32_t) + Hidden1Dimensions) * Hidden2Dimensions + sizeof(int32_t) + Hidden2Dimensions;
static_assert(FileSizeWithoutArchitecture == 21022520, "the file layout is fixed");

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_NNUE_ARCHITECTURE_H
