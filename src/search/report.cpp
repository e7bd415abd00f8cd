/*
 * Turns a thread's root moves into the text of "info" lines, and fills in a missing reply from the
 * transposition table. The first half only reads the thread and its pool, so it can run between
 * two searches of a window. The second plays the first move on the given position, looks up the
 * result and takes the move back.
 */
#include "search/report.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "search/tb_ranking.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"

namespace Halvane {

std::string UCI::pv(const Thread& thread, Depth depth, Value alpha, Value beta) {
    std::stringstream ss;
    const ThreadPool& pool = thread.pool;
    const Position& pos = thread.rootPos;
    // The extra one keeps the nodes-per-second division below from dividing by zero.
    const TimePoint elapsed = pool.elapsed() + 1;
    const Search::RootMoves& rootMoves = thread.rootMoves;
    const size_t pvIdx = thread.pvIndex;
    const size_t multiPV = std::min(pool.settings.multiPV, rootMoves.size());
    const uint64_t nodesSearched = pool.total_nodes();
    const uint64_t tbHits =
        pool.total_tb_hits() + (pool.tablebaseProbes.rootInTB ? rootMoves.size() : 0);

    for (size_t i = 0; i < multiPV; ++i) {
        const bool updated = rootMoves[i].score != -VALUE_INFINITE;

        // Lines not yet searched in the first iteration have nothing to show.
        if (depth == 1 && !updated && i > 0) continue;

        // A line still waiting in this iteration shows its last result: at depth 12 it reports
        // depth 11 and the previous score.
        const Depth d = updated ? depth : std::max(1, depth - 1);
        Value v = updated ? rootMoves[i].score : rootMoves[i].previousScore;
        if (v == -VALUE_INFINITE) v = VALUE_ZERO;

        // A ranked root shows the tablebase score unless the search found a mate.
        const bool tb = pool.tablebaseProbes.rootInTB && std::abs(v) < VALUE_MATE_IN_MAX_PLY;
        if (tb) v = rootMoves[i].tbScore;

        // Separates lines without leaving a newline at the end; the stream position is zero until
        // something is written.
        if (ss.tellp() > 0) ss << "\n";

        ss << "info"
           << " depth " << d << " seldepth " << rootMoves[i].selDepth << " multipv " << i + 1
           << " score " << UCI::value(v);

        // The bound belongs to the score: readers take the word right after its value.
        if (!tb && i == pvIdx) ss << (v >= beta ? " lowerbound" : v <= alpha ? " upperbound" : "");

        if (pool.settings.showWDL) ss << UCI::wdl(v, pos.game_ply());

        ss << " nodes " << nodesSearched << " nps " << nodesSearched * 1000 / elapsed;

        if (elapsed > 1000) ss << " hashfull " << pool.tt.hashfull();

        ss << " tbhits " << tbHits << " time " << elapsed << " pv";

        for (Move m : rootMoves[i].pv) ss << " " << UCI::move(m, pos.is_chess960());
    }

    return ss.str();
}

// Expects a line holding just its first move, since the reply is appended at the end.
bool Search::RootMove::extract_ponder_from_tt(const TranspositionTable& table, Position& pos) {
    StateInfo st;

    if (pv[0] == MOVE_NONE) return false;

    pos.do_move(pv[0], st);
    auto [tte, found] = table.lookup(pos.table_key());

    if (found) {
        const Move m = tte->move();
        // A stored move may belong to another position with a matching key, so it must be legal
        // here, before the undo.
        if (MoveList<LEGAL>(pos).contains(m)) pv.push_back(m);
    }

    pos.undo_move(pv[0]);
    return pv.size() > 1;
}

} // namespace Halvane
