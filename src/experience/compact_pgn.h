#ifndef HALVANE_EXPERIENCE_COMPACT_PGN_H
#define HALVANE_EXPERIENCE_COMPACT_PGN_H

// Reading and judging one game of a compact PGN collection: "{fen,result,ply,ply,...}" where a
// ply is "move", "move:value" or "move:value:depth". A game is kept only when its evaluations
// agree with its result; its scored plies then become experience records.

#include <cstdint>
#include <string>
#include <vector>

#include "experience/entry.h"

namespace Halvane::Experience {

// The builder's limits, after the rules that bound them have been applied: nothing outside
// them would load again.
struct CompactPgnSettings {
    int maxPly = 1000; // scores of later plies are not recorded (they still judge the game)
    int maxValue = 32000;
    int minDepth = 4;
    int maxDepth = 246;
};

// Reads the optional limits that follow the two file names (args[0] is max ply); text that is
// not a number reads as 0, and the depths are raised to at least 4.
CompactPgnSettings parse_compact_pgn_settings(int argc, const char* const args[]);

// Totals over a whole run.
struct CompactPgnCounts {
    uint64_t games = 0, errors = 0, rejected = 0;
    uint64_t whiteWins = 0, blackWins = 0, draws = 0;
    uint64_t withScores = 0, withoutScores = 0, ignored = 0;
};

// The text between the braces of a game line, or "" with false when the line is not a game.
// A trailing carriage return (a file written on Windows) is not part of the line.
bool game_text(const std::string& line, std::string& text);

// Replays one game text and counts it. On acceptance returns true with the game's records in
// `records`, each keyed by the position before its move; a rejected game leaves `records`
// empty. Needs the board tables.
bool convert_game(const std::string& text, const CompactPgnSettings& settings,
                  CompactPgnCounts& counts, std::vector<ExpEntry>& records);

} // namespace Halvane::Experience
#endif // HALVANE_EXPERIENCE_COMPACT_PGN_H
