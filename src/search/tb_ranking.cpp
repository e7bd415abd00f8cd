/*
 * Probes the position after each root move, turns the results into ranks and scores, sorts the
 * moves best first and decides what the search may still probe. rank_root_moves tries distances
 * first and falls back to win/draw/loss when that fails; if both fail, the ranks are cleared. The
 * probes play each move on the caller's position and take it back before returning.
 */
#include "search/tb_ranking.h"

#include <algorithm>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "tablebases/tables.h"
#include "tablebases/tbprobe.h"

namespace Halvane::Tablebases {

namespace {

bool is_checkmate(const Position& pos) {
    return pos.checkers() && MoveList<LEGAL>(pos).size() == 0;
}

} // namespace

bool root_probe(const TBTables& tables, Position& pos, Search::RootMoves& rootMoves, bool rule50) {
    ProbeState result = ProbeOk;
    StateInfo st;

    int rule50Count = pos.rule50_count();
    bool repeated = pos.has_repeated();
    int bound = rule50 ? 900 : 1;

    for (auto& m : rootMoves) {
        pos.do_move(m.pv[0], st);

        int dtz;
        if (pos.rule50_count() == 0)
            dtz = dtz_before_zeroing(WDLScore(-probe_wdl(tables, pos, &result)));
        else {
            // The probe speaks for the opponent, hence the minus. The move just played then counts
            // as one more ply away from zero: a probe of -4 becomes 4, then 5, while a draw stays
            // 0.
            dtz = -probe_dtz(tables, pos, &result);
            dtz = dtz > 0 ? dtz + 1 : dtz < 0 ? dtz - 1 : dtz;
        }

        // A mate is as quick as a zeroing move.
        if (dtz == 2 && is_checkmate(pos)) dtz = 1;

        pos.undo_move(m.pv[0]);

        // Tested after the move is taken back, so that a failure also leaves the position as it
        // was.
        if (result == ProbeFailed) return false;

        m.tbRank = dtz_rank(dtz, rule50Count, repeated);
        m.tbScore = rank_score(m.tbRank, bound);
    }

    return true;
}

bool root_probe_wdl(const TBTables& tables, Position& pos, Search::RootMoves& rootMoves,
                    bool rule50) {
    constexpr int WDLToRank[] = {-MaxRank, -899, 0, 899, MaxRank};
    constexpr Value WDLToScore[] = {-TbWinScore, Value(-2), VALUE_DRAW, Value(2), TbWinScore};

    ProbeState result = ProbeOk;
    StateInfo st;

    for (auto& m : rootMoves) {
        pos.do_move(m.pv[0], st);
        WDLScore wdl = WDLScore(-probe_wdl(tables, pos, &result));
        pos.undo_move(m.pv[0]);

        if (result == ProbeFailed) return false;

        // Ranked before the widening below: without the fifty-move rule a cursed win (1) scores
        // TbWinScore like a full win, yet still ranks 899, behind it.
        m.tbRank = WDLToRank[wdl + 2];

        if (!rule50) wdl = wdl > WdlDraw ? WdlWin : wdl < WdlDraw ? WdlLoss : WdlDraw;
        m.tbScore = WDLToScore[wdl + 2];
    }

    return true;
}

SearchProbes rank_root_moves(const TBTables* tables, Position& pos, Search::RootMoves& rootMoves,
                             const Settings& settings) {
    SearchProbes probes;
    probes.tables = tables;
    probes.useRule50 = settings.rule50;
    probes.probeDepth = settings.probeDepth;
    probes.cardinality = settings.probeLimit;

    // Beyond the largest tables there is nothing to probe: probe at any depth up to them.
    const int largest = tables ? tables->max_cardinality() : 0;
    if (probes.cardinality > largest) {
        probes.cardinality = largest;
        probes.probeDepth = 0;
    }

    // Null tables make the cardinality at most 0, below any piece count, so they are not
    // dereferenced.
    if (!rootMoves.empty() && probes.cardinality >= popcount(pos.pieces()) &&
        !pos.can_castle(ANY_CASTLING)) {
        auto byRank = [](const Search::RootMove& a, const Search::RootMove& b) {
            return a.tbRank > b.tbRank;
        };

        probes.rootInTB = root_probe(*tables, pos, rootMoves, probes.useRule50);
        if (probes.rootInTB) {
            std::stable_sort(rootMoves.begin(), rootMoves.end(), byRank);
            // The ranking already keeps the win; probing in the search would only slow it.
            probes.cardinality = 0;
            return probes;
        }

        probes.rootInTB = root_probe_wdl(*tables, pos, rootMoves, probes.useRule50);
        if (probes.rootInTB) {
            std::stable_sort(rootMoves.begin(), rootMoves.end(), byRank);
            // These ranks hold no distances, so a root scoring above a draw leaves probing on to
            // help the search make progress.
            if (rootMoves[0].tbScore <= VALUE_DRAW) probes.cardinality = 0;
            return probes;
        }
    }

    // A failed probe may already have ranked some of the moves.
    for (auto& m : rootMoves) m.tbRank = 0;
    return probes;
}

} // namespace Halvane::Tablebases
