#ifndef HALVANE_EVAL_NNUE_SIMD_KERNELS_COMMON_H
#define HALVANE_EVAL_NNUE_SIMD_KERNELS_COMMON_H

// What every instruction-set path computes; all paths give bit-identical results.

#include "eval/nnue/nnue_architecture.h"

namespace Halvane::Eval::NNUE {

enum class SimdPath { Plain, Sse2, Ssse3, Avx2, Neon, AvxVnni, Avx512 };

// One stage of an accumulator update: remove and add weight rows, then store the running sum.
struct AccumulatorStep {
    const IndexType* removed;
    int removedCount;
    const IndexType* added;
    int addedCount;
    int16_t* out;
};

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_SIMD_KERNELS_COMMON_H
