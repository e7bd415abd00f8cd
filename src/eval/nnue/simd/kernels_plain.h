#ifndef HALVANE_EVAL_NNUE_SIMD_KERNELS_PLAIN_H
#define HALVANE_EVAL_NNUE_SIMD_KERNELS_PLAIN_H

// The portable path: plain integer loops, with wrap-around done in unsigned arithmetic.

#include <algorithm>

#include "eval/nnue/simd/kernels_common.h"

// GCC fuses row loops two rows at a time (unroll and jam), after which it no longer vectorises
// their lanes; other compilers do not need telling.
#if defined(__GNUC__) && !defined(__clang__)
#define ORVEK_NO_UNROLL_AND_JAM [[gnu::optimize("no-loop-unroll-and-jam")]]
#else
#define ORVEK_NO_UNROLL_AND_JAM
#endif

namespace Halvane::Eval::NNUE {

struct PlainKernels {
    static constexpr SimdPath path = SimdPath::Plain;

    static void update_accumulator(const int16_t* base, const TransformerRows& rows,
                                   const AccumulatorStep* steps, int stepCount) {
        with_step_shape(steps, stepCount, [&](auto removed, auto added) {
            apply_steps<decltype(removed)::value, decltype(added)::value>(base, rows, steps,
                                                                          stepCount);
        });
    }

    // Works through the accumulator in tiles short enough for the compiler to keep each one in
    // vector registers across all rows. Removed and Added as for with_step_shape.
    template <int Removed, int Added>
    ORVEK_NO_UNROLL_AND_JAM static void apply_steps(const int16_t* base,
                                                    const TransformerRows& rows,
                                                    const AccumulatorStep* steps, int stepCount) {
        constexpr bool Fixed = Removed >= 0 && Added >= 0;
        constexpr IndexType Tile = 64;
        static_assert(HalfDimensions % Tile == 0, "tiles cover the accumulator");
        for (IndexType tile = 0; tile < HalfDimensions; tile += Tile) {
            uint16_t acc[Tile];
            for (IndexType j = 0; j < Tile; ++j) acc[j] = uint16_t(base[tile + j]);

            for (int s = 0; s < (Fixed ? 1 : stepCount); ++s) {
                const AccumulatorStep& step = steps[s];
                for (int r = 0; r < (Fixed ? Removed : step.removedCount); ++r) {
                    const int8_t* row =
                        rows.bytes + size_t(step.removed[r]) * HalfDimensions + tile;
                    for (IndexType j = 0; j < Tile; ++j) acc[j] -= uint16_t(int16_t(row[j]));
                }
                for (int a = 0; a < (Fixed ? Added : step.addedCount); ++a) {
                    const int8_t* row = rows.bytes + size_t(step.added[a]) * HalfDimensions + tile;
                    for (IndexType j = 0; j < Tile; ++j) acc[j] += uint16_t(int16_t(row[j]));
                }
                for (int r = 0; r < (Fixed ? 0 : step.removedRemainderCount); ++r) {
                    const int16_t* row =
                        rows.remainders + size_t(step.removedRemainders[r]) * HalfDimensions + tile;
                    for (IndexType j = 0; j < Tile; ++j) acc[j] -= uint16_t(row[j]);
                }
                for (int a = 0; a < (Fixed ? 0 : step.addedRemainderCount); ++a) {
                    const int16_t* row =
                        rows.remainders + size_t(step.addedRemainders[a]) * HalfDimensions + tile;
                    for (IndexType j = 0; j < Tile; ++j) acc[j] += uint16_t(row[j]);
                }
                for (IndexType j = 0; j < Tile; ++j) step.out[tile + j] = int16_t(acc[j]);
            }
        }
    }

    static void transform(const int16_t* us, const int16_t* them, TransformedFeatureType* out) {
        for (IndexType j = 0; j < HalfDimensions; ++j) {
            out[j] = TransformedFeatureType(std::clamp<int>(us[j], 0, ActivationMax));
            out[HalfDimensions + j] =
                TransformedFeatureType(std::clamp<int>(them[j], 0, ActivationMax));
        }
    }

    template <IndexType In, IndexType Out>
    static void affine(const uint8_t* in, const DenseWeights& layer, int32_t* out) {
        // The products alone cannot overflow (In * 127 * 128 < 2^31); only adding the bias can,
        // and that wraps as in 32-bit registers.
        static_assert(In * 127 * 128 < (1u << 31), "exact 32-bit products");
        for (IndexType o = 0; o < Out; ++o) {
            int32_t sum = 0;
            const int8_t* row = layer.rows + o * In;
            for (IndexType i = 0; i < In; ++i) sum += int32_t(in[i]) * int32_t(row[i]);
            out[o] = int32_t(uint32_t(layer.biases[o]) + uint32_t(sum));
        }
    }

    template <IndexType N>
    static void clipped_relu(const int32_t* in, uint8_t* out) {
        for (IndexType i = 0; i < N; ++i)
            out[i] = uint8_t(std::clamp(in[i] >> WeightScaleBits, 0, ActivationMax));
    }
};

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_SIMD_KERNELS_PLAIN_H
