#ifndef HALVANE_SEARCH_HISTORY_H
#define HALVANE_SEARCH_HISTORY_H

// Move-ordering statistics: per-thread tables that learn which moves cut off.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "board/types.h"
#include "search/search_tuning.h"

namespace Halvane {

// One statistic with the gravity update: large entries move less, so every entry stays within
// [-D, D] whatever bonuses arrive.
template <int D>
class StatsEntry {
public:
    void operator=(int v) { entry = int16_t(v); }
    operator int() const { return entry; }

    // The gravity update: a bonus moves the entry less the larger the entry already is.
    void update(int bonus) { entry = int16_t(entry + bonus - entry * std::abs(bonus) / D); }

private:
    int16_t entry;
};

// A multi-dimensional array of T whose elements can all be set at once.
template <typename T, int Size, int... Sizes>
struct Stats : public std::array<Stats<T, Sizes...>, Size> {
    template <typename V>
    void fill(const V& v) {
        T* p = reinterpret_cast<T*>(this);
        for (T* end = p + sizeof(*this) / sizeof(T); p != end; ++p) *p = v;
    }
};

template <typename T, int Size>
struct Stats<T, Size> : public std::array<T, Size> {
    template <typename V>
    void fill(const V& v) {
        T* p = reinterpret_cast<T*>(this);
        for (T* end = p + sizeof(*this) / sizeof(T); p != end; ++p) *p = v;
    }
};

constexpr int QuietHistoryBound = 13365;
constexpr int ShallowPlyBound = 10692;
constexpr int CaptureStatsBound = 10692;
constexpr int FollowUpBound = 29952;

// The move that refuted a move, by the refuted move's piece and destination.
using CounterMoveTable = Stats<Move, PIECE_NB, SQUARE_NB>;

// [side to move][from-to]
using QuietHistory = Stats<StatsEntry<QuietHistoryBound>, COLOR_NB, 64 * 64>;

// [distance from the root 0..3][from-to]
constexpr int ShallowPlies = 4;
using ShallowPlyHistory = Stats<StatsEntry<ShallowPlyBound>, ShallowPlies, 64 * 64>;

// [moving piece][destination][captured piece type]
using CaptureStats = Stats<StatsEntry<CaptureStatsBound>, PIECE_NB, SQUARE_NB, PIECE_TYPE_NB>;

// [piece][destination] of a reply, for one previous move.
using PieceToTable = Stats<StatsEntry<FollowUpBound>, PIECE_NB, SQUARE_NB>;

// [previous move made in check][previous move captured or promoted][its piece][its destination]
using FollowUpHistory = Stats<PieceToTable, 2, 2, PIECE_NB, SQUARE_NB>;

// Bonus for a cut-off at the given depth; negative at depth 0.
constexpr int history_bonus(Depth d) {
    using namespace Search::Tuning;
    return d > HistoryBonusMaxDepth
               ? HistoryBonusDeep
               : HistoryBonusQuadratic * d * d + HistoryBonusLinear * d - HistoryBonusBase;
}

} // namespace Halvane

#endif // HALVANE_SEARCH_HISTORY_H
