#ifndef HALVANE_SEARCH_MOVEPICK_H
#define HALVANE_SEARCH_MOVEPICK_H

// Staged move generation for a search node: the most promising moves come first, and later
// stages are only generated when the earlier ones did not cut off.

#include "board/position.h"
#include "board/types.h"
#include "search/history.h"

namespace Halvane {

class MovePicker {
public:
    // Main search
    MovePicker(const Position& p, Move ttm, Depth d, const QuietHistory* qh,
               const ShallowPlyHistory* sph, const CaptureStats* cs, const PieceToTable** fu,
               Move counterMove, const Move* killers, int pl);
    // Quiescence search
    MovePicker(const Position& p, Move ttm, Depth d, const QuietHistory* qh, const CaptureStats* cs,
               const PieceToTable** fu, Square recapSq);
    // Probe-cut: captures that win at least the threshold
    MovePicker(const Position& p, Move ttm, Value th, const CaptureStats* cs);

    MovePicker(const MovePicker&) = delete;
    MovePicker& operator=(const MovePicker&) = delete;

    Move next_move(bool skipQuiets = false);

private:
    enum PickType { Next, Best };

    template <PickType T, typename Pred>
    Move select(Pred filter);
    template <GenType>
    void score();
    Move next_quiet();
    ExtMove* begin() { return cur; }
    ExtMove* end() { return endMoves; }

    const Position& pos;
    const QuietHistory* quietHistory = nullptr;
    const ShallowPlyHistory* shallowPlyHistory = nullptr;
    const CaptureStats* captureStats = nullptr;
    const PieceToTable** followUps = nullptr;
    Move ttMove;
    ExtMove refutations[3];
    ExtMove *cur, *endMoves, *endBadCaptures;
    int stage;
    Square recaptureSquare = SQ_NONE;
    Value threshold = VALUE_ZERO;
    int quietLimit = 0;
    Depth depth;
    int ply = 0;
    ExtMove moves[MaxMoves];
};

// Sorts moves scored at least `limit` to the front, best first, keeping the order of equals;
// the others stay behind in generation order.
void partial_insertion_sort(ExtMove* begin, ExtMove* end, int limit);

} // namespace Halvane

#endif // HALVANE_SEARCH_MOVEPICK_H
