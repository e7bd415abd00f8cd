#ifndef HALVANE_EVAL_NNUE_SIMD_KERNELS_H
#define HALVANE_EVAL_NNUE_SIMD_KERNELS_H

// The instruction-set paths this build can run. The portable build keeps the plain one and, on
// x86-64, SSE2, which every such processor has: the plain dense layers are several times slower
// without the kernels.

#include "eval/nnue/simd/kernels_plain.h"

#if defined(__SSE2__)
#define ORVEK_NNUE_SSE2
#include "eval/nnue/simd/kernels_x86.h"
#endif
#if defined(__ARM_NEON) && !defined(ORVEK_PORTABLE)
#define ORVEK_NNUE_NEON
#include "eval/nnue/simd/kernels_neon.h"
#endif

namespace Halvane::Eval::NNUE {

// Calls f with a value of the kernel type of the given path; unavailable paths fall back to plain.
template <typename F>
decltype(auto) with_kernels(SimdPath path, F&& f) {
    switch (path) {
#if defined(ORVEK_NNUE_SSE2)
#if defined(ORVEK_NNUE_AVX512)
    case SimdPath::Avx512: return f(Avx512Kernels{});
#endif
#if defined(ORVEK_NNUE_VNNI)
    case SimdPath::AvxVnni: return f(AvxVnniKernels{});
#endif
#if defined(__AVX2__)
    case SimdPath::Avx2: return f(Avx2Kernels{});
#endif
#if defined(__SSSE3__)
    case SimdPath::Ssse3: return f(Ssse3Kernels{});
#endif
    case SimdPath::Sse2: return f(Sse2Kernels{});
#endif
#if defined(ORVEK_NNUE_NEON)
    case SimdPath::Neon: return f(NeonKernels{});
#endif
    default: return f(PlainKernels{});
    }
}

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_SIMD_KERNELS_H
