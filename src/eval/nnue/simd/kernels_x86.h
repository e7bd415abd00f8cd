#ifndef HALVANE_EVAL_NNUE_SIMD_KERNELS_X86_H
#define HALVANE_EVAL_NNUE_SIMD_KERNELS_X86_H

// SSE2, SSSE3, AVX2 and AVX-512 paths. Every dense product of an activation (0..127) and a
// weight (-128..127) fits in 16 bits, and so does the sum of two, so the pairwise multiply-adds
// below never saturate and give the exact sums. Longer sums are formed in 16 bits only where a
// layer's own weights keep them inside that range (summable_groups).

#include <immintrin.h>

#include <cstring>

#include "eval/nnue/simd/kernels_common.h"

namespace Halvane::Eval::NNUE {

namespace X86 {

// Loads and stores through unaligned forms: as fast on aligned data, and safe on any layout.
inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store128(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Sums each of four vectors of 32-bit lanes: result lane i = horizontal sum of s[i].
inline __m128i reduce4(__m128i s0, __m128i s1, __m128i s2, __m128i s3) {
    const __m128i a = _mm_add_epi32(_mm_unpacklo_epi32(s0, s1), _mm_unpackhi_epi32(s0, s1));
    const __m128i b = _mm_add_epi32(_mm_unpacklo_epi32(s2, s3), _mm_unpackhi_epi32(s2, s3));
    return _mm_add_epi32(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
}

inline int32_t reduce1(__m128i s) {
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return _mm_cvtsi128_si32(s);
}

// Accumulator registers of an update tile: half the vector registers the target has, so that the
// widened rows and the addresses fit beside them (without AVX-512 there are only 16).
#if defined(__AVX512VL__)
constexpr int UpdateTileRegisters = 16;
#else
constexpr int UpdateTileRegisters = 8;
#endif

// The row arithmetic for any register type: Ops supplies load, store, add and sub of int16 lanes,
// and load_bytes, which widens the bytes of one register into the lanes of two. Removed and Added
// as for with_step_shape.
template <typename Ops, int TileRegisters, int Removed, int Added>
void apply_steps(const int16_t* base, const TransformerRows& rows, const AccumulatorStep* steps,
                 int stepCount) {
    constexpr bool Fixed = Removed >= 0 && Added >= 0;
    using Vec = typename Ops::Vec;
    constexpr IndexType Lanes = sizeof(Vec) / sizeof(int16_t);
    constexpr IndexType TileSize = Lanes * TileRegisters;
    static_assert(HalfDimensions % TileSize == 0 && TileRegisters % 2 == 0,
                  "tiles cover the accumulator in pairs of registers");

    for (IndexType tile = 0; tile < HalfDimensions; tile += TileSize) {
        Vec acc[TileRegisters];
        for (int k = 0; k < TileRegisters; ++k) acc[k] = Ops::load(base + tile + k * Lanes);

        // Each applies op (add or sub) with the listed byte rows or remainder rows.
        auto byte_rows = [&](const IndexType* features, int count, auto op) {
            for (int i = 0; i < count; ++i) {
                const int8_t* row = rows.bytes + size_t(features[i]) * HalfDimensions + tile;
                for (int k = 0; k < TileRegisters; k += 2) {
                    Vec lo, hi;
                    Ops::load_bytes(row + k * Lanes, lo, hi);
                    acc[k] = op(acc[k], lo);
                    acc[k + 1] = op(acc[k + 1], hi);
                }
            }
        };
        auto remainder_rows = [&](const IndexType* slots, int count, auto op) {
            for (int i = 0; i < count; ++i) {
                const int16_t* row = rows.remainders + size_t(slots[i]) * HalfDimensions + tile;
                for (int k = 0; k < TileRegisters; ++k)
                    acc[k] = op(acc[k], Ops::load(row + k * Lanes));
            }
        };
        const auto add = [](Vec a, Vec b) { return Ops::add(a, b); };
        const auto sub = [](Vec a, Vec b) { return Ops::sub(a, b); };
        for (int s = 0; s < (Fixed ? 1 : stepCount); ++s) {
            const AccumulatorStep& step = steps[s];
            byte_rows(step.removed, Fixed ? Removed : step.removedCount, sub);
            byte_rows(step.added, Fixed ? Added : step.addedCount, add);
            if constexpr (!Fixed) {
                remainder_rows(step.removedRemainders, step.removedRemainderCount, sub);
                remainder_rows(step.addedRemainders, step.addedRemainderCount, add);
            }
            for (int k = 0; k < TileRegisters; ++k) Ops::store(step.out + tile + k * Lanes, acc[k]);
        }
    }
}

template <typename Ops, int TileRegisters>
void update_accumulator(const int16_t* base, const TransformerRows& rows,
                        const AccumulatorStep* steps, int stepCount) {
    with_step_shape(steps, stepCount, [&](auto removed, auto added) {
        apply_steps<Ops, TileRegisters, decltype(removed)::value, decltype(added)::value>(
            base, rows, steps, stepCount);
    });
}

struct Ops128 {
    using Vec = __m128i;
    static Vec load(const int16_t* p) { return load128(p); }
    // Each byte paired with a byte of its sign.
    static void load_bytes(const int8_t* p, Vec& lo, Vec& hi) {
        const __m128i x = load128(p);
        const __m128i sign = _mm_cmpgt_epi8(_mm_setzero_si128(), x);
        lo = _mm_unpacklo_epi8(x, sign);
        hi = _mm_unpackhi_epi8(x, sign);
    }
    static void store(int16_t* p, Vec v) { store128(p, v); }
    static Vec add(Vec a, Vec b) { return _mm_add_epi16(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
};

// Four outputs at a time share each load of the input; Dot gives 32-bit partial sums.
template <typename Dot, IndexType In, IndexType Out>
void affine128(const uint8_t* in, const int8_t* weights, const int32_t* biases, int32_t* out) {
    static_assert(In % 16 == 0, "whole input registers");
    constexpr IndexType Chunks = In / 16;

    if constexpr (Out % 4 == 0) {
        for (IndexType o = 0; o < Out; o += 4) {
            __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
            const int8_t* w = weights + o * In;
            for (IndexType c = 0; c < Chunks; ++c) {
                const __m128i x = load128(in + 16 * c);
                s0 = _mm_add_epi32(s0, Dot::dot(x, load128(w + 0 * In + 16 * c)));
                s1 = _mm_add_epi32(s1, Dot::dot(x, load128(w + 1 * In + 16 * c)));
                s2 = _mm_add_epi32(s2, Dot::dot(x, load128(w + 2 * In + 16 * c)));
                s3 = _mm_add_epi32(s3, Dot::dot(x, load128(w + 3 * In + 16 * c)));
            }
            store128(out + o, _mm_add_epi32(reduce4(s0, s1, s2, s3), load128(biases + o)));
        }
    } else {
        for (IndexType o = 0; o < Out; ++o) {
            __m128i s = _mm_setzero_si128();
            for (IndexType c = 0; c < Chunks; ++c)
                s = _mm_add_epi32(
                    s, Dot::dot(load128(in + 16 * c), load128(weights + o * In + 16 * c)));
            out[o] = int32_t(uint32_t(biases[o]) + uint32_t(reduce1(s)));
        }
    }
}

struct DotSse2 {
    static __m128i dot(__m128i x, __m128i w) {
        const __m128i zero = _mm_setzero_si128();
        // Unsigned activations widen with zeros, signed weights with their sign.
        const __m128i xlo = _mm_unpacklo_epi8(x, zero), xhi = _mm_unpackhi_epi8(x, zero);
        const __m128i wlo = _mm_srai_epi16(_mm_unpacklo_epi8(w, w), 8);
        const __m128i whi = _mm_srai_epi16(_mm_unpackhi_epi8(w, w), 8);
        return _mm_add_epi32(_mm_madd_epi16(xlo, wlo), _mm_madd_epi16(xhi, whi));
    }
};

// Offsets of the set bits of every byte value, for listing nonzero groups without branches.
struct SetBitOffsets {
    alignas(16) uint16_t of[256][8];
};

constexpr SetBitOffsets make_set_bit_offsets() {
    SetBitOffsets t{};
    for (int mask = 0; mask < 256; ++mask) {
        int n = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (mask & (1 << bit)) t.of[mask][n++] = uint16_t(bit);
    }
    return t;
}

inline constexpr SetBitOffsets BitOffsets = make_set_bit_offsets();

// Lists the groups of four inputs that are not all zero; returns how many. The list needs room
// for ListSlack entries past the last group.
constexpr int ListSlack = 16;

template <typename Ops, IndexType In>
int list_nonzero_groups(const uint8_t* in, uint16_t* list) {
    static_assert(In % 32 == 0, "whole 32-byte chunks of eight groups");
    int count = 0;
    for (IndexType c = 0; c < In; c += 32) {
        const unsigned nonzero = ~Ops::zero_groups_mask8(in + c) & 0xFF;
        const __m128i offsets = load128(BitOffsets.of[nonzero]);
        store128(list + count, _mm_add_epi16(offsets, _mm_set1_epi16(int16_t(c / 4))));
        count += __builtin_popcount(nonzero);
    }
    return count;
}

// A dense layer over grouped weights (grouped_weight_index): each group of four inputs that is
// not all zero is broadcast and multiplied with the weights of that group for every output, so
// each output's sum builds up in its own lane and the weights are read once, in order. Groups of
// four zero inputs, a good part of the clamped activations, are skipped. Sets accumulators run
// side by side, for instructions whose latency is longer than their issue rate. With Summed > 1
// the 16-bit products of that many groups are added before they are widened, which the layer
// allows only when its weights keep those sums inside 16 bits (summable_groups). The sums, biases
// included, are left in registers for the caller.
template <typename Ops, int Sets, IndexType In, IndexType Out, int Summed = 1>
[[gnu::always_inline]] inline void group_sums(const uint8_t* in, const int8_t* grouped,
                                              const int32_t* biases, typename Ops::Vec* sums) {
    using Vec = typename Ops::Vec;
    constexpr IndexType OutputsPerVec = sizeof(Vec) / sizeof(int32_t);
    constexpr int Regs = int(Out / OutputsPerVec);
    static_assert(Out % OutputsPerVec == 0, "whole output registers");

    Vec acc[Sets][Regs];
    for (auto& set : acc)
        for (Vec& a : set) a = Ops::zero();
    auto weights_of = [&](size_t g) { return grouped + g * 4 * Out; };
    auto add_group = [&](int set, size_t g) {
        const Vec x = Ops::broadcast4(in + 4 * g);
        for (int r = 0; r < Regs; ++r)
            acc[set][r] = Ops::add_dot(acc[set][r], x, Ops::load(weights_of(g) + r * sizeof(Vec)));
    };
    auto add_summed_groups = [&](int set, const uint16_t* g) {
        if constexpr (Summed > 1) {
            Vec x[Summed];
            for (int j = 0; j < Summed; ++j) x[j] = Ops::broadcast4(in + 4 * size_t(g[j]));
            for (int r = 0; r < Regs; ++r) {
                Vec sum = Ops::products(x[0], Ops::load(weights_of(g[0]) + r * sizeof(Vec)));
                for (int j = 1; j < Summed; ++j)
                    sum = Ops::add16(
                        sum, Ops::products(x[j], Ops::load(weights_of(g[j]) + r * sizeof(Vec))));
                acc[set][r] = Ops::add_widened(acc[set][r], sum);
            }
        } else {
            add_group(set, g[0]);
        }
    };

    uint16_t groups[In / 4 + ListSlack];
    int count;
    if constexpr (In <= 64) {
        // Too few groups to gain from listing them.
        for (IndexType g = 0; g < In / 4; ++g) groups[g] = uint16_t(g);
        count = int(In / 4);
    } else {
        count = Ops::template list_nonzero<In>(in, groups);
    }
    int k = 0;
    for (; k + Sets * Summed <= count; k += Sets * Summed)
        for (int set = 0; set < Sets; ++set) add_summed_groups(set, groups + k + set * Summed);
    for (; k + Summed <= count; k += Summed) add_summed_groups(0, groups + k);
    for (; k < count; ++k) add_group(0, groups[k]);

    for (int r = 0; r < Regs; ++r) {
        Vec sum = Ops::load(biases + r * OutputsPerVec);
        for (int set = 0; set < Sets; ++set) sum = Ops::add32(sum, acc[set][r]);
        sums[r] = sum;
    }
}

template <typename Ops, int Sets, IndexType In, IndexType Out, int Summed = 1>
void affine_by_groups(const uint8_t* in, const int8_t* grouped, const int32_t* biases,
                      int32_t* out) {
    using Vec = typename Ops::Vec;
    constexpr IndexType OutputsPerVec = sizeof(Vec) / sizeof(int32_t);
    Vec sums[Out / OutputsPerVec];
    group_sums<Ops, Sets, In, Out, Summed>(in, grouped, biases, sums);
    for (IndexType r = 0; r < Out / OutputsPerVec; ++r)
        Ops::store(out + r * OutputsPerVec, sums[r]);
}

// The grouped kernel with as many groups summed in 16 bits as the layer allows.
template <typename Ops, int Sets, IndexType In, IndexType Out>
void affine_by_summed_groups(const uint8_t* in, const DenseWeights& layer, int32_t* out) {
    switch (layer.summableGroups) {
    case 4: return affine_by_groups<Ops, Sets, In, Out, 4>(in, layer.grouped, layer.biases, out);
    case 2: return affine_by_groups<Ops, Sets, In, Out, 2>(in, layer.grouped, layer.biases, out);
    default: return affine_by_groups<Ops, Sets, In, Out, 1>(in, layer.grouped, layer.biases, out);
    }
}

// Widens the inputs to 16 bits and lists the pairs of them that are not both zero; returns how
// many. The list needs room for eight entries past the last pair.
template <IndexType In>
int widen_and_list_pairs(const uint8_t* in, int16_t* wide, uint16_t* list) {
    static_assert(In % 16 == 0, "whole 16-byte chunks of eight pairs");
    const __m128i zero = _mm_setzero_si128();
    int count = 0;
    for (IndexType c = 0; c < In; c += 16) {
        const __m128i x = load128(in + c);
        const __m128i lo = _mm_unpacklo_epi8(x, zero), hi = _mm_unpackhi_epi8(x, zero);
        store128(wide + c, lo);
        store128(wide + c + 8, hi);
        const unsigned zeroPairs =
            unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(lo, zero)))) |
            unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(hi, zero)))) << 4;
        const unsigned nonzero = ~zeroPairs & 0xFF;
        const __m128i offsets = load128(BitOffsets.of[nonzero]);
        store128(list + count, _mm_add_epi16(offsets, _mm_set1_epi16(int16_t(c / 2))));
        count += __builtin_popcount(nonzero);
    }
    return count;
}

// A dense layer over paired weights (paired_weight_index): each pair of inputs that is not both
// zero is broadcast as two 16-bit values and multiply-added with that pair's weights for every
// output. Without an unsigned-by-signed byte product this is the shortest exact form, and pairs
// are skipped about twice as often as groups of four.
template <typename Ops, IndexType In, IndexType Out>
void affine_by_pairs(const uint8_t* in, const int16_t* paired, const int32_t* biases,
                     int32_t* out) {
    using Vec = typename Ops::Vec;
    constexpr IndexType OutputsPerVec = sizeof(Vec) / sizeof(int32_t);
    constexpr int Regs = int(Out / OutputsPerVec);
    static_assert(Out % OutputsPerVec == 0, "whole output registers");

    alignas(CacheLineSize) int16_t wide[In];
    uint16_t pairs[In / 2 + 8];
    const int count = widen_and_list_pairs<In>(in, wide, pairs);

    Vec acc[Regs];
    for (int r = 0; r < Regs; ++r) acc[r] = Ops::load(biases + r * OutputsPerVec);
    for (int k = 0; k < count; ++k) {
        const size_t p = pairs[k];
        const Vec x = Ops::broadcast4(wide + 2 * p);
        const int16_t* w = paired + size_t(p) * 2 * Out;
        for (int r = 0; r < Regs; ++r)
            acc[r] = Ops::add32(acc[r], Ops::madd16(x, Ops::load(w + r * 2 * OutputsPerVec)));
    }
    for (int r = 0; r < Regs; ++r) Ops::store(out + r * OutputsPerVec, acc[r]);
}

// 128-bit registers for the dense kernels over pairs and groups.
struct Wide128 {
    using Vec = __m128i;
    static Vec zero() { return _mm_setzero_si128(); }
    static Vec load(const void* p) { return load128(p); }
    static void store(int32_t* p, Vec v) { store128(p, v); }
    static Vec add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }
    static Vec broadcast4(const void* p) {
        int32_t v;
        std::memcpy(&v, p, sizeof(v));
        return _mm_set1_epi32(v);
    }
    static Vec madd16(Vec x, Vec w) { return _mm_madd_epi16(x, w); }
};

} // namespace X86

struct Sse2Kernels {
    static constexpr SimdPath path = SimdPath::Sse2;

    static void update_accumulator(const int16_t* base, const TransformerRows& rows,
                                   const AccumulatorStep* steps, int stepCount) {
        X86::update_accumulator<X86::Ops128, X86::UpdateTileRegisters>(base, rows, steps,
                                                                       stepCount);
    }

    static void transform(const int16_t* us, const int16_t* them, TransformedFeatureType* out) {
        const __m128i zero = _mm_setzero_si128();
        const int16_t* halves[2] = {us, them};
        for (int h = 0; h < 2; ++h)
            for (IndexType j = 0; j < HalfDimensions; j += 16) {
                const __m128i a = _mm_max_epi16(X86::load128(halves[h] + j), zero);
                const __m128i b = _mm_max_epi16(X86::load128(halves[h] + j + 8), zero);
                X86::store128(out + h * HalfDimensions + j, _mm_packs_epi16(a, b));
            }
    }

    template <IndexType In, IndexType Out>
    static void affine(const uint8_t* in, const DenseWeights& layer, int32_t* out) {
        if constexpr (In % 16 == 0 && Out % 4 == 0)
            X86::affine_by_pairs<X86::Wide128, In, Out>(in, layer.paired, layer.biases, out);
        else
            X86::affine128<X86::DotSse2, In, Out>(in, layer.rows, layer.biases, out);
    }

    template <IndexType N>
    static void clipped_relu(const int32_t* in, uint8_t* out) {
        static_assert(N % 16 == 0, "whole output registers");
        const __m128i zero = _mm_setzero_si128();
        for (IndexType i = 0; i < N; i += 16) {
            const __m128i a = _mm_srai_epi32(X86::load128(in + i), WeightScaleBits);
            const __m128i b = _mm_srai_epi32(X86::load128(in + i + 4), WeightScaleBits);
            const __m128i c = _mm_srai_epi32(X86::load128(in + i + 8), WeightScaleBits);
            const __m128i d = _mm_srai_epi32(X86::load128(in + i + 12), WeightScaleBits);
            // Saturating packs keep the order of the clamp: negatives end at 0, large at 127.
            const __m128i ab = _mm_max_epi16(_mm_packs_epi32(a, b), zero);
            const __m128i cd = _mm_max_epi16(_mm_packs_epi32(c, d), zero);
            X86::store128(out + i, _mm_packs_epi16(ab, cd));
        }
    }
};

#if defined(__SSSE3__)
namespace X86 {
struct DotSsse3 {
    static __m128i dot(__m128i x, __m128i w) {
        return _mm_madd_epi16(_mm_maddubs_epi16(x, w), _mm_set1_epi16(1));
    }
};

// 128-bit registers for the grouped dense kernel.
struct Grouped128 : Wide128 {
    static Vec add_dot(Vec acc, Vec x, Vec w) { return _mm_add_epi32(acc, DotSsse3::dot(x, w)); }
    static Vec products(Vec x, Vec w) { return _mm_maddubs_epi16(x, w); }
    static Vec add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
    static Vec add_widened(Vec acc, Vec p) {
        return _mm_add_epi32(acc, _mm_madd_epi16(p, _mm_set1_epi16(1)));
    }
    template <IndexType In>
    static int list_nonzero(const uint8_t* in, uint16_t* list) {
        return list_nonzero_groups<Grouped128, In>(in, list);
    }
    static unsigned zero_groups_mask8(const uint8_t* p) {
        const __m128i zero = _mm_setzero_si128();
        const unsigned lo =
            unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(load128(p), zero))));
        const unsigned hi =
            unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(load128(p + 16), zero))));
        return lo | hi << 4;
    }
};
} // namespace X86

struct Ssse3Kernels : Sse2Kernels {
    static constexpr SimdPath path = SimdPath::Ssse3;

    template <IndexType In, IndexType Out>
    static void affine(const uint8_t* in, const DenseWeights& layer, int32_t* out) {
        if constexpr (In % 32 == 0 && Out % 4 == 0)
            X86::affine_by_summed_groups<X86::Grouped128, 1, In, Out>(in, layer, out);
        else
            X86::affine128<X86::DotSsse3, In, Out>(in, layer.rows, layer.biases, out);
    }
};
#endif

#if defined(__AVX2__)
namespace X86 {

inline __m256i load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void store256(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

inline __m128i fold256(__m256i v) {
    return _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

inline __m256i dot256(__m256i x, __m256i w) {
    return _mm256_madd_epi16(_mm256_maddubs_epi16(x, w), _mm256_set1_epi16(1));
}

// Scales 32 sums down to activations: clamp(sum >> 6, 0, 127), in output order. The packs
// saturate, which keeps the order of the clamp, and work per 128-bit lane; the permute puts the
// quarters back in order.
inline __m256i clamp32(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i order = _mm256_set_epi32(7, 3, 6, 2, 5, 1, 4, 0);
    a = _mm256_srai_epi32(a, WeightScaleBits);
    b = _mm256_srai_epi32(b, WeightScaleBits);
    c = _mm256_srai_epi32(c, WeightScaleBits);
    d = _mm256_srai_epi32(d, WeightScaleBits);
    const __m256i packed = _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    return _mm256_permutevar8x32_epi32(_mm256_max_epi8(packed, _mm256_setzero_si256()), order);
}

// One output over whole rows of weights (file order).
template <IndexType In>
int32_t row_sum(const uint8_t* in, const int8_t* row, int32_t bias) {
    static_assert(In % 32 == 0, "whole input registers");
    __m256i s = _mm256_setzero_si256();
    for (IndexType c = 0; c < In; c += 32)
        s = _mm256_add_epi32(s, dot256(load256(in + c), load256(row + c)));
    return int32_t(uint32_t(bias) + uint32_t(reduce1(fold256(s))));
}

struct Ops256 {
    using Vec = __m256i;
    static Vec load(const int16_t* p) { return load256(p); }
    static void load_bytes(const int8_t* p, Vec& lo, Vec& hi) {
        lo = _mm256_cvtepi8_epi16(load128(p));
        hi = _mm256_cvtepi8_epi16(load128(p + 16));
    }
    static void store(int16_t* p, Vec v) { store256(p, v); }
    static Vec add(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
};

// 256-bit registers for the dense kernels over groups.
struct Wide256 {
    using Vec = __m256i;
    static Vec zero() { return _mm256_setzero_si256(); }
    static Vec load(const void* p) { return load256(p); }
    static void store(int32_t* p, Vec v) { store256(p, v); }
    static Vec add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
    static Vec broadcast4(const void* p) {
        int32_t v;
        std::memcpy(&v, p, sizeof(v));
        return _mm256_set1_epi32(v);
    }
};

// 256-bit registers for the grouped dense kernel.
struct Grouped256 : Wide256 {
    static Vec add_dot(Vec acc, Vec x, Vec w) { return _mm256_add_epi32(acc, dot256(x, w)); }
    static Vec products(Vec x, Vec w) { return _mm256_maddubs_epi16(x, w); }
    static Vec add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
    static Vec add_widened(Vec acc, Vec p) {
        return _mm256_add_epi32(acc, _mm256_madd_epi16(p, _mm256_set1_epi16(1)));
    }
    template <IndexType In>
    static int list_nonzero(const uint8_t* in, uint16_t* list) {
        return list_nonzero_groups<Grouped256, In>(in, list);
    }
    static unsigned zero_groups_mask8(const uint8_t* p) {
        const __m256i zeroGroups = _mm256_cmpeq_epi32(load256(p), _mm256_setzero_si256());
        return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(zeroGroups)));
    }
    template <int Regs>
    static void clamp_to_bytes(const Vec* sums, uint8_t* out) {
        static_assert(Regs % 4 == 0, "whole groups of 32 outputs");
        for (int r = 0; r < Regs; r += 4)
            store256(out + 8 * r, clamp32(sums[r], sums[r + 1], sums[r + 2], sums[r + 3]));
    }
};

// The dense layers after the transformer in one pass: each layer's sums stay in registers
// through their clamp, and only the activations between layers go through memory, where the
// broadcasts of the next layer read them. Sums supplies the register type (Ops) and the kernel
// of the hidden layers.
template <typename Sums, IndexType In, IndexType Hidden1, IndexType Hidden2>
int32_t dense_stack(const uint8_t* in, const DenseWeights& hidden1, const DenseWeights& hidden2,
                    const DenseWeights& output) {
    using Ops = typename Sums::Ops;
    using Vec = typename Ops::Vec;
    constexpr IndexType OutputsPerVec = sizeof(Vec) / sizeof(int32_t);
    static_assert(Hidden1 % OutputsPerVec == 0 && Hidden2 % OutputsPerVec == 0,
                  "whole output registers");

    alignas(32) uint8_t first[Hidden1];
    alignas(32) uint8_t second[Hidden2];
    Vec sums1[Hidden1 / OutputsPerVec];
    Sums::template of<In, Hidden1>(in, hidden1, sums1);
    Ops::template clamp_to_bytes<int(Hidden1 / OutputsPerVec)>(sums1, first);
    Vec sums2[Hidden2 / OutputsPerVec];
    Sums::template of<Hidden1, Hidden2>(first, hidden2, sums2);
    Ops::template clamp_to_bytes<int(Hidden2 / OutputsPerVec)>(sums2, second);
    return row_sum<Hidden2>(second, output.rows, output.biases[0]);
}

} // namespace X86

struct Avx2Kernels {
    static constexpr SimdPath path = SimdPath::Avx2;

    static void update_accumulator(const int16_t* base, const TransformerRows& rows,
                                   const AccumulatorStep* steps, int stepCount) {
        X86::update_accumulator<X86::Ops256, X86::UpdateTileRegisters>(base, rows, steps,
                                                                       stepCount);
    }

    static void transform(const int16_t* us, const int16_t* them, TransformedFeatureType* out) {
        const __m256i zero = _mm256_setzero_si256();
        const int16_t* halves[2] = {us, them};
        for (int h = 0; h < 2; ++h)
            for (IndexType j = 0; j < HalfDimensions; j += 32) {
                const __m256i a = _mm256_max_epi16(X86::load256(halves[h] + j), zero);
                const __m256i b = _mm256_max_epi16(X86::load256(halves[h] + j + 16), zero);
                // The pack works per 128-bit lane; the permute puts the quarters back in order.
                const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8);
                X86::store256(out + h * HalfDimensions + j, packed);
            }
    }

    template <IndexType In, IndexType Out>
    static void affine(const uint8_t* in, const DenseWeights& layer, int32_t* out) {
        if constexpr (In % 32 != 0) {
            Ssse3Kernels::affine<In, Out>(in, layer, out);
        } else if constexpr (Out % 8 == 0) {
            X86::affine_by_summed_groups<X86::Grouped256, 1, In, Out>(in, layer, out);
        } else {
            for (IndexType o = 0; o < Out; ++o)
                out[o] = X86::row_sum<In>(in, layer.rows + o * In, layer.biases[o]);
        }
    }

    template <IndexType N>
    static void clipped_relu(const int32_t* in, uint8_t* out) {
        static_assert(N % 32 == 0, "whole output registers");
        for (IndexType i = 0; i < N; i += 32)
            X86::store256(out + i,
                          X86::clamp32(X86::load256(in + i), X86::load256(in + i + 8),
                                       X86::load256(in + i + 16), X86::load256(in + i + 24)));
    }
};
#endif

// The AVX2 path with the dot-product instruction: four products and the running sum in one step,
// exact since the products of a layer cannot reach 2^31 before the bias is added.
#if defined(__AVX2__) &&                                                                           \
    (defined(__AVXVNNI__) || (defined(__AVX512VNNI__) && defined(__AVX512VL__)))
#define ORVEK_NNUE_VNNI
namespace X86 {
struct Grouped256Vnni : Grouped256 {
    static Vec add_dot(Vec acc, Vec x, Vec w) {
#if defined(__AVX512VNNI__) && defined(__AVX512VL__)
        return _mm256_dpbusd_epi32(acc, x, w);
#else
        return _mm256_dpbusd_avx_epi32(acc, x, w);
#endif
    }
};

template <typename Grouped, int Sets>
struct GroupSums {
    using Ops = Grouped;
    template <IndexType In, IndexType Out>
    static void of(const uint8_t* in, const DenseWeights& layer, typename Ops::Vec* sums) {
        group_sums<Ops, Sets, In, Out>(in, layer.grouped, layer.biases, sums);
    }
};
} // namespace X86

struct AvxVnniKernels : Avx2Kernels {
    static constexpr SimdPath path = SimdPath::AvxVnni;

    template <IndexType In, IndexType Out>
    static void affine(const uint8_t* in, const DenseWeights& layer, int32_t* out) {
        if constexpr (In % 32 == 0 && Out % 8 == 0)
            X86::affine_by_groups<X86::Grouped256Vnni, 2, In, Out>(in, layer.grouped, layer.biases,
                                                                   out);
        else
            Avx2Kernels::affine<In, Out>(in, layer, out);
    }

    template <IndexType In, IndexType Hidden1, IndexType Hidden2>
    static int32_t dense_stack(const uint8_t* in, const DenseWeights& hidden1,
                               const DenseWeights& hidden2, const DenseWeights& output) {
        return X86::dense_stack<X86::GroupSums<X86::Grouped256Vnni, 2>, In, Hidden1, Hidden2>(
            in, hidden1, hidden2, output);
    }
};
#endif

// Twice the width again: a weight row is eight registers, a group's weights for 32 outputs two.
#if defined(ORVEK_NNUE_VNNI) && defined(__AVX512BW__) && defined(__AVX512VNNI__)
#define ORVEK_NNUE_AVX512
namespace X86 {
struct Ops512 {
    using Vec = __m512i;
    static Vec load(const int16_t* p) { return _mm512_loadu_si512(p); }
    static void load_bytes(const int8_t* p, Vec& lo, Vec& hi) {
        lo = _mm512_cvtepi8_epi16(load256(p));
        hi = _mm512_cvtepi8_epi16(load256(p + 32));
    }
    static void store(int16_t* p, Vec v) { _mm512_storeu_si512(p, v); }
    static Vec add(Vec a, Vec b) { return _mm512_add_epi16(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm512_sub_epi16(a, b); }
};

struct Grouped512Vnni {
    using Vec = __m512i;
    static Vec zero() { return _mm512_setzero_si512(); }
    static Vec load(const void* p) { return _mm512_loadu_si512(p); }
    static void store(int32_t* p, Vec v) { _mm512_storeu_si512(p, v); }
    static Vec add32(Vec a, Vec b) { return _mm512_add_epi32(a, b); }
    static Vec broadcast4(const void* p) {
        int32_t v;
        std::memcpy(&v, p, sizeof(v));
        return _mm512_set1_epi32(v);
    }
    static Vec add_dot(Vec acc, Vec x, Vec w) { return _mm512_dpbusd_epi32(acc, x, w); }
    // Sixteen groups at a time: a mask of those not all zero packs their numbers together.
    template <IndexType In>
    static int list_nonzero(const uint8_t* in, uint16_t* list) {
        static_assert(In % 64 == 0, "whole 64-byte chunks of sixteen groups");
        const __m512i firstSixteen =
            _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        int count = 0;
        for (IndexType c = 0; c < In; c += 64) {
            const __m512i x = _mm512_loadu_si512(in + c);
            const __mmask16 nonzero = _mm512_test_epi32_mask(x, x);
            const __m512i groups = _mm512_add_epi32(firstSixteen, _mm512_set1_epi32(int(c / 4)));
            const __m256i listed =
                _mm512_maskz_cvtepi32_epi16(0xFFFF, _mm512_maskz_compress_epi32(nonzero, groups));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(list + count), listed);
            count += __builtin_popcount(nonzero);
        }
        return count;
    }
    // The saturating narrowing keeps the order of the clamp: large sums end at 127. The
    // masked forms, all lanes set, keep the compiler from warning about unset sources.
    template <int Regs>
    static void clamp_to_bytes(const Vec* sums, uint8_t* out) {
        for (int r = 0; r < Regs; ++r) {
            const __m512i scaled = _mm512_maskz_srai_epi32(0xFFFF, sums[r], WeightScaleBits);
            const __m128i narrowed = _mm512_maskz_cvtsepi32_epi8(0xFFFF, scaled);
            store128(out + 16 * r, _mm_max_epi8(narrowed, _mm_setzero_si128()));
        }
    }
};
} // namespace X86

struct Avx512Kernels : AvxVnniKernels {
    static constexpr SimdPath path = SimdPath::Avx512;

    static void update_accumulator(const int16_t* base, const TransformerRows& rows,
                                   const AccumulatorStep* steps, int stepCount) {
        X86::update_accumulator<X86::Ops512, 8>(base, rows, steps, stepCount);
    }

    static void transform(const int16_t* us, const int16_t* them, TransformedFeatureType* out) {
        // The signed saturation of the pack clamps at 127, the byte maximum at 0. The pack works
        // per 128-bit lane; the permute puts the eighths back in order.
        const __m512i zero = _mm512_setzero_si512();
        const __m512i order = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
        const int16_t* halves[2] = {us, them};
        for (int h = 0; h < 2; ++h)
            for (IndexType j = 0; j < HalfDimensions; j += 64) {
                const __m512i packed = _mm512_packs_epi16(_mm512_loadu_si512(halves[h] + j),
                                                          _mm512_loadu_si512(halves[h] + j + 32));
                _mm512_storeu_si512(
                    out + h * HalfDimensions + j,
                    _mm512_maskz_permutexvar_epi64(0xFF, order, _mm512_max_epi8(packed, zero)));
            }
    }

    template <IndexType In, IndexType Out>
    static void affine(const uint8_t* in, const DenseWeights& layer, int32_t* out) {
        if constexpr (In % 32 == 0 && Out % 16 == 0)
            X86::affine_by_groups<X86::Grouped512Vnni, 4, In, Out>(in, layer.grouped, layer.biases,
                                                                   out);
        else
            AvxVnniKernels::affine<In, Out>(in, layer, out);
    }

    template <IndexType In, IndexType Hidden1, IndexType Hidden2>
    static int32_t dense_stack(const uint8_t* in, const DenseWeights& hidden1,
                               const DenseWeights& hidden2, const DenseWeights& output) {
        return X86::dense_stack<X86::GroupSums<X86::Grouped512Vnni, 4>, In, Hidden1, Hidden2>(
            in, hidden1, hidden2, output);
    }
};
#endif

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_SIMD_KERNELS_X86_H
