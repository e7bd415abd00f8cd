#ifndef HALVANE_SEARCH_SEARCH_H
#define HALVANE_SEARCH_SEARCH_H

// The records the whole search shares: per-ply stack entries, root moves and the limits of the
// current search.

#include <cstdint>
#include <vector>

#include "board/types.h"
#include "search/history.h"

namespace Halvane {

class Position;
class TranspositionTable;

namespace Search {

// One entry per ply of the recursion; the search looks back at earlier plies through it.
struct Stack {
    Move* pv;
    PieceToTable* followUpTable;
    int ply;
    Move currentMove;
    Move excludedMove;
    Move killers[2];
    Value staticEval;
    int historyScore;
    int moveCount;
    int pvDistance;
    bool inCheck;
    bool wasPv;
    bool hashHit;
};

// A move at the root with the score and line of its last search.
struct RootMove {
    explicit RootMove(Move m) : pv(1, m) {}
    bool extract_ponder_from_tt(const TranspositionTable& table, Position& pos);
    bool operator==(const Move& m) const { return pv[0] == m; }
    // Best first: by score, then by the previous iteration's score.
    bool operator<(const RootMove& m) const {
        return m.score != score ? m.score < score : m.previousScore < previousScore;
    }

    Value score = -VALUE_INFINITE;
    Value previousScore = -VALUE_INFINITE;
    int selDepth = 0;
    int tbRank = 0;
    Value tbScore = VALUE_ZERO;
    std::vector<Move> pv;
};

using RootMoves = std::vector<RootMove>;

// What "go" asked for; all zero means search until "stop".
struct LimitsType {
    bool uses_time_control() const { return time[WHITE] || time[BLACK]; }

    std::vector<Move> searchMoves;
    int64_t time[COLOR_NB] = {0, 0};
    int64_t inc[COLOR_NB] = {0, 0};
    int64_t nodesPerMs = 0;
    int64_t moveTime = 0;
    int64_t startTime = 0;
    int movesToGo = 0;
    int depth = 0;
    int mate = 0;
    int perft = 0;
    int infinite = 0;
    int64_t nodes = 0;
};

} // namespace Search

} // namespace Halvane

#endif // HALVANE_SEARCH_SEARCH_H
