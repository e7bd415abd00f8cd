/*
 * Implements the accumulator update and the forward pass with NEON registers. update_accumulator
 * produces 16-bit lanes, transform clamps them into bytes, and affine and clipped_relu then
 * alternate between 32-bit sums and bytes up the dense layers. The functions keep no state and
 * work only on the caller's arrays, whose lengths must be whole numbers of registers.
 */
#ifndef HALVANE_EVAL_NNUE_SIMD_KERNELS_NEON_H
#define HALVANE_EVAL_NNUE_SIMD_KERNELS_NEON_H

// The ARM path. Activations are at most 127, so they can be multiplied as signed bytes; each
// product fits in 16 bits and the pairwise accumulation into 32 bits is exact.

#include <arm_neon.h>

#include "eval/nnue/simd/kernels_common.h"

namespace Halvane::Eval::NNUE {

namespace Neon {

inline int32_t sum_lanes(int32x4_t v) {
#if defined(__aarch64__)
    return vaddvq_s32(v);
#else
    // Without the across-vector add, the halves are added first and then the remaining pair: {1,
    // 2, 3, 4} gives {4, 6} and then 10.
    const int32x2_t pair = vadd_s32(vget_low_s32(v), vget_high_s32(v));
    return vget_lane_s32(vpadd_s32(pair, pair), 0);
#endif
}

// Adds 16 products to acc, four to each 32-bit lane. Which lane a product lands in does not
// matter, since only the total is used. Over 512 inputs a lane gathers at most 128 * 127 * 128 =
// 2080768 in magnitude, far from overflow.
inline int32x4_t dot16(int32x4_t acc, uint8x16_t x, int8x16_t w) {
    // Reinterprets the bits without converting, so an input above 127 would turn negative.
    const int8x16_t xs = vreinterpretq_s8_u8(x);
    acc = vpadalq_s16(acc, vmull_s8(vget_low_s8(xs), vget_low_s8(w)));
    return vpadalq_s16(acc, vmull_s8(vget_high_s8(xs), vget_high_s8(w)));
}

} // namespace Neon

struct NeonKernels {
    static constexpr SimdPath path = SimdPath::Neon;

    // Works through the lanes in tiles that stay in acc across all steps, so each step continues
    // from the sum of the one before without reloading it. The additions wrap at 16 bits, which
    // makes the order of the rows irrelevant.
    static void update_accumulator(const int16_t* base, const TransformerRows& rows,
                                   const AccumulatorStep* steps, int stepCount) {
        constexpr IndexType Lanes = 8;
        constexpr int TileRegisters = 16;
        // 8 * 16 = 128 lanes, so two tiles cover the 256 lanes; HalfDimensions must remain a
        // multiple of this.
        constexpr IndexType TileSize = Lanes * TileRegisters;

        for (IndexType tile = 0; tile < HalfDimensions; tile += TileSize) {
            int16x8_t acc[TileRegisters];
            for (int k = 0; k < TileRegisters; ++k) acc[k] = vld1q_s16(base + tile + k * Lanes);

            for (int s = 0; s < stepCount; ++s) {
                const AccumulatorStep& step = steps[s];
                for (int r = 0; r < step.removedCount; ++r) {
                    const int8_t* row =
                        rows.bytes + size_t(step.removed[r]) * HalfDimensions + tile;
                    // One load of 16 bytes widens into two registers of eight lanes, hence the
                    // step of two.
                    for (int k = 0; k < TileRegisters; k += 2) {
                        const int8x16_t bytes = vld1q_s8(row + k * Lanes);
                        acc[k] = vsubq_s16(acc[k], vmovl_s8(vget_low_s8(bytes)));
                        acc[k + 1] = vsubq_s16(acc[k + 1], vmovl_s8(vget_high_s8(bytes)));
                    }
                }
                for (int a = 0; a < step.addedCount; ++a) {
                    const int8_t* row = rows.bytes + size_t(step.added[a]) * HalfDimensions + tile;
                    for (int k = 0; k < TileRegisters; k += 2) {
                        const int8x16_t bytes = vld1q_s8(row + k * Lanes);
                        acc[k] = vaddq_s16(acc[k], vmovl_s8(vget_low_s8(bytes)));
                        acc[k + 1] = vaddq_s16(acc[k + 1], vmovl_s8(vget_high_s8(bytes)));
                    }
                }
                // Completes weights that do not fit a signed byte: 200 is kept as the byte -56 and
                // the remainder 256, and taking away both takes away 200.
                for (int r = 0; r < step.removedRemainderCount; ++r) {
                    const int16_t* row =
                        rows.remainders + size_t(step.removedRemainders[r]) * HalfDimensions + tile;
                    for (int k = 0; k < TileRegisters; ++k)
                        acc[k] = vsubq_s16(acc[k], vld1q_s16(row + k * Lanes));
                }
                for (int a = 0; a < step.addedRemainderCount; ++a) {
                    const int16_t* row =
                        rows.remainders + size_t(step.addedRemainders[a]) * HalfDimensions + tile;
                    for (int k = 0; k < TileRegisters; ++k)
                        acc[k] = vaddq_s16(acc[k], vld1q_s16(row + k * Lanes));
                }
                // Every step has its own output, so the running sum is stored here while acc
                // carries on to the next step.
                for (int k = 0; k < TileRegisters; ++k)
                    vst1q_s16(step.out + tile + k * Lanes, acc[k]);
            }
        }
    }

    // Writes the lanes of us to the first 256 bytes and those of them to the second 256, the order
    // in which the dense weights expect them.
    static void transform(const int16_t* us, const int16_t* them, TransformedFeatureType* out) {
        const int16x8_t zero = vdupq_n_s16(0);
        const int16_t* halves[2] = {us, them};
        for (int h = 0; h < 2; ++h)
            for (IndexType j = 0; j < HalfDimensions; j += 16) {
                // The maximum removes negative values and the saturating narrowing caps the rest
                // at 127: -5 gives 0, 90 stays 90, 300 gives 127.
                const int8x8_t a = vqmovn_s16(vmaxq_s16(vld1q_s16(halves[h] + j), zero));
                const int8x8_t b = vqmovn_s16(vmaxq_s16(vld1q_s16(halves[h] + j + 8), zero));
                vst1q_u8(out + h * HalfDimensions + j, vreinterpretq_u8_s8(vcombine_s8(a, b)));
            }
    }

    // Computes one output at a time from its own row of In weights in file order, so the grouped
    // and paired copies are not needed here.
    template <IndexType In, IndexType Out>
    static void affine(const uint8_t* in, const DenseWeights& layer, int32_t* out) {
        static_assert(In % 16 == 0, "whole input registers");
        for (IndexType o = 0; o < Out; ++o) {
            int32x4_t s = vdupq_n_s32(0);
            for (IndexType c = 0; c < In; c += 16)
                s = Neon::dot16(s, vld1q_u8(in + c), vld1q_s8(layer.rows + o * In + c));
            // Added as unsigned, because signed overflow would be undefined while this wraps.
            out[o] = int32_t(uint32_t(layer.biases[o]) + uint32_t(Neon::sum_lanes(s)));
        }
    }

    template <IndexType N>
    static void clipped_relu(const int32_t* in, uint8_t* out) {
        static_assert(N % 8 == 0, "whole output registers");
        const int16x8_t zero = vdupq_n_s16(0);
        for (IndexType i = 0; i < N; i += 8) {
            // The arithmetic shift divides by 64 rounding down, so 5000 gives 78. Narrowing must
            // saturate: 3000000 shifts to 46875, which becomes 32767 and later 127, whereas plain
            // truncation would make it negative and end at 0.
            const int16x4_t a = vqmovn_s32(vshrq_n_s32(vld1q_s32(in + i), WeightScaleBits));
            const int16x4_t b = vqmovn_s32(vshrq_n_s32(vld1q_s32(in + i + 4), WeightScaleBits));
            const int8x8_t packed = vqmovn_s16(vmaxq_s16(vcombine_s16(a, b), zero));
            vst1_u8(out + i, vreinterpret_u8_s8(packed));
        }
    }
};

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_SIMD_KERNELS_NEON_H
