#ifndef HALVANE_EVAL_NNUE_SIMD_KERNELS_NEON_H
#define HALVANE_EVAL_NNUE_SIMD_KERNELS_NEON_H

// The ARM path. Activations are at most 127 and weights at least -128, so every product fits
// in 16 bits and the pairwise accumulation into 32 bits is exact.

#include <arm_neon.h>
#include <cstring>

#include "eval/nnue/simd/kernels_common.h"

namespace Halvane::Eval::NNUE {

namespace Neon {

inline int32_t sum_lanes(int32x4_t v) {
#if defined(__aarch64__)
    return vaddvq_s32(v);
#else
    const int32x2_t pair = vadd_s32(vget_low_s32(v), vget_high_s32(v));
    return vget_lane_s32(vpadd_s32(pair, pair), 0);
#endif
}

// The nonzero pairs of an input of In activations, in ascending order.
template <IndexType In>
int nonzero_pairs(const int16_t* in, uint16_t* list) {
    int size = 0;
    for (IndexType p = 0; p < In / 2; ++p) {
        list[size] = uint16_t(p);
        size += (in[2 * p] | in[2 * p + 1]) != 0;
    }
    return size;
}

} // namespace Neon

struct NeonKernels {
    static constexpr SimdPath path = SimdPath::Neon;
    static constexpr bool ReadsFileOrder = false;

    static void update_accumulator(const int16_t* base, const int16_t* weights,
                                   const AccumulatorStep* steps, int stepCount) {
        constexpr IndexType Lanes = 8;
        constexpr int TileRegisters = 16;
        constexpr IndexType TileSize = Lanes * TileRegisters;

        for (IndexType tile = 0; tile < HalfDimensions; tile += TileSize) {
            int16x8_t acc[TileRegisters];
            for (int k = 0; k < TileRegisters; ++k) acc[k] = vld1q_s16(base + tile + k * Lanes);

            for (int s = 0; s < stepCount; ++s) {
                const AccumulatorStep& step = steps[s];
                for (int r = 0; r < step.removedCount; ++r) {
                    const int16_t* row = weights + size_t(step.removed[r]) * HalfDimensions + tile;
                    for (int k = 0; k < TileRegisters; ++k)
                        acc[k] = vsubq_s16(acc[k], vld1q_s16(row + k * Lanes));
                }
                for (int a = 0; a < step.addedCount; ++a) {
                    const int16_t* row = weights + size_t(step.added[a]) * HalfDimensions + tile;
                    for (int k = 0; k < TileRegisters; ++k)
                        acc[k] = vaddq_s16(acc[k], vld1q_s16(row + k * Lanes));
                }
                for (int k = 0; k < TileRegisters; ++k)
                    vst1q_s16(step.out + tile + k * Lanes, acc[k]);
            }
        }
    }

    static void transform(const int16_t* us, const int16_t* them, TransformedFeatureType* out) {
        const int16x8_t zero = vdupq_n_s16(0), top = vdupq_n_s16(ActivationMax);
        const int16_t* halves[2] = {us, them};
        for (int h = 0; h < 2; ++h)
            for (IndexType j = 0; j < HalfDimensions; j += 8) {
                const int16x8_t v = vld1q_s16(halves[h] + j);
                vst1q_s16(out + h * HalfDimensions + j, vminq_s16(vmaxq_s16(v, zero), top));
            }
    }

    // Four outputs per register: the products of a pair sit side by side and are added pairwise
    // into the 32-bit sums. Only the nonzero input pairs are multiplied.
    template <IndexType In, IndexType Out>
    static void affine(const int16_t* in, const int16_t* weights, const int32_t* biases,
                       int32_t* out) {
        if constexpr (Out % 4 == 0) {
            constexpr IndexType Registers = Out / 4;
            uint16_t pairs[In / 2];
            const int count = Neon::nonzero_pairs<In>(in, pairs);

            int32x4_t sums[Registers];
            for (IndexType r = 0; r < Registers; ++r) sums[r] = vld1q_s32(biases + 4 * r);
            for (int k = 0; k < count; ++k) {
                const IndexType p = pairs[k];
                int32_t word; // both activations of the pair
                std::memcpy(&word, in + 2 * p, sizeof(word));
                const int16x8_t x = vreinterpretq_s16_s32(vdupq_n_s32(word));
                const int16_t* w = weights + size_t(p) * 2 * Out;
                for (IndexType r = 0; r < Registers; ++r)
                    sums[r] = vpadalq_s16(sums[r], vmulq_s16(x, vld1q_s16(w + 8 * r)));
            }
            for (IndexType r = 0; r < Registers; ++r) vst1q_s32(out + 4 * r, sums[r]);
        } else {
            static_assert(Out == 1, "a single output or whole registers of them");
            int32x4_t s = vdupq_n_s32(0);
            for (IndexType i = 0; i < In; i += 8)
                s = vpadalq_s16(s, vmulq_s16(vld1q_s16(in + i), vld1q_s16(weights + i)));
            out[0] = int32_t(uint32_t(biases[0]) + uint32_t(Neon::sum_lanes(s)));
        }
    }

    template <IndexType N>
    static void clipped_relu(const int32_t* in, TransformedFeatureType* out) {
        static_assert(N % 8 == 0, "whole output registers");
        const int16x8_t zero = vdupq_n_s16(0), top = vdupq_n_s16(ActivationMax);
        for (IndexType i = 0; i < N; i += 8) {
            const int16x4_t a = vqmovn_s32(vshrq_n_s32(vld1q_s32(in + i), WeightScaleBits));
            const int16x4_t b = vqmovn_s32(vshrq_n_s32(vld1q_s32(in + i + 4), WeightScaleBits));
            vst1q_s16(out + i, vminq_s16(vmaxq_s16(vcombine_s16(a, b), zero), top));
        }
    }
};

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_SIMD_KERNELS_NEON_H
