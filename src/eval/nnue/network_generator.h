#ifndef HALVANE_EVAL_NNUE_NETWORK_GENERATOR_H
#define HALVANE_EVAL_NNUE_NETWORK_GENERATOR_H

// Writes network files with deterministic pseudo-random parameters, and broken variants of
// them, for tests and timing. No trained network is part of the engine.

#include <cstdint>
#include <string>

namespace Halvane::Eval::NNUE::Generator {

enum class Flaw {
    None,
    WrongVersion,
    WrongNetworkHash,
    WrongTransformerHash,
    WrongDenseHash,
    Truncated,            // the last byte is missing
    ExtraByte,            // one byte follows the output weights
    OversizedArchitecture // the length field claims more text than the file holds
};

enum class Style {
    Typical, // moderate weights: accumulators and activations spread over their ranges
    Extreme  // full-range weights: accumulators wrap around and activations saturate
};

struct NetworkRecipe {
    uint64_t seed = 1;
    Style style = Style::Typical;
    std::string architecture = "Orvek test network: HalfKP(Friend) 41024 -> 256x2 -> 32 -> 32 -> 1";
    Flaw flaw = Flaw::None;
};

// The complete file contents.
std::string network_bytes(const NetworkRecipe& recipe);

bool write_network(const std::string& path, const NetworkRecipe& recipe);

const char* flaw_name(Flaw flaw);

} // namespace Halvane::Eval::NNUE::Generator

#endif // HALVANE_EVAL_NNUE_NETWORK_GENERATOR_H
