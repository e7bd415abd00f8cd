#ifndef HALVANE_SEARCH_LATE_MOVE_REDUCTION_H
#define HALVANE_SEARCH_LATE_MOVE_REDUCTION_H

// How much shallower a late move is first searched, from what the search node knows of it.

#include <algorithm>
#include <cstddef>

#include "board/types.h"
#include "search/search_tuning.h"

namespace Halvane::Search {

// The base reduction by depth and by move number. More threads reduce more, so each pool fills
// its own table when it is sized.
class ReductionTable {
public:
    void init(size_t threadCount);

    Depth reduction(bool improving, Depth d, int moveNumber) const {
        const int r = table[d] * table[moveNumber];
        return (r + Tuning::ReductionRounding) / 1024 +
               (!improving && r > Tuning::NotImprovingReductionAbove);
    }

private:
    int table[MaxMoves] = {};
};

// What the reduction of one move depends on; the node fills it in.
struct LateMoveFacts {
    Depth baseReduction = 0; // the table's reduction for the node's depth and the move number
    Depth newDepth = 1;      // the depth of an unreduced search, extension included; at least 1
    int moveCount = 1;       // the move's number at this node, from 1

    // The node
    bool rootNode = false, pvNode = false, cutNode = false;
    bool wasPv = false, formerPv = false;
    bool likelyFailLow = false;    // the table expects this PV node to fail low
    bool sharedNode = false;       // another thread searches this node now
    bool highHashHits = false;     // the thread finds most nodes in the table
    bool stableRoot = false;       // a deep iteration whose best move has settled
    bool moveCountPruning = false; // the node prunes its late quiet moves
    bool singularQuiet = false;    // a quiet table move was found singular here
    bool ttCapture = false;        // the table move is a capture
    int parentMoveCount = 0;       // the number of the move that led to this node
    int failedHighCount = 0;       // fail highs of the root in this iteration
    bool childNearPv = false;      // the child lies a few moves off the PV: it may go one deeper

    // The move
    bool quiet = true; // neither capture nor promotion
    bool inCheck = false;
    bool escapesCapture = false; // a quiet normal move off a square where it could be taken
    bool pawnMove = false;
    int historyScore = 0;        // quiet: the move's combined history
    int parentHistoryScore = 0;  // quiet: the combined history of the move that led here
    int checkEvasionHistory = 0; // quiet, in check: the move's history and last follow-up
    bool losingCapture = false;  // a non-checking capture that leaves the eval below alpha
};

// The depth of the first, null-window search of a late move: at least one ply, and at most one
// ply deeper than an unreduced search.
constexpr Depth lmr_reduction(const LateMoveFacts& f) {
    using namespace Tuning;
    Depth r = f.baseReduction;

    if (f.sharedNode) r++;
    if (f.highHashHits) r--;
    if (f.wasPv && !f.likelyFailLow) r -= 2;
    if ((f.rootNode || !f.pvNode) && f.stableRoot) r++;
    if (f.moveCountPruning && !f.formerPv) r++;
    if (f.singularQuiet) r--;
    if (f.parentMoveCount > BusyParentMoveCount) r--;

    if (f.quiet) {
        if (f.ttCapture) r++;
        if (f.rootNode)
            r += f.failedHighCount * f.failedHighCount * f.moveCount / RootFailHighScale;

        if (f.cutNode) r += 2;
        // Moves that step out of a capture are reduced less.
        else if (f.escapesCapture)
            r -= 2 + f.wasPv - f.pawnMove;

        // A quiet move after a poor one is reduced less, one after a fair one more.
        if (f.parentHistoryScore < PoorParentHistory && f.historyScore > FairHistory)
            r--;
        else if (f.parentHistoryScore >= FairParentHistory && f.historyScore < PoorHistory)
            r++;

        r -= f.inCheck ? (f.checkEvasionHistory - InCheckHistoryOffset) / InCheckHistoryDivisor
                       : f.historyScore / HistoryReductionDivisor;
    } else if (f.losingCapture)
        r++;

    return std::clamp(f.newDepth - r, 1, f.newDepth + f.childNearPv);
}

} // namespace Halvane::Search

#endif // HALVANE_SEARCH_LATE_MOVE_REDUCTION_H
