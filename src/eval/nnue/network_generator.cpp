/*
 * Builds a complete network file in memory from a recipe, field by field in the order the loader
 * reads them, and optionally saves it to disk. A single random state runs through all parameters,
 * so moving or resizing one block changes every value drawn after it. A flaw alters one header or
 * hash field, or the end of the file, without touching the random draws. A broken file therefore
 * differs from the sound one of the same recipe in that one place.
 */
#include "eval/nnue/network_generator.h"

#include <fstream>

#include "eval/nnue/nnue_architecture.h"

namespace Halvane::Eval::NNUE::Generator {

namespace {

// A small, fast, well-mixed generator: the same seed gives the same file everywhere.
class SplitMix64 {
public:
    explicit SplitMix64(uint64_t seed) : state(seed) {}

    uint64_t next() {
        // The step is odd and the addition wraps at 64 bits, so the state takes every value once
        // before it repeats; the lines below only scramble a copy.
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // Uniform in [lo, hi].
    int64_t between(int64_t lo, int64_t hi) { return lo + int64_t(next() % uint64_t(hi - lo + 1)); }

private:
    uint64_t state;
};

// Each pair is an inclusive {lowest, highest}. The tables below fill the pairs by position, so
// they must follow the field order; hiddenBias serves both hidden layers.
struct Ranges {
    int64_t transformerBias[2], transformerWeight[2];
    int64_t hiddenBias[2], hidden1Weight[2], hidden2Weight[2];
    int64_t outputBias[2], outputWeight[2];
};

// With at most 30 active features a lane stays between -20 - 30 * 12 = -380 and 60 + 30 * 12 =
// 420, which reaches past both ends of the activation range 0..127.
constexpr Ranges TypicalRanges = {{-20, 60}, {-12, 12},   {-2000, 2000}, {-6, 6},
                                  {-24, 24}, {-500, 500}, {-18, 18}};
// Full-range weights: the accumulators wrap around, the dense sums reach their extremes and most
// activations saturate, while moderate biases keep the value depending on the position.
constexpr Ranges ExtremeRanges = {{-32768, 32767}, {-32768, 32767}, {-20000, 20000}, {-128, 127},
                                  {-128, 127},     {-10000, 10000}, {-128, 127}};

class ByteWriter {
public:
    explicit ByteWriter(std::string& out) : out(out) {}

    template <typename IntType>
    void put(IntType value) {
        write_little_endian(out, value);
    }

    template <typename IntType>
    void put_random(SplitMix64& rng, const int64_t (&range)[2], size_t count) {
        // One draw per value whatever its width; the range must fit IntType, or the cast would
        // change the value.
        for (size_t i = 0; i < count; ++i) put(IntType(rng.between(range[0], range[1])));
    }

private:
    // Borrowed, not owned: network_bytes also appends the architecture text to this string
    // directly.
    std::string& out;
};

// Flipping one bit guarantees a different value: 0x7AF32F16 becomes 0x7AF22F16.
uint32_t corrupt(uint32_t v) { return v ^ 0x00010000; }

} // namespace

std::string network_bytes(const NetworkRecipe& recipe) {
    const Ranges& r = recipe.style == Style::Extreme ? ExtremeRanges : TypicalRanges;
    SplitMix64 rng(recipe.seed);

    std::string bytes;
    // The one byte more leaves room for Flaw::ExtraByte without a reallocation.
    bytes.reserve(FileSizeWithoutArchitecture + recipe.architecture.size() + 1);
    ByteWriter out(bytes);

    out.put<uint32_t>(recipe.flaw == Flaw::WrongVersion ? corrupt(Version) : Version);
    out.put<uint32_t>(recipe.flaw == Flaw::WrongNetworkHash ? corrupt(NetworkHash) : NetworkHash);
    // Only the claimed length is false; the real text still follows.
    out.put<uint32_t>(recipe.flaw == Flaw::OversizedArchitecture
                          ? 0xFFFFFFF0u
                          : uint32_t(recipe.architecture.size()));
    bytes += recipe.architecture;

    out.put<uint32_t>(recipe.flaw == Flaw::WrongTransformerHash ? corrupt(FeatureTransformerHash)
                                                                : FeatureTransformerHash);
    out.put_random<int16_t>(rng, r.transformerBias, HalfDimensions);
    out.put_random<int16_t>(rng, r.transformerWeight, size_t(HalfDimensions) * InputDimensions);

    out.put<uint32_t>(recipe.flaw == Flaw::WrongDenseHash ? corrupt(DenseNetworkHash)
                                                          : DenseNetworkHash);
    // Each dense layer stores its 32-bit biases before its 8-bit weights.
    out.put_random<int32_t>(rng, r.hiddenBias, Hidden1Dimensions);
    out.put_random<int8_t>(rng, r.hidden1Weight, size_t(Hidden1Dimensions) * TransformedDimensions);
    out.put_random<int32_t>(rng, r.hiddenBias, Hidden2Dimensions);
    out.put_random<int8_t>(rng, r.hidden2Weight, size_t(Hidden2Dimensions) * Hidden1Dimensions);
    out.put_random<int32_t>(rng, r.outputBias, 1);
    out.put_random<int8_t>(rng, r.outputWeight, Hidden2Dimensions);

    // Takes away the final output weight, so every check before it still passes and only the last
    // read comes up short.
    if (recipe.flaw == Flaw::Truncated) bytes.pop_back();
    if (recipe.flaw == Flaw::ExtraByte) bytes.push_back('\0');
    return bytes;
}

bool write_network(const std::string& path, const NetworkRecipe& recipe) {
    const std::string bytes = network_bytes(recipe);
    // Binary mode keeps bytes that look like line ends from being translated on some platforms.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    // Flushing here brings write errors into the result; a file that failed to open also ends up
    // as false.
    return bool(file.flush());
}

const char* flaw_name(Flaw flaw) {
    // Without a default case, compilers can warn when a new flaw has no name; the final return
    // serves values outside the enumeration.
    switch (flaw) {
    case Flaw::None: return "none";
    case Flaw::WrongVersion: return "wrong version";
    case Flaw::WrongNetworkHash: return "wrong network hash";
    case Flaw::WrongTransformerHash: return "wrong transformer hash";
    case Flaw::WrongDenseHash: return "wrong dense hash";
    case Flaw::Truncated: return "truncated";
    case Flaw::ExtraByte: return "extra byte";
    case Flaw::OversizedArchitecture: return "oversized architecture";
    }
    return "?";
}

} // namespace Halvane::Eval::NNUE::Generator
