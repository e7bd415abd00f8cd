#ifndef HALVANE_EXPERIENCE_PGN_GAME_H
#define HALVANE_EXPERIENCE_PGN_GAME_H

// One game of a PGN file replayed and judged: its start position from the FEN, SetUp and
// Variant tags, its moves read as SAN, its result from the Result tag or the move text, and
// the evaluations of its comments, judged by the same rules as compact PGN.

#include <string>
#include <vector>

#include "board/position.h"
#include "experience/compact_pgn.h"
#include "experience/entry.h"

namespace Halvane::Experience {

struct PgnGame;

class PgnGameImporter {
public:
    // `settings.minDepth` is also the depth of evaluations that give none.
    explicit PgnGameImporter(const CompactPgnSettings& settings) : settings(settings) {}

    // Counts the game in `counts`; true when it is kept, with its records in `records`. A game
    // with a fault is replayed up to it (and may be kept), counted as an error, and `problem`
    // says what and where; otherwise `problem` is left empty. Needs the board tables.
    bool import(const PgnGame& game, CompactPgnCounts& counts, std::vector<ExpEntry>& records,
                std::string& problem);

private:
    bool start_position(const PgnGame& game, std::string& problem);

    const CompactPgnSettings settings;
    Halvane::Position pos;
    // Reused from game to game; reserved before each, so that records never move.
    std::vector<Halvane::StateInfo> states;
};

} // namespace Halvane::Experience
#endif // HALVANE_EXPERIENCE_PGN_GAME_H
