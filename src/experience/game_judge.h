#ifndef HALVANE_EXPERIENCE_GAME_JUDGE_H
#define HALVANE_EXPERIENCE_GAME_JUDGE_H

// Whether the evaluations of a played game agree with its result, and the records such a game
// gives. Every builder of experience from game collections replays its games through one.

#include <vector>

#include "board/types.h"
#include "experience/compact_pgn.h"
#include "experience/entry.h"

namespace Halvane {
class Position;
}

namespace Halvane::Experience {

// Far beyond the longest game the 75-move rule allows; a longer game is hostile input, and each
// ply keeps a state record of its own.
constexpr int MaxGamePlies = 20000;

// The evaluation a ply was played with: internal units for the side to move before it.
struct PlyScore {
    bool scored = false;
    int value = 0, depth = 0;
};

class GameJudge {
public:
    // result: WHITE, BLACK or 2 for a draw. The counts are those of the whole run.
    GameJudge(const CompactPgnSettings& settings, CompactPgnCounts& counts, int result);

    // The legal move m is about to be played in pos: records its score when the limits allow
    // and folds the score into the evidence. False when the game is rejected (counted).
    bool before_move(const Halvane::Position& pos, Halvane::Move m, const PlyScore& score);
    // The move has been played. False when the game is rejected (counted).
    bool after_move(const Halvane::Position& pos);
    // After the last ply: true when the game is accepted (counted under its result); a
    // rejected game is counted and its records dropped.
    bool finish();

    const std::vector<ExpEntry>& records() const { return records_; }

private:
    bool reject();

    const CompactPgnSettings& settings;
    CompactPgnCounts& counts;
    const int result;
    int plies = 0;

    // What the evaluations have said so far.
    int winner = Halvane::COLOR_NB; // none yet
    bool drawFlag = false;
    int winScore[Halvane::COLOR_NB] = {0, 0};
    int drawScore = 0;

    std::vector<ExpEntry> records_;
};

} // namespace Halvane::Experience

#endif // HALVANE_EXPERIENCE_GAME_JUDGE_H
