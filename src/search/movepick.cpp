/*
 * Hands a search node its moves one at a time, generating and scoring each group only when the one
 * before it is used up, so an early cut-off saves the rest. A constructor picks the first stage,
 * and next_move then walks the stages, with cur and endMoves marking what is left of the current
 * group. Main search, evasions, capture probes and quiescence have separate runs of stages but
 * share one move buffer, whose front also holds the losing captures set aside for later.
 */
#include "search/movepick.h"

#include <limits>

#include "board/movegen.h"
#include "search/search_tuning.h"

namespace Halvane {

using namespace Search::Tuning;

namespace {

// The order matters: ++stage steps to the next name, and each hash-move stage must come directly
// before its generator, because the constructors add 1 to skip it.
enum Stages {
    MainHashMove,
    MainCaptureGen,
    MainGoodCaptures,
    MainRefutations,
    MainQuietGen,
    MainQuiets,
    MainBadCaptures,
    EvasionHashMove,
    EvasionGen,
    Evasions,
    ProbeHashMove,
    ProbeCaptureGen,
    ProbeCaptures,
    QHashMove,
    QCaptureGen,
    QCaptures,
    QCheckGen,
    QChecks
};

} // namespace

// Sorts moves at or above the limit in descending order, keeping equals in list order, and puts
// the others behind them unsorted. With limit 0, the values 5, -3, 9 become 9, 5, -3. The range
// may hold at most MaxMoves moves.
void partial_insertion_sort(ExtMove* begin, ExtMove* end, int limit) {
    // The moves below the limit wait aside, so that each one is copied twice instead of being
    // shifted once for every sorted move that passes it.
    ExtMove below[MaxMoves];
    int belowCount = 0;
    ExtMove* sortedEnd = begin;

    for (ExtMove* p = begin; p < end; ++p) {
        const ExtMove m = *p;
        if (m.value < limit) {
            below[belowCount++] = m;
            continue;
        }
        ExtMove* q = sortedEnd++;
        for (; q != begin && (q - 1)->value < m.value; --q) *q = *(q - 1);
        *q = m;
    }
    for (int i = 0; i < belowCount; ++i) sortedEnd[i] = below[i];
}

// The caller's followUps array needs at least six entries, since quiet scoring reads indices 0, 1,
// 3 and 5; killers needs two.
MovePicker::MovePicker(const Position& p, Move ttm, Depth d, const QuietHistory* qh,
                       const ShallowPlyHistory* sph, const CaptureStats* cs,
                       const PieceToTable** fu, Move counterMove, const Move* killers, int pl)
    : pos(p), quietHistory(qh), shallowPlyHistory(sph), captureStats(cs), followUps(fu),
      ttMove(ttm), refutations{{killers[0], 0}, {killers[1], 0}, {counterMove, 0}}, depth(d),
      ply(pl) {
    // The negated test adds 1 when there is no usable table move, so MainHashMove becomes
    // MainCaptureGen and EvasionHashMove becomes EvasionGen.
    stage = (pos.checkers() ? EvasionHashMove : MainHashMove) +
            !(ttm != MOVE_NONE && pos.pseudo_legal(ttm));
}

MovePicker::MovePicker(const Position& p, Move ttm, Depth d, const QuietHistory* qh,
                       const CaptureStats* cs, const PieceToTable** fu, Square recapSq)
    : pos(p), quietHistory(qh), captureStats(cs), followUps(fu), ttMove(ttm),
      recaptureSquare(recapSq), depth(d) {
    // Out of check and at shallow quiescence depths, the table move must land on the recapture
    // square, the same condition the QCaptures stage puts on generated captures.
    stage = (pos.checkers() ? EvasionHashMove : QHashMove) +
            !(ttm != MOVE_NONE &&
              (pos.checkers() || depth > DepthQsRecaptures || to_sq(ttm) == recaptureSquare) &&
              pos.pseudo_legal(ttm));
}

MovePicker::MovePicker(const Position& p, Move ttm, Value th, const CaptureStats* cs)
    : pos(p), captureStats(cs), ttMove(ttm), threshold(th), depth(0) {
    // The table move must pass the same exchange threshold as the generated captures.
    stage = ProbeHashMove + !(ttm != MOVE_NONE && pos.capture_or_promotion(ttm) &&
                              pos.pseudo_legal(ttm) && pos.see_ge(ttm, threshold));
}

template <GenType Type>
void MovePicker::score() {
    const Color us = pos.side_to_move();

    for (auto& m : *this) {
        const Piece moved = pos.moved_piece(m);
        const Square to = to_sq(m);

        if constexpr (Type == CAPTURES) {
            const Piece captured = pos.piece_on(to);
            m.value = CaptureVictimWeight * int(PieceValue[MG][captured]) +
                      (*captureStats)[moved][to][type_of(captured)];
        } else if constexpr (Type == QUIETS) {
            m.value = (*quietHistory)[us][from_to(m)] +
                      FirstFollowUpWeight * (*followUps[0])[moved][to] +
                      (*followUps[1])[moved][to] + (*followUps[3])[moved][to] +
                      (*followUps[5])[moved][to];
            // The table has rows only for the first ShallowPlies plies, so this test also keeps
            // the index in range. The weight grows with depth up to the cap.
            if (ply < ShallowPlies)
                m.value += std::min(ShallowPlyWeightCap, depth / ShallowPlyWeightDepth) *
                           (*shallowPlyHistory)[ply][from_to(m)];
        } else { // EVASIONS
            // Captures and quiet moves share one list here. Among captures of equal victims, the
            // attacker with the lower type number ranks first.
            if (pos.capture(m))
                m.value = PieceValue[MG][pos.piece_on(to)] - int(type_of(moved));
            else
                m.value = (*quietHistory)[us][from_to(m)] +
                          FirstFollowUpWeight * (*followUps[0])[moved][to] - QuietEvasionOffset;
        }
    }
}

// Returns the next move passing `filter`, either in list order or the best remaining one.
template <MovePicker::PickType T, typename Pred>
Move MovePicker::select(Pred filter) {
    // With Best, each call does one step of a selection sort. The returned move is left at cur -
    // 1, where callers read it, and a rejected move is passed for good.
    while (cur < endMoves) {
        if (T == Best) std::swap(*cur, *std::max_element(cur, endMoves));

        // The table move is dropped before the filter runs, so a filter with side effects never
        // sees it.
        if (*cur != ttMove && filter()) return *cur++;

        cur++;
    }
    return MOVE_NONE;
}

// The quiet moves in the order partial_insertion_sort would give them, found one at a time: most
// nodes cut off or stop trying quiet moves after the first few, long before a sort would pay.
// A move taken out of turn is marked, so that the others keep their places.
Move MovePicker::next_quiet() {
    // Taken is below every possible pick, because the scan needs a value strictly above its
    // starting best.
    constexpr int Taken = std::numeric_limits<int>::min();
    constexpr int NoneAboveLimit = std::numeric_limits<int>::max();

    while (true) {
        while (cur < endMoves && cur->value == Taken) ++cur;

        // The first of the best moves at or above the limit; then the others in list order.
        ExtMove* pick = nullptr;
        if (quietLimit != NoneAboveLimit) {
            // Starting one below the limit lets a move exactly at the limit qualify, and the
            // strict comparison gives ties to the earlier move. With limit 0, the values 50, -10,
            // 80 come out as 80, 50, -10.
            int best = quietLimit - 1;
            for (ExtMove* p = cur; p < endMoves; ++p)
                if (p->value > best) best = p->value, pick = p;
            // Once a scan finds nothing, later calls skip scanning and just walk the list.
            if (!pick) quietLimit = NoneAboveLimit;
        }
        if (!pick) {
            if (cur == endMoves) return MOVE_NONE;
            pick = cur++;
        }
        pick->value = Taken;

        const Move m = *pick;
        // These moves had their turn in earlier stages.
        if (m != ttMove && m != refutations[0].move && m != refutations[1].move &&
            m != refutations[2].move)
            return m;
    }
}

// Call until it returns MOVE_NONE. The last stage of each run does not advance, so further calls
// give MOVE_NONE again. skipQuiets drops the remaining generated quiet moves, but not the killers
// or the counter move.
Move MovePicker::next_move(bool skipQuiets) {
top:
    switch (stage) {

    case MainHashMove:
    case EvasionHashMove:
    case ProbeHashMove:
    case QHashMove: ++stage; return ttMove;

    case MainCaptureGen:
    case ProbeCaptureGen:
    case QCaptureGen:
        // Losing captures will be packed from the start of the buffer, over slots that cur has
        // already reached, so no untried capture is overwritten.
        cur = endBadCaptures = moves;
        endMoves = generate<CAPTURES>(pos, cur);
        score<CAPTURES>();
        ++stage;
        goto top;

    case MainGoodCaptures:
        if (select<Best>([&]() {
                // The loss allowed scales with the capture's own score, history included.
                if (pos.see_ge(*cur, Value(-GoodCaptureSeeShare * cur->value / 1024))) return true;
                // Losing captures wait until after the quiet moves.
                *endBadCaptures++ = *cur;
                return false;
            }))
            return *(cur - 1);

        cur = std::begin(refutations);
        endMoves = std::end(refutations);

        // A counter move equal to a killer is tried only once.
        if (refutations[0].move == refutations[2].move ||
            refutations[1].move == refutations[2].move)
            --endMoves;

        ++stage;
        [[fallthrough]];

    case MainRefutations:
        // Killers and counter moves come from other positions, so they must be checked against
        // this one; captures were already dealt with above.
        if (select<Next>([&]() {
                return *cur != MOVE_NONE && !pos.capture(*cur) && pos.pseudo_legal(*cur);
            }))
            return *(cur - 1);
        ++stage;
        [[fallthrough]];

    case MainQuietGen:
        if (!skipQuiets) {
            // Quiet moves go behind the losing captures, which must survive until their own stage.
            cur = endBadCaptures;
            endMoves = generate<QUIETS>(pos, cur);
            score<QUIETS>();
            quietLimit = -QuietSortLimitPerDepth * depth;
        }
        ++stage;
        [[fallthrough]];

    case MainQuiets:
        if (!skipQuiets)
            if (const Move m = next_quiet()) return m;

        // Back to the losing captures, which still stand in the best-first order in which they
        // were set aside.
        cur = moves;
        endMoves = endBadCaptures;
        ++stage;
        [[fallthrough]];

    case MainBadCaptures: return select<Next>([]() { return true; });

    case EvasionGen:
        cur = moves;
        endMoves = generate<EVASIONS>(pos, cur);
        score<EVASIONS>();
        ++stage;
        [[fallthrough]];

    case Evasions: return select<Best>([]() { return true; });

    case ProbeCaptures: return select<Best>([&]() { return pos.see_ge(*cur, threshold); });

    case QCaptures:
        if (select<Best>(
                [&]() { return depth > DepthQsRecaptures || to_sq(*cur) == recaptureSquare; }))
            return *(cur - 1);

        // Quiet checks only at the first quiescence ply.
        if (depth != DepthQsChecks) return MOVE_NONE;
        ++stage;
        [[fallthrough]];

    case QCheckGen:
        // The captures are used up, so their slots can be reused. Checks are not scored and come
        // in generation order.
        cur = moves;
        endMoves = generate<QUIET_CHECKS>(pos, cur);
        ++stage;
        [[fallthrough]];

    case QChecks: return select<Next>([]() { return true; });
    }

    return MOVE_NONE; // unreachable
}

} // namespace Halvane
