#ifndef HALVANE_EXPERIENCE_PGN_EVAL_H
#define HALVANE_EXPERIENCE_PGN_EVAL_H

// Evaluations in the comments of PGN files: "score/depth" as match managers and GUIs write it
// ("+0.35/18 0.52s", "-M5/22"; pawns for the side that moved) and "[%eval 0.35]" or
// "[%eval #-3]" as game databases write it (pawns for White, no depth).

#include <string_view>

namespace Halvane::Experience {

struct PgnEval {
    enum Side : unsigned char { None, Mover, White };
    Side side = None;
    int value = 0;  // internal units, for `side`
    int depth = -1; // -1 when the comment gives none
};

// The evaluation a comment carries: a "[%eval ...]" command anywhere in it, else a
// "score/depth" first word; side None when it has neither in a readable form. Pawns become
// internal units (an endgame pawn each, rounded) and mate distances mate values, as the
// engine reports them; scores beyond the range of the engine's own are cut to its edges.
PgnEval parse_eval_comment(std::string_view comment);

} // namespace Halvane::Experience
#endif // HALVANE_EXPERIENCE_PGN_EVAL_H
