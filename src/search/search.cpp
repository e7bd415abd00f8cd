#include "search/search.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "eval/nnue/evaluate_nnue.h"
#include "experience/experience.h"
#include "search/late_move_reduction.h"
#include "search/movepick.h"
#include "search/report.h"
#include "search/search_tuning.h"
#include "search/skill.h"
#include "search/tb_ranking.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebases/tbprobe.h"
#include "util/sync_out.h"

namespace Halvane {

using namespace Search;
using namespace Search::Tuning;

namespace {

enum NodeType { NonPV, PV };

constexpr int late_move_limit(bool improving, Depth d) {
    return (LateMoveBase + d * d) / (2 - improving);
}

// Every move the search makes is a node of its thread. Only the owner writes the counter, so a
// plain load and store keep it exact.
void make_move(Position& pos, Thread& th, Move m, StateInfo& st, bool givesCheck) {
    th.nodes.store(th.nodes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    pos.do_move(m, st, givesCheck);
    Eval::NNUE::prefetch(pos);
    // A capture changes the material entry that the evaluation below will read.
    if (pos.captured_piece()) __builtin_prefetch(th.materialTable[pos.material_key()]);
}

// A null move is not a node.
void make_null_move(const TranspositionTable& table, Position& pos, StateInfo& st) {
    pos.do_null_move(st);
    table.prefetch(pos.table_key());
}

// Draws score -1 or +1 so that the search does not see every draw line as exactly equal.
Value jittered_draw(const Thread& thisThread) {
    return VALUE_DRAW - 1 + Value(2 * (thisThread.nodes.load(std::memory_order_relaxed) & 1));
}

template <NodeType NT>
Value search(SearchContext& ctx, Position& pos, Stack* ss, Value alpha, Value beta, Depth depth,
             bool cutNode);

template <NodeType NT>
Value qsearch(SearchContext& ctx, Position& pos, Stack* ss, Value alpha, Value beta,
              Depth depth = 0);

void update_pv(Move* pv, Move move, const Move* childPv) {
    for (*pv++ = move; childPv && *childPv != MOVE_NONE;) *pv++ = *childPv++;
    *pv = MOVE_NONE;
}

void update_continuation_histories(Stack* ss, Piece pc, Square to, int bonus) {
    for (int i : {1, 2, 4, 6}) {
        // Only the last two plies count when in check: the evasion breaks the chain.
        if (ss->inCheck && i > 2) break;
        if (is_ok((ss - i)->currentMove)) (*(ss - i)->followUpTable)[pc][to].update(bonus);
    }
}

void update_quiet_stats(Thread& thisThread, const Position& pos, Stack* ss, Move move, int bonus,
                        Depth depth) {
    if (ss->killers[0] != move) {
        ss->killers[1] = ss->killers[0];
        ss->killers[0] = move;
    }

    const Color us = pos.side_to_move();
    thisThread.quietHistory[us][from_to(move)].update(bonus);
    update_continuation_histories(ss, pos.moved_piece(move), to_sq(move), bonus);

    if (type_of(pos.moved_piece(move)) != PAWN)
        thisThread.quietHistory[us][from_to(reverse_move(move))].update(-bonus);

    if (is_ok((ss - 1)->currentMove)) {
        const Square prevSq = to_sq((ss - 1)->currentMove);
        thisThread.counterMoveTable[pos.piece_on(prevSq)][prevSq] = move;
    }

    if (depth > ShallowPlyQuietDepth && ss->ply < ShallowPlies)
        thisThread.shallowPlyHistory[ss->ply][from_to(move)].update(
            history_bonus(depth - ShallowPlyQuietShift));
}

// Castling is encoded as the king taking its own rook, which captures nothing.
int captured_type_of(const Position& pos, Move m) {
    return type_of(m) == CASTLING ? NO_PIECE_TYPE : type_of(pos.piece_on(to_sq(m)));
}

void update_stats_after_search(Thread& thisThread, const Position& pos, Stack* ss, Move bestMove,
                               Value bestValue, Value beta, Square prevSq,
                               const Move* quietsSearched, int quietCount,
                               const Move* capturesSearched, int captureCount, Depth depth) {
    CaptureStats& captureStats = thisThread.captureStats;
    const Color us = pos.side_to_move();
    const int bonus1 = history_bonus(depth + 1);
    const int bonus2 =
        bestValue > beta + PawnValueMg ? bonus1 : std::min(bonus1, history_bonus(depth));

    if (!pos.capture_or_promotion(bestMove)) {
        update_quiet_stats(thisThread, pos, ss, bestMove, bonus2, depth);

        for (int i = 0; i < quietCount; ++i) {
            thisThread.quietHistory[us][from_to(quietsSearched[i])].update(-bonus2);
            update_continuation_histories(ss, pos.moved_piece(quietsSearched[i]),
                                          to_sq(quietsSearched[i]), -bonus2);
        }
    } else
        captureStats[pos.moved_piece(bestMove)][to_sq(bestMove)][captured_type_of(pos, bestMove)]
            .update(bonus1);

    // The previous quiet move was refuted early: it was a poor try.
    if (((ss - 1)->moveCount == 1 + (ss - 1)->hashHit ||
         (ss - 1)->currentMove == (ss - 1)->killers[0]) &&
        !pos.captured_piece())
        update_continuation_histories(ss - 1, pos.piece_on(prevSq), prevSq, -bonus1);

    for (int i = 0; i < captureCount; ++i) {
        const Move m = capturesSearched[i];
        captureStats[pos.moved_piece(m)][to_sq(m)][captured_type_of(pos, m)].update(-bonus1);
    }
}

// What the table holds at a node as the experience import leaves it.
struct TableView {
    HashSlot* slot;
    bool found;
    Value& value;
    Move& move;
    uint8_t generation;
};

// Experience import: the first stored result at least as deep as this node that the table does
// not already cover stands in for the table entry. Off the PV, every result that deep also
// teaches move ordering as a search of that move would have.
template <bool PvNode>
void import_experience(Thread& thisThread, const Position& pos, Stack* ss,
                       const Experience::ExpEntryEx* chain, Depth depth, Value beta, Key posKey,
                       TableView tt, Square prevSq) {
    const Piece priorCapture = pos.captured_piece();
    bool imported = false;

    for (const Experience::ExpEntryEx* e = chain; e; e = e->next) {
        if (e->depth < depth) continue;

        const Move m = Move(e->move);
        const Value v = value_from_tt(Value(e->value), ss->ply, pos.rule50_count());

        if (!imported && !(tt.found && tt.slot->depth() >= e->depth)) {
            imported = true;
            ss->hashHit = true;
            ss->wasPv = true;
            tt.value = v;
            tt.move = m;
            // Back in the table's own form, so that a mate is stored relative to this node.
            tt.slot->store(posKey, value_to_table(v, ss->ply), true,
                           v < beta ? BOUND_EXACT : BOUND_LOWER, e->depth, m, VALUE_NONE,
                           tt.generation);
            if (PvNode) return;
        }
        if (PvNode) continue;

        const int bonus = history_bonus(e->depth);
        const bool quiet = !pos.capture_or_promotion(m);
        if (v >= beta) {
            if (quiet) update_quiet_stats(thisThread, pos, ss, m, bonus, e->depth);
            if (!priorCapture && (ss - 1)->moveCount <= EarlyReplies)
                update_continuation_histories(ss - 1, pos.piece_on(prevSq), prevSq,
                                              -history_bonus(e->depth + 1));
        } else if (quiet) {
            thisThread.quietHistory[pos.side_to_move()][from_to(m)].update(-bonus);
            update_continuation_histories(ss, pos.moved_piece(m), to_sq(m), -bonus);
        }
    }
}

// Null move search with verification at high depths: when even passing keeps the score above
// beta, the node would likely fail high. VALUE_NONE when it does not cut.
Value null_move_search(SearchContext& ctx, Position& pos, Stack* ss, StateInfo& st, Value beta,
                       Depth depth, Value eval, bool cutNode) {
    Thread& thisThread = ctx.thread;
    const Depth R =
        (NullMoveReductionPerDepth * depth + NullMoveReductionBase) / NullMoveReductionDivisor +
        std::min(int(eval - beta) / NullMoveEvalPerPly, NullMoveEvalReductionMax);

    ss->currentMove = MOVE_NULL;
    ss->followUpTable = &thisThread.followUpHistory[0][0][NO_PIECE][SQ_A1];

    make_null_move(ctx.table, pos, st);
    Value nullValue = -search<NonPV>(ctx, pos, ss + 1, -beta, -beta + 1, depth - R, !cutNode);
    pos.undo_null_move();

    if (nullValue < beta) return VALUE_NONE;

    // Unproven mates are not returned.
    if (nullValue >= VALUE_TB_WIN_IN_MAX_PLY) nullValue = beta;

    if (thisThread.nullMoveMinPly ||
        (std::abs(beta) < VALUE_KNOWN_WIN && depth < NullMoveVerificationDepth))
        return nullValue;

    // Verify with null moves disabled for us until ply nullMoveMinPly.
    thisThread.nullMoveMinPly = ss->ply + 3 * (depth - R) / 4;
    thisThread.nullMoveColor = pos.side_to_move();

    const Value v = search<NonPV>(ctx, pos, ss, beta - 1, beta, depth - R, false);

    thisThread.nullMoveMinPly = 0;

    return v >= beta ? nullValue : VALUE_NONE;
}

// What the search found of this node in the transposition table.
struct TableHit {
    HashSlot* tte;
    Key posKey;
    Move move;
    Value value;
};

// ProbCut: a good capture that beats beta by a margin at reduced depth likely cuts. VALUE_NONE
// when none does.
Value probcut(SearchContext& ctx, Position& pos, Stack* ss, StateInfo& st, const TableHit& tt,
              Value probCutBeta, Depth depth, bool cutNode) {
    Thread& thisThread = ctx.thread;
    HashSlot* tte = tt.tte;

    if (ss->hashHit && tte->depth() >= depth - ProbCutReduction && tt.value != VALUE_NONE &&
        tt.value >= probCutBeta && tt.move && pos.capture_or_promotion(tt.move))
        return probCutBeta;

    MovePicker mp(pos, tt.move, probCutBeta - ss->staticEval, &thisThread.captureStats);
    int probCutCount = 0;
    const bool savedPv = ss->wasPv;
    ss->wasPv = false;

    for (Move move;
         (move = mp.next_move()) != MOVE_NONE && probCutCount < ProbCutMoves * (1 + cutNode);)
        if (move != ss->excludedMove && pos.legal(move)) {
            probCutCount++;

            ss->currentMove = move;
            ss->followUpTable =
                &thisThread.followUpHistory[ss->inCheck][1][pos.moved_piece(move)][to_sq(move)];

            make_move(pos, thisThread, move, st, pos.gives_check(move));

            // A shallow check first, then the real reduced search.
            Value value = -qsearch<NonPV>(ctx, pos, ss + 1, -probCutBeta, -probCutBeta + 1);
            if (value >= probCutBeta)
                value = -search<NonPV>(ctx, pos, ss + 1, -probCutBeta, -probCutBeta + 1,
                                       depth - ProbCutReduction - 1, !cutNode);

            pos.undo_move(move);

            if (value >= probCutBeta) {
                if (!(ss->hashHit && tte->depth() >= depth - ProbCutReduction &&
                      tt.value != VALUE_NONE))
                    tte->store(tt.posKey, value_to_table(value, ss->ply), savedPv, BOUND_LOWER,
                               depth - ProbCutReduction, move, ss->staticEval,
                               ctx.table.current_generation());
                return value;
            }
        }

    ss->wasPv = savedPv;
    return VALUE_NONE;
}

// Singular extension: the table move is the only good one when all others, searched shallower
// against a lowered bound, fail low. Several moves beating beta instead cut the node (multi-cut).
struct Singularity {
    int extension = 0;
    Value cut = VALUE_NONE;
};

Singularity singular_search(SearchContext& ctx, Position& pos, Stack* ss, Move ttMove,
                            Value ttValue, Value beta, Depth depth, bool formerPv, bool cutNode) {
    Singularity result;
    const Value singularBeta = ttValue - ((formerPv + 4) * depth) / 2;
    const Depth singularDepth = (depth - 1 + 3 * formerPv) / 2;

    ss->excludedMove = ttMove;
    const Value value =
        search<NonPV>(ctx, pos, ss, singularBeta - 1, singularBeta, singularDepth, cutNode);
    ss->excludedMove = MOVE_NONE;

    if (value < singularBeta)
        result.extension = 1;
    else if (singularBeta >= beta)
        result.cut = singularBeta;
    else if (ttValue >= beta) {
        ss->excludedMove = ttMove;
        const Value multiCut =
            search<NonPV>(ctx, pos, ss, beta - 1, beta, (depth + 3) / 2, cutNode);
        ss->excludedMove = MOVE_NONE;

        if (multiCut >= beta) result.cut = beta;
    }
    return result;
}

// A table cut-off still teaches move ordering: the table move counts as searched here.
void update_stats_on_table_cut(Thread& thisThread, const Position& pos, Stack* ss, Move ttMove,
                               bool failsHigh, Depth depth, Square prevSq, Piece priorCapture) {
    if (failsHigh) {
        if (!pos.capture_or_promotion(ttMove))
            update_quiet_stats(thisThread, pos, ss, ttMove, history_bonus(depth), depth);

        // The previous move was refuted at once: penalise it.
        if ((ss - 1)->moveCount <= EarlyReplies && !priorCapture)
            update_continuation_histories(ss - 1, pos.piece_on(prevSq), prevSq,
                                          -history_bonus(depth + 1));
    } else if (!pos.capture_or_promotion(ttMove)) {
        const int penalty = -history_bonus(depth);
        thisThread.quietHistory[pos.side_to_move()][from_to(ttMove)].update(penalty);
        update_continuation_histories(ss, pos.moved_piece(ttMove), to_sq(ttMove), penalty);
    }
}

// A tablebase result for a node: its score and bound, BOUND_NONE when there is none.
struct TablebaseScore {
    Value value = VALUE_NONE;
    Bound bound = BOUND_NONE;
};

// Only right after a zeroing move, where the table's result holds; the largest tables only
// from the probe depth on.
TablebaseScore probe_tablebases(SearchContext& ctx, Position& pos, const Stack* ss, Depth depth) {
    const Tablebases::SearchProbes& tb = ctx.tablebases;
    const int piecesCount = popcount(pos.pieces());
    const bool probe = piecesCount <= tb.cardinality &&
                       (piecesCount < tb.cardinality || depth >= tb.probeDepth) &&
                       pos.rule50_count() == 0 && !pos.can_castle(ANY_CASTLING);
    if (!probe) return {};

    Tablebases::ProbeState err;
    const Tablebases::WDLScore wdl = Tablebases::probe_wdl(*tb.tables, pos, &err);

    // The probe may have taken long: let the main thread look at the clock soon.
    if (ctx.mainThread) ctx.mainThread->checkCountdown = 0;

    if (err == Tablebases::ProbeFailed) return {};

    ctx.thread.tbHits.fetch_add(1, std::memory_order_relaxed);

    const int drawScore = tb.useRule50 ? 1 : 0;
    if (wdl < -drawScore) return {Value(VALUE_MATED_IN_MAX_PLY + ss->ply + 1), BOUND_UPPER};
    if (wdl > drawScore) return {Value(VALUE_MATE_IN_MAX_PLY - ss->ply - 1), BOUND_LOWER};
    return {Value(VALUE_DRAW + 2 * wdl * drawScore), BOUND_EXACT};
}

// The static evaluation of a node out of check, kept in ss->staticEval (and in the table when
// the node is new there). The estimate returned prefers the stored search score where its
// bound allows.
Value evaluate_node(const SearchContext& ctx, Position& pos, Stack* ss, HashSlot* tte, Key posKey,
                    Value ttValue) {
    if (!ss->hashHit) {
        ss->staticEval = (ss - 1)->currentMove != MOVE_NULL
                             ? Eval::evaluate(pos)
                             : Value(-(ss - 1)->staticEval + NullMoveEvalShift);
        tte->store(posKey, VALUE_NONE, ss->wasPv, BOUND_NONE, DEPTH_NONE, MOVE_NONE, ss->staticEval,
                   ctx.table.current_generation());
        return ss->staticEval;
    }

    ss->staticEval = tte->static_eval();
    if (ss->staticEval == VALUE_NONE) ss->staticEval = Eval::evaluate(pos);

    const Value eval = ss->staticEval == VALUE_DRAW ? jittered_draw(ctx.thread) : ss->staticEval;
    const bool ttValueIsBetter =
        ttValue != VALUE_NONE && (tte->bound() & (ttValue > eval ? BOUND_LOWER : BOUND_UPPER));
    return ttValueIsBetter ? ttValue : eval;
}

// A root move takes the score and line of its search when it is the first or raised alpha;
// otherwise it sorts behind the best line.
void update_root_move(Thread& thisThread, const Stack* ss, Move move, Value value, Value alpha,
                      int moveCount) {
    RootMove& rm = *std::find(thisThread.rootMoves.begin(), thisThread.rootMoves.end(), move);

    if (moveCount > 1 && value <= alpha) {
        rm.score = -VALUE_INFINITE;
        return;
    }

    rm.score = value;
    rm.selDepth = thisThread.selDepth;
    rm.pv.resize(1);

    // A child searched only with a null window has no line of its own.
    for (Move* m = (ss + 1)->pv; m && *m != MOVE_NONE; ++m) rm.pv.push_back(*m);

    if (moveCount > 1) ++thisThread.bestMoveChanges;
}

// Checks that are discovered or do not lose material are searched one ply deeper, and so is
// every move right after a piece was captured in a light endgame.
bool extends_check_or_recapture(const Position& pos, Move move, bool givesCheck,
                                Piece priorCapture) {
    const bool safeCheck =
        givesCheck &&
        ((pos.blockers_for_king(~pos.side_to_move()) & from_sq(move)) || pos.see_ge(move));
    return safeCheck || (PieceValue[EG][priorCapture] > PawnValueEg &&
                         pos.non_pawn_material() <= 2 * RookValueMg);
}

template <NodeType NT>
Value search(SearchContext& ctx, Position& pos, Stack* ss, Value alpha, Value beta, Depth depth,
             bool cutNode) {
    constexpr bool PvNode = NT == PV;
    const bool rootNode = PvNode && ss->ply == 0;
    Thread& thisThread = ctx.thread;

    // A repetition the opponent cannot avoid is at least a draw for us.
    if (!rootNode && alpha < VALUE_DRAW && pos.has_game_cycle(ss->ply)) {
        alpha = jittered_draw(thisThread);
        if (alpha >= beta) return alpha;
    }

    // At the horizon the quiescence search takes over.
    if (depth <= 0) return qsearch<NT>(ctx, pos, ss, alpha, beta);

    // Node entry
    const Color us = pos.side_to_move();
    ss->inCheck = pos.checkers();
    const Piece priorCapture = pos.captured_piece();
    ss->moveCount = 0;
    if (PvNode) ss->pvDistance = 0;

    if (ctx.mainThread) ctx.mainThread->check_time();

    if (PvNode && thisThread.selDepth < ss->ply + 1) thisThread.selDepth = ss->ply + 1;

    // Aborted search, draws and the ply limit
    if (!rootNode) {
        if (ctx.stop.load(std::memory_order_relaxed) || pos.is_draw(ss->ply) || ss->ply >= MaxPly)
            return (ss->ply >= MaxPly && !ss->inCheck) ? Eval::evaluate(pos)
                                                       : jittered_draw(thisThread);

        // Mate-distance pruning: no line here can beat a mate already found nearer the root.
        alpha = std::max(mated_in(ss->ply), alpha);
        beta = std::min(mate_in(ss->ply + 1), beta);
        if (alpha >= beta) return alpha;
    }

    // The children start clean
    (ss + 1)->ply = ss->ply + 1;
    (ss + 1)->wasPv = false;
    (ss + 1)->excludedMove = MOVE_NONE;
    (ss + 2)->killers[0] = (ss + 2)->killers[1] = MOVE_NONE;
    if (!rootNode) (ss + 2)->historyScore = 0;
    const Square prevSq = to_sq((ss - 1)->currentMove);

    // Transposition table lookup. A verification search without the excluded move must not
    // see this node's own entry.
    const Move excludedMove = ss->excludedMove;
    const Key posKey = pos.table_key() ^ (excludedMove ? mixKey(excludedMove) : 0);
    auto [tte, found] = ctx.table.lookup(posKey);
    ss->hashHit = found;
    Value ttValue = found ? value_from_tt(tte->value(), ss->ply, pos.rule50_count()) : VALUE_NONE;
    Move ttMove = rootNode ? thisThread.rootMoves[thisThread.pvIndex].pv[0]
                  : found  ? tte->move()
                           : MOVE_NONE;

    if (!excludedMove) ss->wasPv = PvNode || (found && tte->is_pv());
    const bool formerPv = ss->wasPv && !PvNode;

    if (!excludedMove && ctx.experience)
        if (const Experience::ExpEntryEx* chain = ctx.experience->probe(posKey))
            import_experience<PvNode>(thisThread, pos, ss, chain, depth, beta, posKey,
                                      {tte, found, ttValue, ttMove, ctx.table.current_generation()},
                                      prevSq);

    // A PV node after a quiet move rewards that move in the shallow-ply statistics
    if (depth > ShallowPlyBonusDepth && ss->wasPv && !priorCapture && ss->ply >= 1 &&
        ss->ply <= ShallowPlies && is_ok((ss - 1)->currentMove))
        thisThread.shallowPlyHistory[ss->ply - 1][from_to((ss - 1)->currentMove)].update(
            history_bonus(depth - ShallowPlyBonusShift));

    thisThread.hashHitAverage = thisThread.hashHitAverage * (HashHitWindow - 1) / HashHitWindow +
                                HashHitWeight * ss->hashHit;

    // Table cut-off at non-PV nodes; near the fifty-move limit the stored score may no longer
    // hold.
    const bool ttCuts =
        !PvNode && ss->hashHit && ttValue != VALUE_NONE && tte->depth() >= depth &&
        (ttValue >= beta ? (tte->bound() & BOUND_LOWER) : (tte->bound() & BOUND_UPPER));
    if (ttCuts) {
        if (ttMove)
            update_stats_on_table_cut(thisThread, pos, ss, ttMove, ttValue >= beta, depth, prevSq,
                                      priorCapture);
        if (pos.rule50_count() < TableCutRule50Limit) return ttValue;
    }

    // Tablebase probe. At a PV node a bound that does not cut still caps or lifts the score.
    Value bestValue = -VALUE_INFINITE;
    Value maxValue = VALUE_INFINITE;
    if (!rootNode && ctx.tablebases.cardinality) {
        const TablebaseScore tb = probe_tablebases(ctx, pos, ss, depth);
        const bool tbCuts = tb.bound == BOUND_EXACT ||
                            (tb.bound == BOUND_LOWER && tb.value >= beta) ||
                            (tb.bound == BOUND_UPPER && tb.value <= alpha);
        if (tbCuts) {
            tte->store(posKey, value_to_table(tb.value, ss->ply), ss->wasPv, tb.bound,
                       std::min(MaxPly - 1, depth + TablebaseStoreDepthBonus), MOVE_NONE,
                       VALUE_NONE, ctx.table.current_generation());
            return tb.value;
        }

        if (PvNode && tb.bound == BOUND_LOWER) {
            bestValue = tb.value;
            alpha = std::max(alpha, tb.value);
        } else if (PvNode && tb.bound == BOUND_UPPER)
            maxValue = tb.value;
    }

    const bool ttCapture = ttMove && pos.capture_or_promotion(ttMove);

    // Static evaluation. In check there is none, and nothing is pruned before the moves.
    if (ss->inCheck) ss->staticEval = VALUE_NONE;
    const Value eval = ss->inCheck ? VALUE_NONE : evaluate_node(ctx, pos, ss, tte, posKey, ttValue);
    const bool improving = !ss->inCheck && ((ss - 2)->staticEval == VALUE_NONE
                                                ? ss->staticEval > (ss - 4)->staticEval ||
                                                      (ss - 4)->staticEval == VALUE_NONE
                                                : ss->staticEval > (ss - 2)->staticEval);
    StateInfo st;

    if (!ss->inCheck) {
        // A quiet move that worsened the static evaluation for its side was a poor move.
        const bool judgeParentMove =
            is_ok((ss - 1)->currentMove) && !priorCapture && !(ss - 1)->inCheck;
        if (judgeParentMove) {
            const int bonus =
                std::clamp(-StaticEvalHistoryScale * depth *
                               int((ss - 1)->staticEval + ss->staticEval - NullMoveEvalShift),
                           -StaticEvalHistoryLimit, StaticEvalHistoryLimit);
            thisThread.quietHistory[~us][from_to((ss - 1)->currentMove)].update(bonus);
        }

        // Without a table move a PV node is searched shallower first.
        if (PvNode && !ttMove && depth >= NoTableMoveDepth) depth -= NoTableMoveCut;

        // Reverse futility pruning: the evaluation beats beta by a margin that grows with depth.
        const bool reverseFutility = !PvNode && depth <= ReverseFutilityDepth &&
                                     eval - ReverseFutilityMargin * (depth - improving) >= beta &&
                                     eval < VALUE_KNOWN_WIN;
        if (reverseFutility) return eval;

        // Null move search, unless the last move was one, looked good, or we lack pieces
        const bool tryNullMove =
            !PvNode && (ss - 1)->currentMove != MOVE_NULL &&
            (ss - 1)->historyScore <= NullMoveMaxPreviousHistory && eval >= beta &&
            eval >= ss->staticEval &&
            ss->staticEval >= beta - NullMoveMarginPerDepth * depth -
                                  NullMoveImprovingMargin * improving +
                                  NullMovePvMargin * ss->wasPv + NullMoveBaseMargin &&
            !excludedMove && pos.non_pawn_material(us) &&
            (ss->ply >= thisThread.nullMoveMinPly || us != thisThread.nullMoveColor);
        if (tryNullMove) {
            const Value nullValue = null_move_search(ctx, pos, ss, st, beta, depth, eval, cutNode);
            if (nullValue != VALUE_NONE) return nullValue;
        }

        // ProbCut, unless the table already says a shallower search stays below its bound
        const Value probCutBeta = beta + ProbCutMargin - ProbCutImprovingMargin * improving;
        const bool tryProbCut = !PvNode && depth > ProbCutDepth &&
                                std::abs(beta) < VALUE_TB_WIN_IN_MAX_PLY &&
                                !(ss->hashHit && tte->depth() >= depth - ProbCutReduction &&
                                  ttValue != VALUE_NONE && ttValue < probCutBeta);
        if (tryProbCut) {
            const Value cut = probcut(ctx, pos, ss, st, {tte, posKey, ttMove, ttValue}, probCutBeta,
                                      depth, cutNode);
            if (cut != VALUE_NONE) return cut;
        }
    }

    // ProbCut in check: a table capture that beats beta by a wide margin at nearly full depth cuts.
    const bool inCheckProbCut =
        !PvNode && ss->inCheck && depth >= InCheckProbCutDepth && ttCapture &&
        (tte->bound() & BOUND_LOWER) && tte->depth() >= depth - ProbCutReduction &&
        ttValue >= beta + InCheckProbCutMargin && std::abs(ttValue) <= VALUE_KNOWN_WIN &&
        std::abs(beta) <= VALUE_KNOWN_WIN;
    if (inCheckProbCut) return beta + InCheckProbCutMargin;

    // Move loop, in the move picker's order
    const PieceToTable* followUps[] = {
        (ss - 1)->followUpTable, (ss - 2)->followUpTable, nullptr, (ss - 4)->followUpTable, nullptr,
        (ss - 6)->followUpTable};

    const Move counterMove = thisThread.counterMoveTable[pos.piece_on(prevSq)][prevSq];

    MovePicker mp(pos, ttMove, depth, &thisThread.quietHistory, &thisThread.shallowPlyHistory,
                  &thisThread.captureStats, followUps, counterMove, ss->killers, ss->ply);

    const NodeClaim claim(ctx.breadcrumbs, &thisThread, posKey, ss->ply);

    // Depth limit for the PV child: at the root the iteration's depth, elsewhere one more.
    const Depth maxNextDepth = rootNode ? depth : depth + 1;

    // Only a PV node has a line to keep: the others keep their frames small.
    Move pv[PvNode ? MaxPly + 1 : 1], capturesSearched[32], quietsSearched[64];
    Move bestMove = MOVE_NONE;
    int moveCount = 0, captureCount = 0, quietCount = 0;
    // Both hold for the rest of the node once set.
    bool moveCountPruning = false, singularQuietLMR = false;

    for (Move move; (move = mp.next_move(moveCountPruning)) != MOVE_NONE;) {
        if (move == excludedMove) continue;

        // At the root only the moves of the current group of lines are searched.
        if (rootNode && !std::count(thisThread.rootMoves.begin() + thisThread.pvIndex,
                                    thisThread.rootMoves.begin() + thisThread.pvLast, move))
            continue;

        if (!rootNode && !pos.legal(move)) continue;

        // The child's table bucket is fetched while the move is judged: a pruned move wastes
        // only the fetch.
        const Key keyAfter = pos.key_after(move);
        ctx.table.prefetch(keyAfter);

        ss->moveCount = ++moveCount;

        if (rootNode && ctx.mainThread && ctx.pool.elapsed() > PvOutputDelay)
            sync_cout << "info depth " << depth << " currmove "
                      << UCI::move(move, pos.is_chess960()) << " currmovenumber "
                      << moveCount + thisThread.pvIndex << sync_endl;

        if (PvNode) (ss + 1)->pv = nullptr;

        // Properties of the move
        const bool captureOrPromotion = pos.capture_or_promotion(move);
        const Piece movedPiece = pos.moved_piece(move);
        const bool givesCheck = pos.gives_check(move);
        const Square to = to_sq(move);
        const int s0 = (*followUps[0])[movedPiece][to];
        const int s1 = (*followUps[1])[movedPiece][to];
        const int s3 = (*followUps[3])[movedPiece][to];
        const int s5 = (*followUps[5])[movedPiece][to];

        // Pruning at shallow depth, once a line scores above a tablebase loss
        const bool pruneShallow =
            !rootNode && pos.non_pawn_material(us) && bestValue > VALUE_TB_LOSS_IN_MAX_PLY;
        if (pruneShallow) {
            moveCountPruning = moveCount >= late_move_limit(improving, depth);

            // The depth a reduced search of the move would likely get
            const Depth lmrDepth =
                std::max(depth - 1 - ctx.reductions.reduction(improving, depth, moveCount), 0);

            if (captureOrPromotion || givesCheck) {
                // Captures with a poor record, and those that lose too much material
                const bool poorCapture =
                    !givesCheck && lmrDepth < 1 &&
                    thisThread.captureStats[movedPiece][to][captured_type_of(pos, move)] < 0;
                if (poorCapture) continue;

                if (!pos.see_ge(move, Value(-CaptureSeeMarginPerDepth * depth))) continue;
            } else {
                // Counter-move pruning: both last follow-ups rate the move badly
                const bool badFollowUp =
                    lmrDepth < CounterMovePruningDepth +
                                   ((ss - 1)->historyScore > 0 || (ss - 1)->moveCount == 1) &&
                    s0 < 0 && s1 < 0;
                if (badFollowUp) continue;

                // Futility pruning: even a margin over the evaluation stays below alpha
                const bool futile =
                    lmrDepth < FutilityDepth && !ss->inCheck &&
                    ss->staticEval + FutilityMargin + FutilityMarginPerDepth * lmrDepth <= alpha &&
                    s0 + s1 + s3 + s5 / 3 < FutilityHistoryLimit;
                if (futile) continue;

                // Quiet moves that lose material, more of it allowed with depth
                if (!pos.see_ge(move, Value(-(QuietSeeBase - std::min(lmrDepth, QuietSeeDepthCap)) *
                                            lmrDepth * lmrDepth)))
                    continue;
            }
        }

        // Extensions. Singular search of the table move, which may also cut the whole node.
        const bool trySingular = depth >= SingularDepth && move == ttMove && !rootNode &&
                                 !excludedMove && std::abs(ttValue) < VALUE_KNOWN_WIN &&
                                 (tte->bound() & BOUND_LOWER) &&
                                 tte->depth() >= depth - SingularTableDepthMargin;
        int extension = 0;
        if (trySingular) {
            const Singularity singular =
                singular_search(ctx, pos, ss, move, ttValue, beta, depth, formerPv, cutNode);
            if (singular.cut != VALUE_NONE) return singular.cut;
            if (singular.extension) {
                extension = singular.extension;
                singularQuietLMR = !ttCapture;
            }
        } else
            extension = extends_check_or_recapture(pos, move, givesCheck, priorCapture);

        const Depth newDepth = depth - 1 + extension;

        // Make the move. A singular search in between may have pushed the bucket out.
        if (trySingular) ctx.table.prefetch(keyAfter);

        ss->currentMove = move;
        ss->followUpTable =
            &thisThread.followUpHistory[ss->inCheck][captureOrPromotion][movedPiece][to];

        make_move(pos, thisThread, move, st, givesCheck);

        (ss + 1)->pvDistance = ss->pvDistance + moveCount - 1;

        // Late move reduction: late moves, and captures that look poor, are first searched
        // shallower with a null window.
        const bool reduceLateMove =
            depth >= LmrMinDepth && moveCount > 1 + 2 * rootNode &&
            (!captureOrPromotion || moveCountPruning ||
             ss->staticEval + PieceValue[EG][pos.captured_piece()] <= alpha || cutNode ||
             (!ss->wasPv && thisThread.captureStats[movedPiece][to][type_of(pos.captured_piece())] <
                                LmrCaptureHistoryLimit) ||
             thisThread.hashHitAverage < LowHashHitAverage);
        Value value = VALUE_NONE; // set on every path below; the compiler cannot see it
        if (reduceLateMove) {
            if (!captureOrPromotion)
                ss->historyScore =
                    thisThread.quietHistory[us][from_to(move)] + s0 + s1 + s3 - HistoryScoreOffset;

            LateMoveFacts facts;
            facts.baseReduction = ctx.reductions.reduction(improving, depth, moveCount);
            facts.newDepth = newDepth;
            facts.moveCount = moveCount;
            facts.rootNode = rootNode;
            facts.pvNode = PvNode;
            facts.cutNode = cutNode;
            facts.wasPv = ss->wasPv;
            facts.formerPv = formerPv;
            facts.likelyFailLow =
                PvNode && ttMove && (tte->bound() & BOUND_UPPER) &&
                ttValue < alpha + LikelyFailLowMargin + LikelyFailLowMarginPerDepth * depth &&
                tte->depth() >= depth;
            facts.sharedNode = claim.marked();
            facts.highHashHits = thisThread.hashHitAverage > HighHashHitAverage;
            facts.stableRoot =
                thisThread.rootDepth > StableRootDepth && thisThread.bestMoveChanges <= 2;
            facts.moveCountPruning = moveCountPruning;
            facts.singularQuiet = singularQuietLMR;
            facts.ttCapture = ttCapture;
            facts.parentMoveCount = (ss - 1)->moveCount;
            facts.failedHighCount = thisThread.failedHighCount;
            facts.childNearPv = (ss + 1)->pvDistance < NearPvDistance;
            facts.quiet = !captureOrPromotion;
            facts.inCheck = ss->inCheck;
            facts.escapesCapture = !captureOrPromotion && !cutNode && type_of(move) == NORMAL &&
                                   !pos.see_ge(reverse_move(move));
            facts.pawnMove = type_of(movedPiece) == PAWN;
            facts.historyScore = ss->historyScore;
            facts.parentHistoryScore = (ss - 1)->historyScore;
            facts.checkEvasionHistory = thisThread.quietHistory[us][from_to(move)] + s0;
            facts.losingCapture = captureOrPromotion && !givesCheck &&
                                  ss->staticEval + PieceValue[EG][pos.captured_piece()] +
                                          LosingCaptureMarginPerDepth * depth <=
                                      alpha;

            const Depth d = lmr_reduction(facts);
            value = -search<NonPV>(ctx, pos, ss + 1, -(alpha + 1), -alpha, d, true);

            // A reduced move that beats alpha is searched again at full depth.
            const bool fullDepthSearch = d < newDepth && value > alpha;
            if (fullDepthSearch) {
                value = -search<NonPV>(ctx, pos, ss + 1, -(alpha + 1), -alpha, newDepth, !cutNode);

                if (!captureOrPromotion) {
                    const int bonus =
                        value > alpha ? history_bonus(newDepth) : -history_bonus(newDepth);
                    update_continuation_histories(ss, movedPiece, to, bonus);
                }
            }
        }
        // Full-depth null-window search
        else if (!PvNode || moveCount > 1)
            value = -search<NonPV>(ctx, pos, ss + 1, -(alpha + 1), -alpha, newDepth, !cutNode);

        // The PV child: the first move, or a later one that raised alpha in a null-window search.
        if (PvNode && (moveCount == 1 || (value > alpha && (rootNode || value < beta)))) {
            (ss + 1)->pv = pv;
            (ss + 1)->pv[0] = MOVE_NONE;

            value = -search<PV>(ctx, pos, ss + 1, -beta, -alpha, std::min(newDepth, maxNextDepth),
                                false);
        }

        // Undo the move
        pos.undo_move(move);

        if (ctx.stop.load(std::memory_order_relaxed)) return VALUE_ZERO;

        if (rootNode) update_root_move(thisThread, ss, move, value, alpha, moveCount);

        // New best move
        if (value > bestValue) {
            bestValue = value;

            if (value > alpha) {
                bestMove = move;

                if (PvNode && !rootNode) update_pv(ss->pv, move, (ss + 1)->pv);

                if (PvNode && value < beta)
                    alpha = value;
                else {
                    ss->historyScore = 0;
                    break;
                }
            }
        }

        // Remember the moves that did not raise alpha, for the statistics
        if (move != bestMove) {
            if (captureOrPromotion && captureCount < 32)
                capturesSearched[captureCount++] = move;
            else if (!captureOrPromotion && quietCount < 64)
                quietsSearched[quietCount++] = move;
        }
    }

    // Mate and stalemate
    if (!moveCount) bestValue = excludedMove ? alpha : ss->inCheck ? mated_in(ss->ply) : VALUE_DRAW;

    // Statistics
    if (bestMove)
        update_stats_after_search(thisThread, pos, ss, bestMove, bestValue, beta, prevSq,
                                  quietsSearched, quietCount, capturesSearched, captureCount,
                                  depth);
    // No move raised alpha, or there was none to play: the previous move was a good one.
    else if ((depth >= 3 || PvNode) && !priorCapture)
        update_continuation_histories(ss - 1, pos.piece_on(prevSq), prevSq, history_bonus(depth));

    // A tablebase upper bound caps a PV node
    if (PvNode) bestValue = std::min(bestValue, maxValue);

    // The PV mark: a fail-low under a PV parent takes it, otherwise the child must have it too
    if (bestValue <= alpha)
        ss->wasPv = ss->wasPv || ((ss - 1)->wasPv && depth > 3);
    else if (depth > 3)
        ss->wasPv = ss->wasPv && (ss + 1)->wasPv;

    // Store the result
    if (!excludedMove && !(rootNode && thisThread.pvIndex))
        tte->store(posKey, value_to_table(bestValue, ss->ply), ss->wasPv,
                   bestValue >= beta    ? BOUND_LOWER
                   : PvNode && bestMove ? BOUND_EXACT
                                        : BOUND_UPPER,
                   depth, bestMove, ss->staticEval, ctx.table.current_generation());

    return bestValue;
}

template <NodeType NT>
Value qsearch(SearchContext& ctx, Position& pos, Stack* ss, Value alpha, Value beta, Depth depth) {
    constexpr bool PvNode = NT == PV;
    Thread& thisThread = ctx.thread;
    const Value oldAlpha = alpha;

    // Node entry. Only a PV node has a line to keep.
    Move pv[PvNode ? MaxPly + 1 : 1];
    if (PvNode) {
        (ss + 1)->pv = pv;
        ss->pv[0] = MOVE_NONE;
    }
    (ss + 1)->ply = ss->ply + 1;
    ss->inCheck = pos.checkers();

    // Draws and the ply limit
    if (pos.is_draw(ss->ply) || ss->ply >= MaxPly)
        return (ss->ply >= MaxPly && !ss->inCheck) ? Eval::evaluate(pos) : VALUE_DRAW;

    // Quiet checks are only searched at the first quiescence ply, so only that ply's entries
    // hold a result with them.
    const Depth ttDepth =
        ss->inCheck || depth >= DEPTH_QS_CHECKS ? DEPTH_QS_CHECKS : DEPTH_QS_NO_CHECKS;

    // Transposition table lookup
    const Key posKey = pos.table_key();
    auto [tte, found] = ctx.table.lookup(posKey);
    ss->hashHit = found;
    const Value ttValue =
        found ? value_from_tt(tte->value(), ss->ply, pos.rule50_count()) : VALUE_NONE;
    const Move ttMove = found ? tte->move() : MOVE_NONE;
    const bool pvHit = found && tte->is_pv();

    // Table cut-off at non-PV nodes
    const bool ttCuts =
        !PvNode && found && ttValue != VALUE_NONE && tte->depth() >= ttDepth &&
        (ttValue >= beta ? (tte->bound() & BOUND_LOWER) : (tte->bound() & BOUND_UPPER));
    if (ttCuts) return ttValue;

    // Stand pat: the side to move can usually do at least as well as the static evaluation.
    Value bestValue = -VALUE_INFINITE, futilityBase = -VALUE_INFINITE;
    if (ss->inCheck)
        ss->staticEval = VALUE_NONE;
    else {
        if (found) {
            ss->staticEval = bestValue = tte->static_eval();
            if (bestValue == VALUE_NONE) ss->staticEval = bestValue = Eval::evaluate(pos);

            const bool ttValueIsBetter =
                ttValue != VALUE_NONE &&
                (tte->bound() & (ttValue > bestValue ? BOUND_LOWER : BOUND_UPPER));
            if (ttValueIsBetter) bestValue = ttValue;
        } else
            ss->staticEval = bestValue = (ss - 1)->currentMove != MOVE_NULL
                                             ? Eval::evaluate(pos)
                                             : -(ss - 1)->staticEval + NullMoveEvalShift;

        if (bestValue >= beta) {
            if (!found)
                tte->store(posKey, value_to_table(bestValue, ss->ply), false, BOUND_LOWER,
                           DEPTH_NONE, MOVE_NONE, ss->staticEval, ctx.table.current_generation());
            return bestValue;
        }

        if (PvNode && bestValue > alpha) alpha = bestValue;

        futilityBase = bestValue + QsFutilityMargin;
    }

    // Move loop, in the move picker's order
    const PieceToTable* followUps[] = {
        (ss - 1)->followUpTable, (ss - 2)->followUpTable, nullptr, (ss - 4)->followUpTable, nullptr,
        (ss - 6)->followUpTable};

    MovePicker mp(pos, ttMove, depth, &thisThread.quietHistory, &thisThread.captureStats, followUps,
                  to_sq((ss - 1)->currentMove));

    StateInfo st;
    Move bestMove = MOVE_NONE;
    int moveCount = 0;

    for (Move move; (move = mp.next_move()) != MOVE_NONE;) {
        // Properties of the move
        const bool givesCheck = pos.gives_check(move);
        const bool captureOrPromotion = pos.capture_or_promotion(move);

        moveCount++;

        // Futility pruning: captures that cannot lift the score to alpha.
        const bool tryFutility = bestValue > VALUE_TB_LOSS_IN_MAX_PLY && !givesCheck &&
                                 futilityBase > -VALUE_KNOWN_WIN && type_of(move) != PROMOTION;
        if (tryFutility) {
            if (moveCount > 2) continue;

            const Value futilityValue = futilityBase + PieceValue[EG][pos.piece_on(to_sq(move))];

            if (futilityValue <= alpha) {
                bestValue = std::max(bestValue, futilityValue);
                continue;
            }

            if (futilityBase <= alpha && !pos.see_ge(move, VALUE_ZERO + 1)) {
                bestValue = std::max(bestValue, futilityBase);
                continue;
            }
        }

        // Moves that lose material are not searched once a score is known.
        if (bestValue > VALUE_TB_LOSS_IN_MAX_PLY && !pos.see_ge(move)) continue;

        ctx.table.prefetch(pos.key_after(move));

        if (!pos.legal(move)) {
            moveCount--;
            continue;
        }

        // A legal move becomes this ply's move
        ss->currentMove = move;
        ss->followUpTable = &thisThread.followUpHistory[ss->inCheck][captureOrPromotion]
                                                       [pos.moved_piece(move)][to_sq(move)];

        // Counter-move pruning of quiet evasions: both last follow-ups rate the move badly.
        const bool badFollowUp = !captureOrPromotion && bestValue > VALUE_TB_LOSS_IN_MAX_PLY &&
                                 (*followUps[0])[pos.moved_piece(move)][to_sq(move)] < 0 &&
                                 (*followUps[1])[pos.moved_piece(move)][to_sq(move)] < 0;
        if (badFollowUp) continue;

        // Make, search and undo the move
        make_move(pos, thisThread, move, st, givesCheck);
        const Value value = -qsearch<NT>(ctx, pos, ss + 1, -beta, -alpha, depth - 1);
        pos.undo_move(move);

        // New best move
        if (value > bestValue) {
            bestValue = value;

            if (value > alpha) {
                bestMove = move;

                if (PvNode) update_pv(ss->pv, move, (ss + 1)->pv);

                if (PvNode && value < beta)
                    alpha = value;
                else
                    break;
            }
        }
    }

    // Checkmate: in check with no legal evasion
    if (ss->inCheck && bestValue == -VALUE_INFINITE) return mated_in(ss->ply);

    // Store the result
    tte->store(posKey, value_to_table(bestValue, ss->ply), pvHit,
               bestValue >= beta                ? BOUND_LOWER
               : PvNode && bestValue > oldAlpha ? BOUND_EXACT
                                                : BOUND_UPPER,
               ttDepth, bestMove, ss->staticEval, ctx.table.current_generation());

    return bestValue;
}

} // namespace

namespace {

// Contempt for the side to move as a score: the endgame part is half the middlegame one.
Score contempt_score(int ct, Color us) {
    return us == WHITE ? make_score(ct, ct / 2) : -make_score(ct, ct / 2);
}

// The root contempt in internal units; in analysis it may be limited to one colour or switched off.
int root_contempt(const Settings& settings, const LimitsType& limits, Color us) {
    const int ct = settings.contempt * PawnValueEg / 100;
    if (!limits.infinite && !settings.analyseMode) return ct;

    const AnalysisContempt side = settings.analysisContempt;
    return side == AnalysisContempt::Off                    ? 0
           : side == AnalysisContempt::Both                 ? ct
           : side == AnalysisContempt::White && us == BLACK ? -ct
           : side == AnalysisContempt::Black && us == WHITE ? -ct
                                                            : ct;
}

} // namespace

// After an iteration: stop the search, or let the next iteration search no deeper, once it has
// used the time this move deserves.
void MainThread::budget_next_iteration(Value bestValue, int iterIdx, Depth lastBestMoveDepth,
                                       double& timeReduction, double& totBestMoveChanges) {
    if (!pool.limits.uses_time_control() || pool.stop || stopAtPonderhit) return;

    const double fallingEval =
        std::clamp((FallingEvalBase + FallingEvalPerBestScore * (previousBestScore - bestValue) +
                    FallingEvalPerIterationScore * (iterationScores[iterIdx] - bestValue)) /
                       FallingEvalDivisor,
                   FallingEvalMin, FallingEvalMax);

    // A best move that has been stable for long needs less time.
    timeReduction = lastBestMoveDepth + StableBestMoveDepths < completedDepth
                        ? StableBestMoveReduction
                        : UnstableBestMoveReduction;
    const double reduction =
        (LastTimeReductionWeight + lastTimeReduction) / (TimeReductionDivisor * timeReduction);

    for (Thread* th : pool) {
        totBestMoveChanges += th->bestMoveChanges;
        th->bestMoveChanges = 0;
    }
    const double bestMoveInstability = 1 + BestMoveChangesWeight * totBestMoveChanges / pool.size();

    double totalTime = double(pool.time.optimum()) * fallingEval * reduction * bestMoveInstability;

    if (rootMoves.size() == 1) totalTime = std::min(SingleMoveTime, totalTime);

    if (double(pool.elapsed()) > totalTime) {
        if (pondering)
            stopAtPonderhit = true;
        else
            pool.stop = true;
    } else if (pool.allowDeepening && !pondering &&
               double(pool.elapsed()) > totalTime * DeepeningTimeShare)
        pool.allowDeepening = false;
    else
        pool.allowDeepening = true;
}

// Iterative deepening: every thread deepens its own copy of the root, one ply at a time.
void Thread::search() {
    SearchContext ctx(*this);
    MainThread* const mainThread = ctx.mainThread;

    // The plies before the root: cleared, their continuation tables at a neutral entry
    Stack stack[MaxPly + 10], *ss = stack + 7;
    std::memset(ss - 7, 0, 10 * sizeof(Stack));
    for (int i = 7; i > 0; i--) (ss - i)->followUpTable = &followUpHistory[0][0][NO_PIECE][SQ_A1];

    Move pv[MaxPly + 1];
    ss->pv = pv;

    if (mainThread) {
        const Value start = mainThread->previousBestScore == VALUE_INFINITE
                                ? VALUE_ZERO
                                : mainThread->previousBestScore;
        for (Value& v : mainThread->iterationScores) v = start;
    }

    // The shallow-ply statistics move two plies towards the root with the game.
    std::copy(shallowPlyHistory.begin() + 2, shallowPlyHistory.end(), shallowPlyHistory.begin());
    for (int p = 2; p < ShallowPlies; ++p) shallowPlyHistory[p].fill(0);

    // Lines to search, strength limit and contempt for this search
    const Settings& settings = pool.settings;
    size_t multiPV = settings.multiPV;
    Skill skill = Skill::from(settings);

    hashHitAverage = HashHitAverageStart;

    if (skill.enabled()) multiPV = std::max(multiPV, SkillMinMultiPV);
    multiPV = std::min(multiPV, rootMoves.size());

    const int ct = root_contempt(settings, ctx.limits, rootPos.side_to_move());
    contempt = contempt_score(ct, rootPos.side_to_move());

    // Carried from one iteration to the next: the window, the best move's history and the time
    // figures of the main thread.
    Value bestValue = -VALUE_INFINITE, alpha = -VALUE_INFINITE, beta = VALUE_INFINITE;
    Value delta = -VALUE_INFINITE;
    Move lastBestMove = MOVE_NONE;
    Depth lastBestMoveDepth = 0;
    double timeReduction = 1, totBestMoveChanges = 0;
    int iterIdx = 0;
    int searchAgainCounter = 0;

    while (++rootDepth < MaxPly && !ctx.stop &&
           !(ctx.limits.depth && mainThread && rootDepth > ctx.limits.depth)) {
        for (RootMove& rm : rootMoves) rm.previousScore = rm.score;

        size_t pvFirst = 0;
        pvLast = 0;

        if (!pool.allowDeepening) searchAgainCounter++;

        for (pvIndex = 0; pvIndex < multiPV && !ctx.stop; ++pvIndex) {
            // Each group of equally ranked moves is searched on its own.
            if (pvIndex == pvLast) {
                pvFirst = pvLast;
                for (pvLast++; pvLast < rootMoves.size(); pvLast++)
                    if (rootMoves[pvLast].tbRank != rootMoves[pvFirst].tbRank) break;
            }

            selDepth = 0;

            // Aspiration window around the line's previous score
            if (rootDepth >= AspirationDepth) {
                const Value prev = rootMoves[pvIndex].previousScore;
                delta = Value(AspirationDelta);
                alpha = std::max(prev - delta, -VALUE_INFINITE);
                beta = std::min(prev + delta, VALUE_INFINITE);

                // Contempt grows with the score: a side that is ahead avoids draws more.
                const int dct = ct + (DynamicContemptBase - ct / 2) * prev /
                                         (std::abs(prev) + DynamicContemptScale);
                contempt = contempt_score(dct, rootPos.side_to_move());
            }

            // Search the line, widening the window on each side it fails
            failedHighCount = 0;
            while (true) {
                const Depth adjustedDepth =
                    std::max(1, rootDepth - failedHighCount - searchAgainCounter);
                bestValue =
                    Halvane::search<PV>(ctx, rootPos, ss, alpha, beta, adjustedDepth, false);

                std::stable_sort(rootMoves.begin() + pvIndex, rootMoves.begin() + pvLast);

                if (ctx.stop) break;

                // A failed window of a long search is shown at once.
                const bool showBound = mainThread && multiPV == 1 &&
                                       (bestValue <= alpha || bestValue >= beta) &&
                                       ctx.pool.elapsed() > PvOutputDelay;
                if (showBound) sync_cout << UCI::pv(*this, rootDepth, alpha, beta) << sync_endl;

                if (bestValue <= alpha) {
                    beta = (alpha + beta) / 2;
                    alpha = std::max(bestValue - delta, -VALUE_INFINITE);

                    failedHighCount = 0;
                    if (mainThread) mainThread->stopAtPonderhit = false;
                } else if (bestValue >= beta) {
                    beta = std::min(bestValue + delta, VALUE_INFINITE);
                    ++failedHighCount;
                } else
                    break;

                delta += delta / AspirationGrowthDivisor + AspirationGrowth;
            }

            std::stable_sort(rootMoves.begin() + pvFirst, rootMoves.begin() + pvIndex + 1);

            if (mainThread &&
                (ctx.stop || pvIndex + 1 == multiPV || ctx.pool.elapsed() > PvOutputDelay))
                sync_cout << UCI::pv(*this, rootDepth, alpha, beta) << sync_endl;
        }

        // Iteration done: bookkeeping and the stop conditions
        if (!ctx.stop) completedDepth = rootDepth;

        if (rootMoves[0].pv[0] != lastBestMove) {
            lastBestMove = rootMoves[0].pv[0];
            lastBestMoveDepth = rootDepth;
        }

        // "go mate N": a mate in N moves or fewer ends the search.
        const bool mateFound = ctx.limits.mate && bestValue >= VALUE_MATE_IN_MAX_PLY &&
                               VALUE_MATE - bestValue <= 2 * int64_t(ctx.limits.mate);
        if (mateFound) ctx.stop = true;

        if (!mainThread) continue;

        // A limit reached during the first iteration takes effect as soon as it is done.
        if (completedDepth == 1 && mainThread->limit_reached()) ctx.stop = true;

        if (skill.enabled() && skill.time_to_pick(rootDepth))
            skill.pick_best(rootMoves, multiPV, mainThread->random);

        totBestMoveChanges /= 2;

        mainThread->budget_next_iteration(bestValue, iterIdx, lastBestMoveDepth, timeReduction,
                                          totBestMoveChanges);

        mainThread->iterationScores[iterIdx] = bestValue;
        iterIdx = (iterIdx + 1) & 3;
    }

    if (!mainThread) return;

    mainThread->lastTimeReduction = timeReduction;

    // The weakened pick is played instead of the best line.
    if (skill.enabled()) {
        const Move pick =
            skill.best ? skill.best : skill.pick_best(rootMoves, multiPV, mainThread->random);
        std::swap(rootMoves[0], *std::find(rootMoves.begin(), rootMoves.end(), pick));
    }
}

} // namespace Halvane
