/*
 * Runs the network on a position and chooses which SIMD kernels do the work. The paths compiled
 * into the build are listed once, and the last of them becomes the active path shared by all
 * threads. An evaluation turns that path into a kernel type, transforms the position's features
 * with the calling thread's refresh cache, then passes them through the dense layers and scales
 * the output down. The network and feature transformer must be loaded before evaluating.
 */
#include "eval/nnue/evaluate_nnue.h"

#include <algorithm>
#include <type_traits>

#include "eval/nnue/network_file.h"

namespace Halvane::Eval::NNUE {

namespace {

// Order matters: the last path pushed becomes the default. With SSE2 and SSSE3 but nothing higher,
// the list is Plain, Sse2, Ssse3 and Ssse3 is active.
std::vector<SimdPath> build_paths() {
    std::vector<SimdPath> paths = {SimdPath::Plain};
#if defined(ORVEK_NNUE_SSE2)
    paths.push_back(SimdPath::Sse2);
#if defined(__SSSE3__)
    paths.push_back(SimdPath::Ssse3);
#endif
#if defined(__AVX2__)
    paths.push_back(SimdPath::Avx2);
#endif
#if defined(ORVEK_NNUE_VNNI)
    paths.push_back(SimdPath::AvxVnni);
#endif
#if defined(ORVEK_NNUE_AVX512)
    paths.push_back(SimdPath::Avx512);
#endif
#endif
#if defined(ORVEK_NNUE_NEON)
    paths.push_back(SimdPath::Neon);
#endif
    return paths;
}

// A function-local static is built on first call, so the initializer of activePath can rely on it.
const std::vector<SimdPath>& paths() {
    static const std::vector<SimdPath> available = build_paths();
    return available;
}

// Not atomic: change it only while no thread is evaluating.
SimdPath activePath = paths().back();

// Each thread evaluates only its own positions.
thread_local RefreshCache refreshCache;

// Kernels with dense_stack run the dense layers in one pass; the others layer by layer.
template <typename Kernels, typename = void>
constexpr bool fuses_dense_layers = false;
// Chosen only when dense_stack can be instantiated with these dimensions; otherwise substitution
// fails quietly and the false above stands.
template <typename Kernels>
constexpr bool fuses_dense_layers<
    Kernels, std::void_t<decltype(&Kernels::template dense_stack<
                                  TransformedDimensions, Hidden1Dimensions, Hidden2Dimensions>)>> =
    true;

template <typename Kernels>
int32_t propagate(const TransformedFeatureType* transformed) {
    if constexpr (fuses_dense_layers<Kernels>) {
        // Layers link backwards from the output, so each hidden layer is two steps before the next
        // one.
        const auto& hidden2 = network->previousLayer.previousLayer;
        const auto& hidden1 = hidden2.previousLayer.previousLayer;
        return Kernels::template dense_stack<TransformedDimensions, Hidden1Dimensions,
                                             Hidden2Dimensions>(
            transformed, hidden1.parameters(), hidden2.parameters(), network->parameters());
    } else {
        alignas(CacheLineSize) char buffer[Network::BufferSize];
        return network->propagate<Kernels>(transformed, buffer)[0];
    }
}

template <typename Kernels>
Value evaluate_with(const Position& pos) {
    alignas(CacheLineSize) TransformedFeatureType transformed[TransformedDimensions];
    feature_transformer->transform<Kernels>(pos, transformed, refreshCache);
    return Value(propagate<Kernels>(transformed) / OutputScale);
}

} // namespace

Value evaluate(const Position& pos) {
    return with_kernels(activePath,
                        [&](auto kernels) { return evaluate_with<decltype(kernels)>(pos); });
}

// The rows of the pieces the last move placed: those of the squares they left were read by the
// siblings of this position already.
void prefetch(const Position& pos) {
    if (useNNUE && feature_transformer) feature_transformer->prefetch_rows_of_last_move(pos, true);
}

std::vector<SimdPath> available_simd_paths() { return paths(); }

// A path missing from this build is refused and the active one stays.
bool use_simd_path(SimdPath path) {
    if (std::find(paths().begin(), paths().end(), path) == paths().end()) return false;
    activePath = path;
    return true;
}

SimdPath active_simd_path() { return activePath; }

const char* simd_path_name(SimdPath path) {
    switch (path) {
    case SimdPath::Plain: return "plain";
    case SimdPath::Sse2: return "SSE2";
    case SimdPath::Ssse3: return "SSSE3";
    case SimdPath::Avx2: return "AVX2";
    case SimdPath::Neon: return "NEON";
    case SimdPath::AvxVnni: return "AVX-VNNI";
    case SimdPath::Avx512: return "AVX-512";
    }
    // Reached only by a value outside the cases above.
    return "?";
}

} // namespace Halvane::Eval::NNUE
