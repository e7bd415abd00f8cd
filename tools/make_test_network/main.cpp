// Writes a network file with deterministic pseudo-random parameters, or a broken variant of one.
//
//   make_test_network <file> [seed] [typical|extreme] [flaw]
//
// Flaws: none, version, network-hash, transformer-hash, dense-hash, truncated, extra-byte,
// oversized-architecture. Such a file exercises the engine; it does not play well.

#include <cstdlib>
#include <iostream>
#include <string>

#include "eval/nnue/network_generator.h"
#include "tools/common/flags.h"

using namespace Halvane::Eval::NNUE;

namespace {

// The word must match a table entry exactly, case included. The output is written only on a match,
// so an unknown word returns false and leaves the caller's flaw as it was.
bool parse_flaw(const std::string& text, Generator::Flaw* flaw) {
    const std::pair<const char*, Generator::Flaw> names[] = {
        {"none", Generator::Flaw::None},
        {"version", Generator::Flaw::WrongVersion},
        {"network-hash", Generator::Flaw::WrongNetworkHash},
        {"transformer-hash", Generator::Flaw::WrongTransformerHash},
        {"dense-hash", Generator::Flaw::WrongDenseHash},
        {"truncated", Generator::Flaw::Truncated},
        {"extra-byte", Generator::Flaw::ExtraByte},
        {"oversized-architecture", Generator::Flaw::OversizedArchitecture}};
    for (const auto& [name, value] : names)
        if (text == name) {
            *flaw = value;
            return true;
        }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    // The program name counts in argc, so one to four arguments pass. Status 2 marks a bad command
    // line, status 1 a file that could not be written.
    if (argc < 2 || argc > 5) {
        std::cerr << "usage: " << argv[0] << " <file> [seed] [typical|extreme] [flaw]\n";
        return 2;
    }

    // The recipe starts from its own defaults and each argument given replaces one field.
    // Arguments go by position, so a flaw can be named only after a seed and a style.
    Generator::NetworkRecipe recipe;
    std::string error;
    // The upper bound is 2^63 - 1, the largest value a signed 64-bit integer holds.
    if (argc > 2 &&
        !Halvane::Common::read_flag("the seed", argv[2], 0, UINT64_MAX >> 1, recipe.seed, error)) {
        std::cerr << error << "\n";
        return 2;
    }
    if (argc > 3) {
        const std::string style = argv[3];
        // Unknown words are refused here, so the choice below has just two styles to tell apart.
        if (style != "typical" && style != "extreme") {
            std::cerr << "unknown style: " << style << "\n";
            return 2;
        }
        recipe.style = style == "extreme" ? Generator::Style::Extreme : Generator::Style::Typical;
    }
    if (argc > 4 && !parse_flaw(argv[4], &recipe.flaw)) {
        std::cerr << "unknown flaw: " << argv[4] << "\n";
        return 2;
    }

    if (!Generator::write_network(argv[1], recipe)) {
        std::cerr << "cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
