/*
 * Holds the rules by which experience records are combined, ranked, checked and weighed for the
 * book. merge() folds repeated results together, compare() orders entries through weight(), and
 * is_valid() screens the raw fields without a board. quality() plays stored best moves on a real
 * position, so it tests legality before each one: a well-formed move can still be impossible
 * there.
 */
#include "experience/entry.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "board/position.h"
#include "experience/store.h"

namespace Halvane::Experience {

using namespace Halvane;

namespace V2 {

void ExpEntry::merge(const ExpEntry* other) {
    // The count stops at 65535 instead of wrapping round to a small number.
    count = uint16_t(std::min(uint32_t(count) + other->count, uint32_t(UINT16_MAX)));

    if (depth > other->depth) return;

    // Equal depths average the two values whatever their counts, so the newest weighs half: 10,
    // then 20, then 40 gives 15, then 27.
    if (depth == other->depth)
        value = int32_t((int64_t(value) + other->value) / 2);
    else {
        value = other->value;
        depth = other->depth;
    }
}

namespace {

// 64 bits: 31990 x 4 x 21845 does not fit 32.
int64_t weight(const ExpEntry& e) {
    // Depth starts to matter at 20 and the count at 6; below that the factor is 1. A value of 50
    // at depth 25, seen 7 times, weighs 50 x 2 x 2 = 200. A negative value is pushed further down
    // the same way.
    const int64_t d = e.depth / 10 >= 2 ? e.depth / 10 : 1;
    const int64_t c = e.count >= 3 ? e.count / 3 : 1;
    return int64_t(e.value) * d * c;
}

int clamp_to_int(int64_t v) { return int(std::clamp(v, int64_t(INT_MIN), int64_t(INT_MAX))); }

} // namespace

int ExpEntry::compare(const ExpEntry* other) const {
    const int64_t w = weight(*this), ow = weight(*other);
    // Clamped rather than cast, so a difference too wide for int keeps its sign.
    if (w != ow) return clamp_to_int(w - ow);
    if (count != other->count) return int(count) - int(other->count);
    return clamp_to_int(int64_t(depth) - other->depth);
}

} // namespace V2

bool is_valid(const ExpEntry& e) {
    const Move m = Move(e.move);
    const bool wellFormedMove = e.move <= 0xFFFF && from_sq(m) != to_sq(m) &&
                                (type_of(m) == PROMOTION || (e.move & 0x3000) == 0);
    return e.key != 0 && e.key != ~Key(0) && wellFormedMove &&
           std::abs(e.value) <= VALUE_INFINITE && e.depth >= DEPTH_NONE && e.depth <= MaxEntryDepth;
}

namespace {

bool is_legal(const Position& pos, uint32_t move) {
    return move <= 0xFFFF && pos.pseudo_legal(Move(move)) && pos.legal(Move(move));
}

bool draw_after_move(const Position& pos) { return pos.is_draw(pos.game_ply()); }

} // namespace

std::pair<int, bool> ExpEntryEx::quality(Position& pos, int k, const ExperienceData* store) const {
    if (!is_legal(pos, move)) return {0, true};

    if (k == 0) {
        StateInfo st;
        pos.do_move(Move(move), st);
        const bool draw = draw_after_move(pos);
        pos.undo_move(Move(move));
        return {count, draw};
    }

    constexpr int MaxLine = 10;
    StateInfo states[MaxLine];
    Move made[MaxLine];
    int moves = 0;

    // Per side: the sum of count and value changes, the samples, the last entry seen.
    int64_t sum[2] = {count, 0};
    int64_t samples[2] = {1, 0};
    const ExpEntry* last[2] = {this, nullptr};
    int side = 0;
    bool draw = false;
    const ExpEntry* current = this;

    while (true) {
        made[moves] = Move(current->move);
        pos.do_move(made[moves], states[moves]);
        ++moves;
        if (!draw) draw = draw_after_move(pos);
        if (moves == MaxLine || !store) break;

        const ExpEntryEx* best = ExperienceData::best_of(store->probe(pos.table_key()));
        // The store trusts its moves; an illegal one ends the line before it is made.
        if (!best || !is_legal(pos, best->move)) break;

        side ^= 1;
        // A side's first entry only sets the base; its later ones add their change in value.
        if (last[side]) {
            sum[side] += best->value - last[side]->value;
            samples[side] += 1;
        }
        last[side] = best;
        current = best;
    }

    while (moves > 0) pos.undo_move(made[--moves]);

    // With k 5, count 4 and the values 20, reply -15, then 30: s = 4 + 10 = 14 and n = 2, so (5 x
    // 4 + 5 x 14 / 2) / 10 gives 5. When no reply is known, s is count and n is 1, so the result
    // is count for any k.
    const int64_t s = sum[0] - sum[1];
    const int64_t n = samples[0] + samples[1];
    return {int(((10 - k) * int64_t(count) + (k * s) / n) / 10), draw};
}

} // namespace Halvane::Experience
