#ifndef HALVANE_EVAL_NNUE_SIMD_KERNELS_COMMON_H
#define HALVANE_EVAL_NNUE_SIMD_KERNELS_COMMON_H

// What every instruction-set path computes, and the layouts they share; all paths give
// bit-identical results.

#include "eval/nnue/nnue_architecture.h"

namespace Halvane::Eval::NNUE {

enum class SimdPath { Plain, Sse2, Ssse3, Avx2, Neon };

// One stage of an accumulator update: remove and add weight rows, then store the running sum.
struct AccumulatorStep {
    const IndexType* removed;
    int removedCount;
    const IndexType* added;
    int addedCount;
    int16_t* out;
};

// The dense layers read their inputs two at a time, as one 32-bit word, and skip the pairs that
// are zero (about half of them after the clamp). Their weights are therefore stored pair-major:
// for input pair p, the two weights of output 0, then of output 1, ..., widened to 16 bits so a
// single multiply-add of 16-bit lanes takes a pair into each output.
constexpr size_t dense_weight_index(IndexType output, IndexType input, IndexType outputs) {
    return (size_t(input / 2) * outputs + output) * 2 + input % 2;
}

// For every 8-bit mask, the positions of its set bits in ascending order and their number: turns
// a mask of nonzero input pairs into entries of the list of pairs to multiply.
struct NonzeroPairTable {
    uint16_t positions[256][8];
    uint8_t count[256];
};

constexpr NonzeroPairTable make_nonzero_pair_table() {
    NonzeroPairTable table{};
    for (int mask = 0; mask < 256; ++mask)
        for (int bit = 0; bit < 8; ++bit)
            if (mask & (1 << bit)) table.positions[mask][table.count[mask]++] = uint16_t(bit);
    return table;
}

inline constexpr NonzeroPairTable NonzeroPairs = make_nonzero_pair_table();

// The list of nonzero pairs of an input of In values may be written up to one whole table row
// past its end.
template <IndexType In>
constexpr IndexType PairListCapacity = In / 2 + 8;

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_SIMD_KERNELS_COMMON_H
