#ifndef HALVANE_TOOLS_COMMON_GAME_RECORD_H
#define HALVANE_TOOLS_COMMON_GAME_RECORD_H

// One self-play game a line: "<start FEN>;<move> <score> <move> <score> ...;<result>".
// Scores are UCI centipawns of the position before each move, from its side to move; the
// result is 1, 0 or -1 from White's side. Reading checks the text only: whether the FEN and
// the moves are legal is for the replay to find out.

#include <string>
#include <vector>

namespace Halvane::Common {

struct GameRecord {
    std::string startFen;
    std::vector<std::string> moves; // UCI text, "e7e8q" for a promotion
    std::vector<int> scores;        // one per move
    int result = 0;                 // White's view
};

// Mate scores are stored as +-(32000 - moves to mate).
constexpr int MaxRecordScore = 32000;

// False with a reason (and game unspecified) when the line is not a well-formed game.
bool parse_game_line(const std::string& line, GameRecord& game, std::string& error);

std::string game_line(const GameRecord& game);

} // namespace Halvane::Common

#endif // HALVANE_TOOLS_COMMON_GAME_RECORD_H
