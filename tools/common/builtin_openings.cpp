// Common openings, four to ten plies deep, in UCI notation from the start position.

#include "tools/common/openings.h"

namespace Halvane::Common {

namespace {

// Every line has an even number of plies, so White is to move at its end. Moves are plain from-to
// squares separated by one blank. builtin_openings keeps this order and yields one opening per
// line, so inserting a line anywhere but at the end shifts the index of those after it.
const char* const OpeningLines[] = {
    "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6",
    "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5",
    "e2e4 e7e5 g1f3 b8c6 d2d4 e5d4",
    "e2e4 e7e5 g1f3 b8c6 b1c3 g8f6",
    "e2e4 e7e5 g1f3 g8f6 f3e5 d7d6",
    "e2e4 e7e5 g1f3 d7d6 d2d4 g8f6",
    "e2e4 e7e5 b1c3 g8f6 f2f4 d7d5",
    "e2e4 e7e5 f2f4 e5f4 g1f3 g7g5",
    "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3 a7a6",
    "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3 g7g6",
    "e2e4 c7c5 g1f3 b8c6 d2d4 c5d4 f3d4 g8f6 b1c3 e7e5",
    "e2e4 c7c5 g1f3 e7e6 d2d4 c5d4 f3d4 a7a6",
    "e2e4 c7c5 g1f3 b8c6 f1b5 g7g6",
    "e2e4 c7c5 b1c3 b8c6 g2g3 g7g6",
    "e2e4 c7c5 c2c3 g8f6 e4e5 f6d5",
    "e2e4 e7e6 d2d4 d7d5 b1c3 f8b4",
    "e2e4 e7e6 d2d4 d7d5 e4e5 c7c5",
    "e2e4 e7e6 d2d4 d7d5 b1d2 g8f6",
    "e2e4 c7c6 d2d4 d7d5 e4e5 c8f5",
    "e2e4 c7c6 d2d4 d7d5 b1c3 d5e4 c3e4 c8f5",
    "e2e4 d7d5 e4d5 d8d5 b1c3 d5a5",
    "e2e4 g8f6 e4e5 f6d5 d2d4 d7d6",
    "e2e4 d7d6 d2d4 g8f6 b1c3 g7g6",
    "e2e4 g7g6 d2d4 f8g7 b1c3 d7d6",
    "e2e4 b7b6 d2d4 c8b7 f1d3 e7e6",
    "d2d4 d7d5 c2c4 e7e6 b1c3 g8f6 c1g5 f8e7",
    "d2d4 d7d5 c2c4 d5c4 g1f3 g8f6 e2e3 e7e6",
    "d2d4 d7d5 c2c4 c7c6 g1f3 g8f6 b1c3 d5c4",
    "d2d4 d7d5 c2c4 c7c6 g1f3 g8f6 b1c3 e7e6",
    "d2d4 d7d5 c1f4 g8f6 e2e3 c7c5",
    "d2d4 d7d5 g1f3 g8f6 e2e3 e7e6 f1d3 c7c5",
    "d2d4 g8f6 c2c4 e7e6 b1c3 f8b4",
    "d2d4 g8f6 c2c4 e7e6 g1f3 b7b6",
    "d2d4 g8f6 c2c4 e7e6 g2g3 d7d5 f1g2 f8e7",
    "d2d4 g8f6 c2c4 g7g6 b1c3 f8g7 e2e4 d7d6",
    "d2d4 g8f6 c2c4 g7g6 b1c3 d7d5",
    "d2d4 g8f6 c2c4 c7c5 d4d5 e7e6",
    "d2d4 g8f6 c2c4 c7c5 d4d5 b7b5",
    "d2d4 g8f6 c1g5 e7e6 e2e4 h7h6",
    "d2d4 g8f6 g1f3 e7e6 c1g5 c7c5",
    "d2d4 e7e6 c2c4 f8b4 c1d2 d8e7",
    "d2d4 f7f5 g2g3 g8f6 f1g2 g7g6",
    "c2c4 e7e5 b1c3 g8f6 g2g3 d7d5",
    "c2c4 c7c5 g1f3 g8f6 b1c3 b8c6",
    "c2c4 g8f6 b1c3 e7e6 e2e4 d7d5",
    "g1f3 d7d5 g2g3 g8f6 f1g2 c7c6",
    "g1f3 g8f6 c2c4 b7b6 g2g3 c8b7",
    "b2b3 e7e5 c1b2 b8c6 e2e3 g8f6",
    "f2f4 d7d5 g1f3 g8f6 e2e3 g7g6",
    "g2g3 e7e5 f1g2 d7d5 d2d3 g8f6",
};

} // namespace

// Parses the table anew on every call and hands the caller a list of its own; nothing is cached,
// so a caller that needs the openings often should keep the result.
std::vector<Opening> builtin_openings() {
    std::vector<Opening> openings;
    for (const char* line : OpeningLines) {
        // Declared inside the loop, so each line starts with an empty opening and error text, and
        // no moves remain from the line before.
        Opening opening;
        std::string error;
        parse_opening(line, opening, error);
        // Stores a copy, as the local opening ends with this round.
        openings.push_back(opening);
    }
    return openings;
}

} // namespace Halvane::Common
