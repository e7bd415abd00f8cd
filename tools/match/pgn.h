#ifndef HALVANE_TOOLS_MATCH_PGN_H
#define HALVANE_TOOLS_MATCH_PGN_H

// Games in PGN, with every move's score, depth, time and clock as a comment.

#include <iosfwd>
#include <string>

#include "tools/match/game.h"

namespace Halvane::Match {

struct PgnHeader {
    std::string event = "Orvek match";
    std::string date; // "2026.12.24"
    int round = 1;
    std::string timeControl;
};

void write_pgn(std::ostream& out, const GameRecord& game, const PgnHeader& header);

} // namespace Halvane::Match

#endif // HALVANE_TOOLS_MATCH_PGN_H
