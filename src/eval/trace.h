#ifndef HALVANE_EVAL_TRACE_H
#define HALVANE_EVAL_TRACE_H

// The term table the tracing evaluation fills, and the text the "eval" command prints.

#include <string>

#include "board/types.h"

namespace Halvane {

class Position;

namespace Eval {

namespace Trace {

enum Tracing { NO_TRACE, TRACE };

// Terms below MATERIAL are indexed by piece type (PAWN = pawn structure, KING = king safety).
enum Term { MATERIAL = 8, IMBALANCE, MOBILITY, THREAT, PASSED, SPACE, WINNABLE, TOTAL, TERM_NB };

// [term][colour]; material, imbalance, winnable and total are kept under White only.
extern Score scores[TERM_NB][COLOR_NB];

void clear();

inline void add(int term, Color c, Score s) { scores[term][c] = s; }
inline void add(int term, Score w, Score b = SCORE_ZERO) {
    scores[term][WHITE] = w;
    scores[term][BLACK] = b;
}

} // namespace Trace

// The evaluation table of pos with every term per side, or a one-line note when in check.
// The position is evaluated on a private copy with its own caches and zero contempt, so
// tracing never disturbs the owner of pos (a search thread may be running on it).
std::string trace(const Position& pos);

} // namespace Eval

} // namespace Halvane

#endif // HALVANE_EVAL_TRACE_H
