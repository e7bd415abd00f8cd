#ifndef HALVANE_EVAL_NNUE_SIMD_KERNELS_COMMON_H
#define HALVANE_EVAL_NNUE_SIMD_KERNELS_COMMON_H

// What every instruction-set path computes; all paths give bit-identical results.

#include <type_traits>

#include "eval/nnue/nnue_architecture.h"

namespace Halvane::Eval::NNUE {

enum class SimdPath { Plain, Sse2, Ssse3, Avx2, Neon, AvxVnni, Avx512 };

// The feature transformer's weights as the update reads them. Each weight is kept as its low
// byte, read sign-extended, which halves the memory a row takes; where a row has weights beyond
// a signed byte, the rest of each (the weight minus its extended byte) is a 16-bit remainder row
// of its own. Sums wrap at 16 bits, so adding both gives exactly the weight.
struct TransformerRows {
    const int8_t* bytes;       // row f at f * HalfDimensions
    const int16_t* remainders; // remainder row s at s * HalfDimensions
};

// One stage of an accumulator update: remove and add rows, then store the running sum. The
// byte rows are listed by feature, the remainder rows by their slot.
struct AccumulatorStep {
    const IndexType* removed;
    int removedCount;
    const IndexType* added;
    int addedCount;
    const IndexType* removedRemainders;
    int removedRemainderCount;
    const IndexType* addedRemainders;
    int addedRemainderCount;
    int16_t* out;
};

// Calls f(removed, added) with the counts of byte rows as compile-time constants where the
// update is that of one move: for a perspective whose king stayed, at most two rows go and one
// comes (none after the other king's moves), and rows with remainders are rare. Otherwise both
// are -1: the counts are those of the steps.
template <typename F>
void with_step_shape(const AccumulatorStep* steps, int stepCount, F&& f) {
    using None = std::integral_constant<int, 0>;
    using One = std::integral_constant<int, 1>;
    using Two = std::integral_constant<int, 2>;
    const AccumulatorStep& step = steps[0];
    if (stepCount == 1 && step.removedRemainderCount + step.addedRemainderCount == 0) {
        switch (step.removedCount * 4 + step.addedCount) {
        case 0 * 4 + 0: return f(None{}, None{});
        case 1 * 4 + 0: return f(One{}, None{});
        case 1 * 4 + 1: return f(One{}, One{});
        case 2 * 4 + 1: return f(Two{}, One{});
        default: break;
        }
    }
    f(std::integral_constant<int, -1>{}, std::integral_constant<int, -1>{});
}

// The parameters of a dense layer in every order a kernel may read: biases, the weights in file
// order (by output), grouped_weight_index order and paired_weight_index order; and how many
// groups of four inputs may have their pairwise products added in 16 bits (1, 2 or 4).
struct DenseWeights {
    const int32_t* biases;
    const int8_t* rows;
    const int8_t* grouped;
    const int16_t* paired;
    int summableGroups;
};

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_SIMD_KERNELS_COMMON_H
