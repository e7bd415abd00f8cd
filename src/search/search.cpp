#include "search/search.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "experience/experience.h"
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

namespace Search {

LimitsType Limits;

} // namespace Search

using namespace Search;
using namespace Search::Tuning;

namespace {

enum NodeType { NonPV, PV };

int Reductions[MaxMoves]; // by depth or move count

Depth reduction(bool improving, Depth d, int mn) {
    const int r = Reductions[d] * Reductions[mn];
    return (r + ReductionRounding) / 1024 + (!improving && r > NotImprovingReductionAbove);
}

constexpr int late_move_limit(bool improving, Depth d) {
    return (LateMoveBase + d * d) / (2 - improving);
}

// Every move the search makes is a node of its thread. Only the owner writes the counter, so a
// plain load and store keep it exact.
void make_move(Position& pos, Thread& th, Move m, StateInfo& st, bool givesCheck) {
    th.nodes.store(th.nodes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    pos.do_move(m, st, givesCheck);
    // A capture changes the material entry that the evaluation below will read.
    if (pos.captured_piece()) __builtin_prefetch(th.materialTable[pos.material_key()]);
}

// A null move is not a node.
void make_null_move(Position& pos, StateInfo& st) {
    pos.do_null_move(st);
    prefetch_tt(pos.table_key());
}

// Draws score -1 or +1 so that the search does not see every draw line as exactly equal.
Value jittered_draw(const Thread& thisThread) {
    return VALUE_DRAW - 1 + Value(2 * (thisThread.nodes.load(std::memory_order_relaxed) & 1));
}

// Threads note the nodes near the root that they search, so that others reduce those more.
struct Breadcrumb {
    std::atomic<Thread*> thread;
    std::atomic<Key> key;
};
Breadcrumb breadcrumbs[1024];

// Claims a shallow node for this thread for as long as the node is searched.
class NodeClaim {
public:
    NodeClaim(Thread* thisThread, Key posKey, int ply) {
        if (ply >= 8) return;
        record = &breadcrumbs[posKey & (std::size(breadcrumbs) - 1)];
        Thread* owner = record->thread.load(std::memory_order_relaxed);
        if (!owner) {
            record->thread.store(thisThread, std::memory_order_relaxed);
            record->key.store(posKey, std::memory_order_relaxed);
            owning = true;
        } else if (owner != thisThread)
            otherThread = record->key.load(std::memory_order_relaxed) == posKey;
    }

    ~NodeClaim() {
        if (owning) record->thread.store(nullptr, std::memory_order_relaxed);
    }

    bool marked() const { return otherThread; }

private:
    Breadcrumb* record = nullptr;
    bool owning = false;
    bool otherThread = false;
};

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
        if (is_ok((ss - i)->currentMove)) (*(ss - i)->followUpTable)[pc][to] << bonus;
    }
}

void update_quiet_stats(Thread& thisThread, const Position& pos, Stack* ss, Move move, int bonus,
                        Depth depth) {
    if (ss->killers[0] != move) {
        ss->killers[1] = ss->killers[0];
        ss->killers[0] = move;
    }

    const Color us = pos.side_to_move();
    thisThread.quietHistory[us][from_to(move)] << bonus;
    update_continuation_histories(ss, pos.moved_piece(move), to_sq(move), bonus);

    if (type_of(pos.moved_piece(move)) != PAWN)
        thisThread.quietHistory[us][from_to(reverse_move(move))] << -bonus;

    if (is_ok((ss - 1)->currentMove)) {
        const Square prevSq = to_sq((ss - 1)->currentMove);
        thisThread.counterMoveTable[pos.piece_on(prevSq)][prevSq] = move;
    }

    if (depth > ShallowPlyQuietDepth && ss->ply < ShallowPlies)
        thisThread.shallowPlyHistory[ss->ply][from_to(move)] << history_bonus(depth - 7);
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
            thisThread.quietHistory[us][from_to(quietsSearched[i])] << -bonus2;
            update_continuation_histories(ss, pos.moved_piece(quietsSearched[i]),
                                          to_sq(quietsSearched[i]), -bonus2);
        }
    } else
        captureStats[pos.moved_piece(bestMove)][to_sq(bestMove)][captured_type_of(pos, bestMove)]
            << bonus1;

    // The previous quiet move was refuted early: it was a poor try.
    if (((ss - 1)->moveCount == 1 + (ss - 1)->hashHit ||
         (ss - 1)->currentMove == (ss - 1)->killers[0]) &&
        !pos.captured_piece())
        update_continuation_histories(ss - 1, pos.piece_on(prevSq), prevSq, -bonus1);

    for (int i = 0; i < captureCount; ++i) {
        const Move m = capturesSearched[i];
        captureStats[pos.moved_piece(m)][to_sq(m)][captured_type_of(pos, m)] << -bonus1;
    }
}

// What the table holds at a node as the experience import leaves it.
struct TableView {
    HashSlot* slot;
    bool found;
    Value& value;
    Move& move;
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
                           v < beta ? BOUND_EXACT : BOUND_LOWER, e->depth, m, VALUE_NONE);
            if (PvNode) return;
        }
        if (PvNode) continue;

        const int bonus = history_bonus(e->depth);
        const bool quiet = !pos.capture_or_promotion(m);
        if (v >= beta) {
            if (quiet) update_quiet_stats(thisThread, pos, ss, m, bonus, e->depth);
            if (!priorCapture && (ss - 1)->moveCount < 3)
                update_continuation_histories(ss - 1, pos.piece_on(prevSq), prevSq,
                                              -history_bonus(e->depth + 1));
        } else if (quiet) {
            thisThread.quietHistory[pos.side_to_move()][from_to(m)] << -bonus;
            update_continuation_histories(ss, pos.moved_piece(m), to_sq(m), -bonus);
        }
    }
}

// Null move search with verification at high depths: when even passing keeps the score above
// beta, the node would likely fail high. VALUE_NONE when it does not cut.
Value null_move_search(SearchContext& ctx, Position& pos, Stack* ss, StateInfo& st, Value beta,
                       Depth depth, Value eval, bool cutNode) {
    Thread& thisThread = ctx.thread;
    const Depth R = (NullMoveReductionPerDepth * depth + NullMoveReductionBase) / 256 +
                    std::min(int(eval - beta) / NullMoveEvalPerPly, 3);

    ss->currentMove = MOVE_NULL;
    ss->followUpTable = &thisThread.followUpHistory[0][0][NO_PIECE][SQ_A1];

    make_null_move(pos, st);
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

    if (ss->hashHit && tte->depth() >= depth - 3 && tt.value != VALUE_NONE &&
        tt.value >= probCutBeta && tt.move && pos.capture_or_promotion(tt.move))
        return probCutBeta;

    MovePicker mp(pos, tt.move, probCutBeta - ss->staticEval, &thisThread.captureStats);
    int probCutCount = 0;
    const bool savedPv = ss->wasPv;
    ss->wasPv = false;

    for (Move move; (move = mp.next_move()) != MOVE_NONE && probCutCount < 2 + 2 * cutNode;)
        if (move != ss->excludedMove && pos.legal(move)) {
            probCutCount++;

            ss->currentMove = move;
            ss->followUpTable =
                &thisThread.followUpHistory[ss->inCheck][1][pos.moved_piece(move)][to_sq(move)];

            make_move(pos, thisThread, move, st, pos.gives_check(move));

            // A shallow check first, then the real reduced search.
            Value value = -qsearch<NonPV>(ctx, pos, ss + 1, -probCutBeta, -probCutBeta + 1);
            if (value >= probCutBeta)
                value = -search<NonPV>(ctx, pos, ss + 1, -probCutBeta, -probCutBeta + 1, depth - 4,
                                       !cutNode);

            pos.undo_move(move);

            if (value >= probCutBeta) {
                if (!(ss->hashHit && tte->depth() >= depth - 3 && tt.value != VALUE_NONE))
                    tte->store(tt.posKey, value_to_table(value, ss->ply), savedPv, BOUND_LOWER,
                               depth - 3, move, ss->staticEval);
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
                            Value ttValue, Value beta, Depth depth, bool formerPv, bool cutNode,
                            Value& value) {
    Singularity result;
    const Value singularBeta = ttValue - ((formerPv + 4) * depth) / 2;
    const Depth singularDepth = (depth - 1 + 3 * formerPv) / 2;

    ss->excludedMove = ttMove;
    value = search<NonPV>(ctx, pos, ss, singularBeta - 1, singularBeta, singularDepth, cutNode);
    ss->excludedMove = MOVE_NONE;

    if (value < singularBeta)
        result.extension = 1;
    else if (singularBeta >= beta)
        result.cut = singularBeta;
    else if (ttValue >= beta) {
        ss->excludedMove = ttMove;
        value = search<NonPV>(ctx, pos, ss, beta - 1, beta, (depth + 3) / 2, cutNode);
        ss->excludedMove = MOVE_NONE;

        if (value >= beta) result.cut = beta;
    }
    return result;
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

    Move pv[MaxPly + 1], capturesSearched[32], quietsSearched[64];
    StateInfo st;
    Move ttMove, move, excludedMove, bestMove;
    Depth extension, newDepth;
    Value bestValue, value, ttValue, eval, maxValue, probCutBeta;
    bool formerPv, givesCheck, improving, captureOrPromotion, likelyFailLow;
    bool ttCapture, singularQuietLMR, moveCountPruning;
    Piece movedPiece;
    int moveCount, captureCount, quietCount;

    // Node entry
    const Color us = pos.side_to_move();
    ss->inCheck = pos.checkers();
    const Piece priorCapture = pos.captured_piece();
    moveCount = captureCount = quietCount = ss->moveCount = 0;
    if (PvNode) ss->pvDistance = 0;
    bestValue = -VALUE_INFINITE;
    maxValue = VALUE_INFINITE;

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
    (ss + 1)->excludedMove = bestMove = MOVE_NONE;
    (ss + 2)->killers[0] = (ss + 2)->killers[1] = MOVE_NONE;
    if (!rootNode) (ss + 2)->historyScore = 0;
    const Square prevSq = to_sq((ss - 1)->currentMove);

    // Transposition table lookup. A verification search without the excluded move must not
    // see this node's own entry.
    excludedMove = ss->excludedMove;
    const Key posKey = pos.table_key() ^ (excludedMove ? mixKey(excludedMove) : 0);
    auto [tte, found] = ctx.table.lookup(posKey);
    ss->hashHit = found;
    ttValue = found ? value_from_tt(tte->value(), ss->ply, pos.rule50_count()) : VALUE_NONE;
    ttMove = rootNode ? thisThread.rootMoves[thisThread.pvIndex].pv[0]
             : found  ? tte->move()
                      : MOVE_NONE;

    if (!excludedMove) ss->wasPv = PvNode || (found && tte->is_pv());
    formerPv = ss->wasPv && !PvNode;

    if (!excludedMove)
        if (const Experience::ExpEntryEx* chain = Experience::probe(posKey))
            import_experience<PvNode>(thisThread, pos, ss, chain, depth, beta, posKey,
                                      {tte, found, ttValue, ttMove}, prevSq);

    // A PV node after a quiet move rewards that move in the shallow-ply statistics
    if (depth > ShallowPlyBonusDepth && ss->wasPv && !priorCapture && ss->ply >= 1 &&
        ss->ply <= ShallowPlies && is_ok((ss - 1)->currentMove))
        thisThread.shallowPlyHistory[ss->ply - 1][from_to((ss - 1)->currentMove)]
            << history_bonus(depth - 5);

    thisThread.hashHitAverage = thisThread.hashHitAverage * 4095 / 4096 + 1024 * ss->hashHit;

    // Table cut-off at non-PV nodes.
    if (!PvNode && ss->hashHit && ttValue != VALUE_NONE && tte->depth() >= depth &&
        (ttValue >= beta ? (tte->bound() & BOUND_LOWER) : (tte->bound() & BOUND_UPPER))) {
        if (ttMove) {
            if (ttValue >= beta) {
                if (!pos.capture_or_promotion(ttMove))
                    update_quiet_stats(thisThread, pos, ss, ttMove, history_bonus(depth), depth);

                // The previous move was refuted at once: penalise it.
                if ((ss - 1)->moveCount <= 2 && !priorCapture)
                    update_continuation_histories(ss - 1, pos.piece_on(prevSq), prevSq,
                                                  -history_bonus(depth + 1));
            } else if (!pos.capture_or_promotion(ttMove)) {
                const int penalty = -history_bonus(depth);
                thisThread.quietHistory[us][from_to(ttMove)] << penalty;
                update_continuation_histories(ss, pos.moved_piece(ttMove), to_sq(ttMove), penalty);
            }
        }

        // Near the fifty-move limit the stored score may no longer hold.
        if (pos.rule50_count() < TableCutRule50Limit) return ttValue;
    }

    // Tablebase probe: only right after a zeroing move, where the table's result holds.
    if (!rootNode && Tablebases::Cardinality) {
        const int piecesCount = popcount(pos.pieces());

        if (piecesCount <= Tablebases::Cardinality &&
            (piecesCount < Tablebases::Cardinality || depth >= Tablebases::ProbeDepth) &&
            pos.rule50_count() == 0 && !pos.can_castle(ANY_CASTLING)) {
            Tablebases::ProbeState err;
            const Tablebases::WDLScore wdl = Tablebases::probe_wdl(pos, &err);

            // The probe may have taken long: let the main thread look at the clock soon.
            if (ctx.mainThread) ctx.mainThread->checkCountdown = 0;

            if (err != Tablebases::ProbeFailed) {
                thisThread.tbHits.fetch_add(1, std::memory_order_relaxed);

                const int drawScore = Tablebases::UseRule50 ? 1 : 0;
                value = wdl < -drawScore  ? VALUE_MATED_IN_MAX_PLY + ss->ply + 1
                        : wdl > drawScore ? VALUE_MATE_IN_MAX_PLY - ss->ply - 1
                                          : VALUE_DRAW + 2 * wdl * drawScore;
                const Bound b = wdl < -drawScore  ? BOUND_UPPER
                                : wdl > drawScore ? BOUND_LOWER
                                                  : BOUND_EXACT;

                if (b == BOUND_EXACT || (b == BOUND_LOWER ? value >= beta : value <= alpha)) {
                    tte->store(posKey, value_to_table(value, ss->ply), ss->wasPv, b,
                               std::min(MaxPly - 1, depth + 6), MOVE_NONE, VALUE_NONE);
                    return value;
                }

                if (PvNode) {
                    if (b == BOUND_LOWER) {
                        bestValue = value;
                        alpha = std::max(alpha, value);
                    } else
                        maxValue = value;
                }
            }
        }
    }

    ttCapture = ttMove && pos.capture_or_promotion(ttMove);

    // Static evaluation. In check there is none, and nothing is pruned before the moves.
    if (ss->inCheck) {
        ss->staticEval = eval = VALUE_NONE;
        improving = false;
    } else {
        if (ss->hashHit) {
            ss->staticEval = eval = tte->static_eval();
            if (eval == VALUE_NONE) ss->staticEval = eval = Eval::evaluate(pos);
            if (eval == VALUE_DRAW) eval = jittered_draw(thisThread);

            // The stored search score is a better estimate when its bound allows.
            if (ttValue != VALUE_NONE &&
                (tte->bound() & (ttValue > eval ? BOUND_LOWER : BOUND_UPPER)))
                eval = ttValue;
        } else {
            if ((ss - 1)->currentMove != MOVE_NULL)
                ss->staticEval = eval = Eval::evaluate(pos);
            else
                ss->staticEval = eval = -(ss - 1)->staticEval + NullMoveEvalShift;

            tte->store(posKey, VALUE_NONE, ss->wasPv, BOUND_NONE, DEPTH_NONE, MOVE_NONE, eval);
        }

        // A quiet move that worsened the static evaluation for its side was a poor move.
        if (is_ok((ss - 1)->currentMove) && !priorCapture && !(ss - 1)->inCheck) {
            const int bonus =
                std::clamp(-StaticEvalHistoryScale * depth *
                               int((ss - 1)->staticEval + ss->staticEval - NullMoveEvalShift),
                           -StaticEvalHistoryLimit, StaticEvalHistoryLimit);
            thisThread.quietHistory[~us][from_to((ss - 1)->currentMove)] << bonus;
        }

        improving = (ss - 2)->staticEval == VALUE_NONE ? ss->staticEval > (ss - 4)->staticEval ||
                                                             (ss - 4)->staticEval == VALUE_NONE
                                                       : ss->staticEval > (ss - 2)->staticEval;

        // Without a table move a PV node is searched shallower first.
        if (PvNode && !ttMove && depth >= NoTableMoveDepth) depth -= NoTableMoveCut;

        // Reverse futility pruning.
        if (!PvNode && depth <= ReverseFutilityDepth &&
            eval - ReverseFutilityMargin * (depth - improving) >= beta && eval < VALUE_KNOWN_WIN)
            return eval;

        // Null move search
        if (!PvNode && (ss - 1)->currentMove != MOVE_NULL &&
            (ss - 1)->historyScore <= NullMoveMaxPreviousHistory && eval >= beta &&
            eval >= ss->staticEval &&
            ss->staticEval >= beta - NullMoveMarginPerDepth * depth -
                                  NullMoveImprovingMargin * improving +
                                  NullMovePvMargin * ss->wasPv + NullMoveBaseMargin &&
            !excludedMove && pos.non_pawn_material(us) &&
            (ss->ply >= thisThread.nullMoveMinPly || us != thisThread.nullMoveColor)) {
            const Value nullValue = null_move_search(ctx, pos, ss, st, beta, depth, eval, cutNode);
            if (nullValue != VALUE_NONE) return nullValue;
        }

        // ProbCut
        probCutBeta = beta + ProbCutMargin - ProbCutImprovingMargin * improving;
        if (!PvNode && depth > ProbCutDepth && std::abs(beta) < VALUE_TB_WIN_IN_MAX_PLY &&
            !(ss->hashHit && tte->depth() >= depth - 3 && ttValue != VALUE_NONE &&
              ttValue < probCutBeta)) {
            const Value cut = probcut(ctx, pos, ss, st, {tte, posKey, ttMove, ttValue}, probCutBeta,
                                      depth, cutNode);
            if (cut != VALUE_NONE) return cut;
        }
    }

    // ProbCut in check: a table capture that beats beta by a wide margin at nearly full depth cuts.
    if (!PvNode && ss->inCheck && depth >= InCheckProbCutDepth && ttCapture &&
        (tte->bound() & BOUND_LOWER) && tte->depth() >= depth - 3 &&
        ttValue >= beta + InCheckProbCutMargin && std::abs(ttValue) <= VALUE_KNOWN_WIN &&
        std::abs(beta) <= VALUE_KNOWN_WIN)
        return beta + InCheckProbCutMargin;

    // Move loop, in the move picker's order
    const PieceToTable* followUps[] = {
        (ss - 1)->followUpTable, (ss - 2)->followUpTable, nullptr, (ss - 4)->followUpTable, nullptr,
        (ss - 6)->followUpTable};

    const Move counterMove = thisThread.counterMoveTable[pos.piece_on(prevSq)][prevSq];

    MovePicker mp(pos, ttMove, depth, &thisThread.quietHistory, &thisThread.shallowPlyHistory,
                  &thisThread.captureStats, followUps, counterMove, ss->killers, ss->ply);

    const NodeClaim claim(&thisThread, posKey, ss->ply);

    value = bestValue;
    singularQuietLMR = moveCountPruning = false;

    // Depth limit for the PV child: at the root the iteration's depth, elsewhere one more.
    const Depth maxNextDepth = rootNode ? depth : depth + 1;

    while ((move = mp.next_move(moveCountPruning)) != MOVE_NONE) {
        if (move == excludedMove) continue;

        // At the root only the moves of the current group of lines are searched.
        if (rootNode && !std::count(thisThread.rootMoves.begin() + thisThread.pvIndex,
                                    thisThread.rootMoves.begin() + thisThread.pvLast, move))
            continue;

        if (!rootNode && !pos.legal(move)) continue;

        ss->moveCount = ++moveCount;

        if (rootNode && ctx.mainThread && ctx.time.elapsed() > PvOutputDelay)
            sync_cout << "info depth " << depth << " currmove "
                      << UCI::move(move, pos.is_chess960()) << " currmovenumber "
                      << moveCount + thisThread.pvIndex << sync_endl;

        if (PvNode) (ss + 1)->pv = nullptr;

        // Properties of the move
        extension = 0;
        captureOrPromotion = pos.capture_or_promotion(move);
        movedPiece = pos.moved_piece(move);
        givesCheck = pos.gives_check(move);
        const Square to = to_sq(move);

        likelyFailLow =
            PvNode && ttMove && (tte->bound() & BOUND_UPPER) &&
            ttValue < alpha + LikelyFailLowMargin + LikelyFailLowMarginPerDepth * depth &&
            tte->depth() >= depth;

        newDepth = depth - 1;

        const int s0 = (*followUps[0])[movedPiece][to];
        const int s1 = (*followUps[1])[movedPiece][to];
        const int s3 = (*followUps[3])[movedPiece][to];
        const int s5 = (*followUps[5])[movedPiece][to];

        // Pruning at shallow depth, once a move has been searched.
        if (!rootNode && pos.non_pawn_material(us) && bestValue > VALUE_TB_LOSS_IN_MAX_PLY) {
            moveCountPruning = moveCount >= late_move_limit(improving, depth);

            int lmrDepth = std::max(newDepth - reduction(improving, depth, moveCount), 0);

            if (captureOrPromotion || givesCheck) {
                if (!givesCheck && lmrDepth < 1 &&
                    thisThread.captureStats[movedPiece][to][captured_type_of(pos, move)] < 0)
                    continue;

                if (!pos.see_ge(move, Value(-CaptureSeeMarginPerDepth * depth))) continue;
            } else {
                // Counter-move pruning
                if (lmrDepth < CounterMovePruningDepth +
                                   ((ss - 1)->historyScore > 0 || (ss - 1)->moveCount == 1) &&
                    s0 < 0 && s1 < 0)
                    continue;

                // Futility pruning
                if (lmrDepth < FutilityDepth && !ss->inCheck &&
                    ss->staticEval + FutilityMargin + FutilityMarginPerDepth * lmrDepth <= alpha &&
                    s0 + s1 + s3 + s5 / 3 < FutilityHistoryLimit)
                    continue;

                if (!pos.see_ge(move, Value(-(QuietSeeBase - std::min(lmrDepth, QuietSeeDepthCap)) *
                                            lmrDepth * lmrDepth)))
                    continue;
            }
        }

        // Singular extension: the table move is the only good one when all others, searched
        // shallower against a lowered bound, fail low.
        if (depth >= SingularDepth && move == ttMove && !rootNode && !excludedMove &&
            std::abs(ttValue) < VALUE_KNOWN_WIN && (tte->bound() & BOUND_LOWER) &&
            tte->depth() >= depth - 3) {
            const Singularity singular =
                singular_search(ctx, pos, ss, move, ttValue, beta, depth, formerPv, cutNode, value);
            if (singular.cut != VALUE_NONE) return singular.cut;
            if (singular.extension) {
                extension = singular.extension;
                singularQuietLMR = !ttCapture;
            }
        }
        // Checks that are discovered or do not lose material.
        else if (givesCheck && ((pos.blockers_for_king(~us) & from_sq(move)) || pos.see_ge(move)))
            extension = 1;
        // Recaptures of pieces in light endgames.
        else if (PieceValue[EG][priorCapture] > PawnValueEg &&
                 pos.non_pawn_material() <= 2 * RookValueMg)
            extension = 1;

        newDepth += extension;

        // Make the move

        prefetch_tt(pos.key_after(move));

        ss->currentMove = move;
        ss->followUpTable =
            &thisThread.followUpHistory[ss->inCheck][captureOrPromotion][movedPiece][to];

        make_move(pos, thisThread, move, st, givesCheck);

        (ss + 1)->pvDistance = ss->pvDistance + moveCount - 1;

        bool doFullDepthSearch;

        // Late move reduction
        if (depth >= 3 && moveCount > 1 + 2 * rootNode &&
            (!captureOrPromotion || moveCountPruning ||
             ss->staticEval + PieceValue[EG][pos.captured_piece()] <= alpha || cutNode ||
             (!ss->wasPv && thisThread.captureStats[movedPiece][to][type_of(pos.captured_piece())] <
                                LmrCaptureHistoryLimit) ||
             thisThread.hashHitAverage < LowHashHitAverage)) {
            Depth r = reduction(improving, depth, moveCount);

            if (claim.marked()) r++;
            if (thisThread.hashHitAverage > HighHashHitAverage) r--;
            if (ss->wasPv && !likelyFailLow) r -= 2;
            if ((rootNode || !PvNode) && thisThread.rootDepth > StableRootDepth &&
                thisThread.bestMoveChanges <= 2)
                r++;
            if (moveCountPruning && !formerPv) r++;
            if (singularQuietLMR) r--;
            if ((ss - 1)->moveCount > 13) r--;

            if (!captureOrPromotion) {
                if (ttCapture) r++;

                if (rootNode)
                    r += thisThread.failedHighCount * thisThread.failedHighCount * moveCount / 512;

                if (cutNode) r += 2;
                // Moves that step out of a capture are reduced less.
                else if (type_of(move) == NORMAL && !pos.see_ge(reverse_move(move)))
                    r -= 2 + ss->wasPv - (type_of(movedPiece) == PAWN);

                ss->historyScore =
                    thisThread.quietHistory[us][from_to(move)] + s0 + s1 + s3 - HistoryScoreOffset;

                if ((ss - 1)->historyScore < -116 && ss->historyScore > -90)
                    r--;
                else if ((ss - 1)->historyScore >= -112 && ss->historyScore < -100)
                    r++;

                if (ss->inCheck)
                    r -= (thisThread.quietHistory[us][from_to(move)] + s0 - InCheckHistoryOffset) /
                         InCheckHistoryDivisor;
                else
                    r -= ss->historyScore / HistoryReductionDivisor;
            } else if (!givesCheck && ss->staticEval + PieceValue[EG][pos.captured_piece()] +
                                              LosingCaptureMarginPerDepth * depth <=
                                          alpha)
                r++;

            const Depth d =
                std::clamp(newDepth - r, 1, newDepth + ((ss + 1)->pvDistance < 5 ? 1 : 0));

            value = -search<NonPV>(ctx, pos, ss + 1, -(alpha + 1), -alpha, d, true);

            doFullDepthSearch = d < newDepth && value > alpha;
            if (doFullDepthSearch) {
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

        // Root move bookkeeping
        if (rootNode) {
            RootMove& rm =
                *std::find(thisThread.rootMoves.begin(), thisThread.rootMoves.end(), move);

            if (moveCount == 1 || value > alpha) {
                rm.score = value;
                rm.selDepth = thisThread.selDepth;
                rm.pv.resize(1);

                // A child searched only with a null window has no line of its own.
                for (Move* m = (ss + 1)->pv; m && *m != MOVE_NONE; ++m) rm.pv.push_back(*m);

                if (moveCount > 1) ++thisThread.bestMoveChanges;
            } else
                // Keeps the move in place behind the best line when sorting.
                rm.score = -VALUE_INFINITE;
        }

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
                   depth, bestMove, ss->staticEval);

    return bestValue;
}

template <NodeType NT>
Value qsearch(SearchContext& ctx, Position& pos, Stack* ss, Value alpha, Value beta, Depth depth) {
    constexpr bool PvNode = NT == PV;

    Move pv[MaxPly + 1];
    StateInfo st;
    Move ttMove, move, bestMove;
    Value bestValue, value, ttValue, futilityValue, futilityBase;
    bool pvHit, givesCheck, captureOrPromotion;
    int moveCount;

    const Value oldAlpha = alpha;

    // Node entry
    if (PvNode) {
        (ss + 1)->pv = pv;
        ss->pv[0] = MOVE_NONE;
    }

    Thread& thisThread = ctx.thread;
    (ss + 1)->ply = ss->ply + 1;
    bestMove = MOVE_NONE;
    ss->inCheck = pos.checkers();
    moveCount = 0;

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
    ttValue = found ? value_from_tt(tte->value(), ss->ply, pos.rule50_count()) : VALUE_NONE;
    ttMove = found ? tte->move() : MOVE_NONE;
    pvHit = found && tte->is_pv();

    // Table cut-off at non-PV nodes
    if (!PvNode && found && ttValue != VALUE_NONE && tte->depth() >= ttDepth &&
        (ttValue >= beta ? (tte->bound() & BOUND_LOWER) : (tte->bound() & BOUND_UPPER)))
        return ttValue;

    // Stand pat: the side to move can usually do at least as well as the static evaluation.
    if (ss->inCheck) {
        ss->staticEval = VALUE_NONE;
        bestValue = futilityBase = -VALUE_INFINITE;
    } else {
        if (found) {
            ss->staticEval = bestValue = tte->static_eval();
            if (bestValue == VALUE_NONE) ss->staticEval = bestValue = Eval::evaluate(pos);

            if (ttValue != VALUE_NONE &&
                (tte->bound() & (ttValue > bestValue ? BOUND_LOWER : BOUND_UPPER)))
                bestValue = ttValue;
        } else
            ss->staticEval = bestValue = (ss - 1)->currentMove != MOVE_NULL
                                             ? Eval::evaluate(pos)
                                             : -(ss - 1)->staticEval + NullMoveEvalShift;

        if (bestValue >= beta) {
            if (!found)
                tte->store(posKey, value_to_table(bestValue, ss->ply), false, BOUND_LOWER,
                           DEPTH_NONE, MOVE_NONE, ss->staticEval);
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

    while ((move = mp.next_move()) != MOVE_NONE) {
        // Properties of the move
        givesCheck = pos.gives_check(move);
        captureOrPromotion = pos.capture_or_promotion(move);

        moveCount++;

        // Futility pruning: captures that cannot lift the score to alpha.
        if (bestValue > VALUE_TB_LOSS_IN_MAX_PLY && !givesCheck &&
            futilityBase > -VALUE_KNOWN_WIN && type_of(move) != PROMOTION) {
            if (moveCount > 2) continue;

            futilityValue = futilityBase + PieceValue[EG][pos.piece_on(to_sq(move))];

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

        prefetch_tt(pos.key_after(move));

        if (!pos.legal(move)) {
            moveCount--;
            continue;
        }

        // A legal move becomes this ply's move
        ss->currentMove = move;
        ss->followUpTable = &thisThread.followUpHistory[ss->inCheck][captureOrPromotion]
                                                       [pos.moved_piece(move)][to_sq(move)];

        // Counter-move pruning of quiet evasions.
        if (!captureOrPromotion && bestValue > VALUE_TB_LOSS_IN_MAX_PLY &&
            (*followUps[0])[pos.moved_piece(move)][to_sq(move)] < 0 &&
            (*followUps[1])[pos.moved_piece(move)][to_sq(move)] < 0)
            continue;

        // Make, search and undo the move
        make_move(pos, thisThread, move, st, givesCheck);
        value = -qsearch<NT>(ctx, pos, ss + 1, -beta, -alpha, depth - 1);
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
               ttDepth, bestMove, ss->staticEval);

    return bestValue;
}

} // namespace

void Search::init() {
    for (int i = 1; i < MaxMoves; ++i)
        Reductions[i] = int((ReductionScale + 2 * std::log(double(Threads.size()))) *
                            std::log(i + 0.25 * std::log(i)));
}

void Search::clear() {
    Threads.main()->wait_until_idle();

    Time.availableNodes = 0;
    TT.clear();
    Threads.clear();
    Tablebases::rescan();
    Experience::reload();
    Experience::learningPaused = false;
}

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
    if (!Limits.uses_time_control() || Threads.stop || stopAtPonderhit) return;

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

    for (Thread* th : Threads) {
        totBestMoveChanges += th->bestMoveChanges;
        th->bestMoveChanges = 0;
    }
    const double bestMoveInstability =
        1 + BestMoveChangesWeight * totBestMoveChanges / Threads.size();

    double totalTime = double(Time.optimum()) * fallingEval * reduction * bestMoveInstability;

    if (rootMoves.size() == 1) totalTime = std::min(SingleMoveTime, totalTime);

    if (double(Time.elapsed()) > totalTime) {
        if (pondering)
            stopAtPonderhit = true;
        else
            Threads.stop = true;
    } else if (Threads.allowDeepening && !pondering &&
               double(Time.elapsed()) > totalTime * DeepeningTimeShare)
        Threads.allowDeepening = false;
    else
        Threads.allowDeepening = true;
}

// Iterative deepening: every thread deepens its own copy of the root, one ply at a time.
void Thread::search() {
    Stack stack[MaxPly + 10], *ss = stack + 7;
    Move pv[MaxPly + 1];
    Value bestValue, alpha, beta, delta;
    Move lastBestMove = MOVE_NONE;
    Depth lastBestMoveDepth = 0;
    MainThread* mainThread = (this == Threads.main() ? Threads.main() : nullptr);
    SearchContext ctx{*this, mainThread, TT, Limits, Time, Threads.stop};
    double timeReduction = 1, totBestMoveChanges = 0;
    int iterIdx = 0;

    // The plies before the root: cleared, their continuation tables at a neutral entry
    std::memset(ss - 7, 0, 10 * sizeof(Stack));
    for (int i = 7; i > 0; i--) (ss - i)->followUpTable = &followUpHistory[0][0][NO_PIECE][SQ_A1];

    ss->pv = pv;

    bestValue = delta = alpha = -VALUE_INFINITE;
    beta = VALUE_INFINITE;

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
    const Settings& settings = Threads.settings;
    size_t multiPV = settings.multiPV;
    Skill skill = Skill::from(settings);

    hashHitAverage = HashHitAverageStart;

    if (skill.enabled()) multiPV = std::max(multiPV, SkillMinMultiPV);
    multiPV = std::min(multiPV, rootMoves.size());

    const int ct = root_contempt(settings, ctx.limits, rootPos.side_to_move());
    contempt = contempt_score(ct, rootPos.side_to_move());

    int searchAgainCounter = 0;

    while (++rootDepth < MaxPly && !ctx.stop &&
           !(ctx.limits.depth && mainThread && rootDepth > ctx.limits.depth)) {
        for (RootMove& rm : rootMoves) rm.previousScore = rm.score;

        size_t pvFirst = 0;
        pvLast = 0;

        if (!Threads.allowDeepening) searchAgainCounter++;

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

                if (mainThread && multiPV == 1 && (bestValue <= alpha || bestValue >= beta) &&
                    ctx.time.elapsed() > PvOutputDelay)
                    sync_cout << UCI::pv(*this, rootDepth, alpha, beta) << sync_endl;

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
                (ctx.stop || pvIndex + 1 == multiPV || ctx.time.elapsed() > PvOutputDelay))
                sync_cout << UCI::pv(*this, rootDepth, alpha, beta) << sync_endl;
        }

        // Iteration done: bookkeeping and the stop conditions
        if (!ctx.stop) completedDepth = rootDepth;

        if (rootMoves[0].pv[0] != lastBestMove) {
            lastBestMove = rootMoves[0].pv[0];
            lastBestMoveDepth = rootDepth;
        }

        if (ctx.limits.mate && bestValue >= VALUE_MATE_IN_MAX_PLY &&
            VALUE_MATE - bestValue <= 2 * int64_t(ctx.limits.mate))
            ctx.stop = true;

        if (!mainThread) continue;

        // A limit reached during the first iteration takes effect as soon as it is done.
        if (completedDepth == 1 && mainThread->limit_reached()) Threads.stop = true;

        if (skill.enabled() && skill.time_to_pick(rootDepth)) skill.pick_best(rootMoves, multiPV);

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
        const Move pick = skill.best ? skill.best : skill.pick_best(rootMoves, multiPV);
        std::swap(rootMoves[0], *std::find(rootMoves.begin(), rootMoves.end(), pick));
    }
}

} // namespace Halvane
