#ifndef HALVANE_EVAL_NNUE_SIMD_KERNELS_X86_H
#define HALVANE_EVAL_NNUE_SIMD_KERNELS_X86_H

// SSE2, SSSE3 and AVX2 paths. The dense layers multiply 16-bit activations (0..127) by 16-bit
// weights (-128..127) two at a time: each product fits in 16 bits and the 32-bit sum of a pair
// is exact, so the sums equal those of the file's formula whatever the order.

#include <cstring>
#include <immintrin.h>

#include "eval/nnue/simd/kernels_common.h"

namespace Halvane::Eval::NNUE {

namespace X86 {

// Loads and stores through unaligned forms: as fast on aligned data, and safe on any layout.
inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store128(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Both activations of input pair p as one 32-bit word.
inline int32_t pair_at(const int16_t* in, IndexType p) {
    int32_t word;
    std::memcpy(&word, in + 2 * p, sizeof(word));
    return word;
}

inline int32_t reduce1(__m128i s) {
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return _mm_cvtsi128_si32(s);
}

// Appends to list the index of every nonzero pair among 4 (mask bits 0-3) or 8 pairs starting
// at pair first; returns the new size.
inline int append_pairs(uint16_t* list, int size, int mask, IndexType first) {
    const __m128i positions = load128(NonzeroPairs.positions[mask]);
    store128(list + size, _mm_add_epi16(positions, _mm_set1_epi16(int16_t(first))));
    return size + NonzeroPairs.count[mask];
}

// The row arithmetic for any register type: Ops supplies load, store, add and sub of int16 lanes.
template <typename Ops, int TileRegisters>
void update_accumulator(const int16_t* base, const int16_t* weights, const AccumulatorStep* steps,
                        int stepCount) {
    using Vec = typename Ops::Vec;
    constexpr IndexType Lanes = sizeof(Vec) / sizeof(int16_t);
    constexpr IndexType TileSize = Lanes * TileRegisters;
    static_assert(HalfDimensions % TileSize == 0, "tiles cover the accumulator");

    for (IndexType tile = 0; tile < HalfDimensions; tile += TileSize) {
        Vec acc[TileRegisters];
        for (int k = 0; k < TileRegisters; ++k) acc[k] = Ops::load(base + tile + k * Lanes);

        for (int s = 0; s < stepCount; ++s) {
            const AccumulatorStep& step = steps[s];
            for (int r = 0; r < step.removedCount; ++r) {
                const int16_t* row = weights + size_t(step.removed[r]) * HalfDimensions + tile;
                for (int k = 0; k < TileRegisters; ++k)
                    acc[k] = Ops::sub(acc[k], Ops::load(row + k * Lanes));
            }
            for (int a = 0; a < step.addedCount; ++a) {
                const int16_t* row = weights + size_t(step.added[a]) * HalfDimensions + tile;
                for (int k = 0; k < TileRegisters; ++k)
                    acc[k] = Ops::add(acc[k], Ops::load(row + k * Lanes));
            }
            for (int k = 0; k < TileRegisters; ++k) Ops::store(step.out + tile + k * Lanes, acc[k]);
        }
    }
}

struct Ops128 {
    using Vec = __m128i;
    static Vec load(const int16_t* p) { return load128(p); }
    static void store(int16_t* p, Vec v) { store128(p, v); }
    static Vec add(Vec a, Vec b) { return _mm_add_epi16(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
};

// The 32-bit lanes of the dense layers, for any register width.
struct Dense128 {
    using Vec = __m128i;
    static Vec load(const int32_t* p) { return load128(p); }
    static void store(int32_t* p, Vec v) { store128(p, v); }
    static Vec zero() { return _mm_setzero_si128(); }
    static Vec broadcast(int32_t word) { return _mm_set1_epi32(word); }
    static Vec add(Vec a, Vec b) { return _mm_add_epi32(a, b); }
    // Lane i: x[2i] * w[2i] + x[2i + 1] * w[2i + 1], exact.
    static Vec madd(Vec x, const int16_t* w) { return _mm_madd_epi16(x, load128(w)); }
    static Vec madd(const int16_t* x, const int16_t* w) { return madd(load128(x), w); }
    static int32_t sum(Vec v) { return reduce1(v); }
    // Bit i set when pair i of the register starting at in is nonzero. A pair is nonzero exactly
    // when its 32-bit word is positive, since both halves lie in 0..127.
    static int nonzero_mask(const int16_t* in) {
        return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(load128(in), zero())));
    }
};

// The nonzero pairs of an input of In activations, in ascending order.
template <typename Dense, IndexType In>
int nonzero_pairs(const int16_t* in, uint16_t* list) {
    constexpr IndexType Values = sizeof(typename Dense::Vec) / sizeof(int16_t);
    static_assert(In % Values == 0, "whole registers");
    int size = 0;
    for (IndexType i = 0; i < In; i += Values)
        size = append_pairs(list, size, Dense::nonzero_mask(in + i), i / 2);
    return size;
}

// Only the nonzero input pairs are multiplied, each into every output. Consecutive pairs go to
// two sets of sums, so that their additions do not wait on each other.
template <typename Dense, IndexType In, IndexType Out>
void affine(const int16_t* in, const int16_t* weights, const int32_t* biases, int32_t* out) {
    using Vec = typename Dense::Vec;
    constexpr IndexType Lanes = sizeof(Vec) / sizeof(int32_t);

    if constexpr (Out % Lanes == 0) {
        constexpr IndexType Registers = Out / Lanes;
        uint16_t pairs[PairListCapacity<In>];
        const int count = nonzero_pairs<Dense, In>(in, pairs);

        Vec a[Registers], b[Registers];
        for (IndexType r = 0; r < Registers; ++r) {
            a[r] = Dense::load(biases + Lanes * r);
            b[r] = Dense::zero();
        }
        int k = 0;
        for (; k + 1 < count; k += 2) {
            const Vec x0 = Dense::broadcast(pair_at(in, pairs[k]));
            const Vec x1 = Dense::broadcast(pair_at(in, pairs[k + 1]));
            const int16_t* w0 = weights + size_t(pairs[k]) * 2 * Out;
            const int16_t* w1 = weights + size_t(pairs[k + 1]) * 2 * Out;
            for (IndexType r = 0; r < Registers; ++r) {
                a[r] = Dense::add(a[r], Dense::madd(x0, w0 + 2 * Lanes * r));
                b[r] = Dense::add(b[r], Dense::madd(x1, w1 + 2 * Lanes * r));
            }
        }
        if (k < count) {
            const Vec x0 = Dense::broadcast(pair_at(in, pairs[k]));
            const int16_t* w0 = weights + size_t(pairs[k]) * 2 * Out;
            for (IndexType r = 0; r < Registers; ++r)
                a[r] = Dense::add(a[r], Dense::madd(x0, w0 + 2 * Lanes * r));
        }
        for (IndexType r = 0; r < Registers; ++r)
            Dense::store(out + Lanes * r, Dense::add(a[r], b[r]));
    } else {
        // One output: its weights are in input order, a plain dot product.
        static_assert(Out == 1, "a single output or whole registers of them");
        constexpr IndexType Values = 2 * Lanes;
        static_assert(In % Values == 0, "whole registers");
        Vec s = Dense::zero();
        for (IndexType i = 0; i < In; i += Values)
            s = Dense::add(s, Dense::madd(in + i, weights + i));
        out[0] = int32_t(uint32_t(biases[0]) + uint32_t(Dense::sum(s)));
    }
}

} // namespace X86

struct Sse2Kernels {
    static constexpr SimdPath path = SimdPath::Sse2;
    static constexpr bool ReadsFileOrder = false;

    static void update_accumulator(const int16_t* base, const int16_t* weights,
                                   const AccumulatorStep* steps, int stepCount) {
        X86::update_accumulator<X86::Ops128, 16>(base, weights, steps, stepCount);
    }

    static void transform(const int16_t* us, const int16_t* them, TransformedFeatureType* out) {
        const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(ActivationMax);
        const int16_t* halves[2] = {us, them};
        for (int h = 0; h < 2; ++h)
            for (IndexType j = 0; j < HalfDimensions; j += 8) {
                const __m128i v = X86::load128(halves[h] + j);
                X86::store128(out + h * HalfDimensions + j,
                              _mm_min_epi16(_mm_max_epi16(v, zero), top));
            }
    }

    template <IndexType In, IndexType Out>
    static void affine(const int16_t* in, const int16_t* weights, const int32_t* biases,
                       int32_t* out) {
        X86::affine<X86::Dense128, In, Out>(in, weights, biases, out);
    }

    template <IndexType N>
    static void clipped_relu(const int32_t* in, TransformedFeatureType* out) {
        static_assert(N % 8 == 0, "whole output registers");
        const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(ActivationMax);
        for (IndexType i = 0; i < N; i += 8) {
            const __m128i a = _mm_srai_epi32(X86::load128(in + i), WeightScaleBits);
            const __m128i b = _mm_srai_epi32(X86::load128(in + i + 4), WeightScaleBits);
            // The saturating pack keeps the order of the clamp.
            const __m128i packed = _mm_packs_epi32(a, b);
            X86::store128(out + i, _mm_min_epi16(_mm_max_epi16(packed, zero), top));
        }
    }
};

#if defined(__SSSE3__)
// SSSE3 adds nothing the pairwise 16-bit arithmetic needs; the path stays for comparison.
struct Ssse3Kernels : Sse2Kernels {
    static constexpr SimdPath path = SimdPath::Ssse3;
};
#endif

#if defined(__AVX2__)
namespace X86 {

inline __m256i load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void store256(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

struct Ops256 {
    using Vec = __m256i;
    static Vec load(const int16_t* p) { return load256(p); }
    static void store(int16_t* p, Vec v) { store256(p, v); }
    static Vec add(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
};

struct Dense256 {
    using Vec = __m256i;
    static Vec load(const int32_t* p) { return load256(p); }
    static void store(int32_t* p, Vec v) { store256(p, v); }
    static Vec zero() { return _mm256_setzero_si256(); }
    static Vec broadcast(int32_t word) { return _mm256_set1_epi32(word); }
    static Vec add(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
    static Vec madd(Vec x, const int16_t* w) { return _mm256_madd_epi16(x, load256(w)); }
    static Vec madd(const int16_t* x, const int16_t* w) { return madd(load256(x), w); }
    static int32_t sum(Vec v) {
        return reduce1(_mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
    }
    static int nonzero_mask(const int16_t* in) {
        return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(load256(in), zero())));
    }
};

} // namespace X86

struct Avx2Kernels {
    static constexpr SimdPath path = SimdPath::Avx2;
    static constexpr bool ReadsFileOrder = false;

    static void update_accumulator(const int16_t* base, const int16_t* weights,
                                   const AccumulatorStep* steps, int stepCount) {
        X86::update_accumulator<X86::Ops256, 16>(base, weights, steps, stepCount);
    }

    static void transform(const int16_t* us, const int16_t* them, TransformedFeatureType* out) {
        const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(ActivationMax);
        const int16_t* halves[2] = {us, them};
        for (int h = 0; h < 2; ++h)
            for (IndexType j = 0; j < HalfDimensions; j += 16) {
                const __m256i v = X86::load256(halves[h] + j);
                X86::store256(out + h * HalfDimensions + j,
                              _mm256_min_epi16(_mm256_max_epi16(v, zero), top));
            }
    }

    template <IndexType In, IndexType Out>
    static void affine(const int16_t* in, const int16_t* weights, const int32_t* biases,
                       int32_t* out) {
        X86::affine<X86::Dense256, In, Out>(in, weights, biases, out);
    }

    template <IndexType N>
    static void clipped_relu(const int32_t* in, TransformedFeatureType* out) {
        static_assert(N % 16 == 0, "whole output registers");
        const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(ActivationMax);
        for (IndexType i = 0; i < N; i += 16) {
            const __m256i a = _mm256_srai_epi32(X86::load256(in + i), WeightScaleBits);
            const __m256i b = _mm256_srai_epi32(X86::load256(in + i + 8), WeightScaleBits);
            // The pack works per 128-bit lane; the permute puts the quarters back in order.
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
            X86::store256(out + i, _mm256_min_epi16(_mm256_max_epi16(packed, zero), top));
        }
    }
};
#endif

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_SIMD_KERNELS_X86_H
