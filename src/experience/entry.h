#ifndef HALVANE_EXPERIENCE_ENTRY_H
#define HALVANE_EXPERIENCE_ENTRY_H

// One experience record: in the position with `key`, `move` was searched to `depth` and scored
// `value` (for the side to move), `count` times. Files hold it byte for byte.

#include <cstdint>
#include <utility>

#include "board/types.h"

namespace Halvane {
class Position;
}

namespace Halvane::Experience {

using Halvane::Key;

namespace V2 {

struct ExpEntry {
    Key key;
    uint32_t move;
    int32_t value;
    int32_t depth;
    uint16_t count;
    uint16_t padding;

    // The record of an entry built without data: no move, no value, no depth, seen once.
    static ExpEntry empty() { return {0, 0, Halvane::VALUE_NONE, Halvane::DEPTH_NONE, 1, 0}; }

    // Folds a second result for the same key and move into this one.
    void merge(const ExpEntry* other);
    // Positive when this entry ranks above `other`, negative below, 0 when they rank equal.
    int compare(const ExpEntry* other) const;
};

static_assert(sizeof(ExpEntry) == 24, "a record is 24 bytes in memory and on disk");

} // namespace V2

using V2::ExpEntry;

// The deepest entry every later use can take: the table stores depth + 7 in a byte and the
// search treats depths beyond MaxPly as impossible.
constexpr int MaxEntryDepth = Halvane::MaxPly;

// Whether a record read from a file can be used: a real position key (0 and all ones are the
// map's reserved keys), a well-formed move, a score inside the window and a usable depth.
bool is_valid(const ExpEntry& e);

class ExperienceData;

// An entry in its position's chain, best first.
struct ExpEntryEx : ExpEntry {
    ExpEntryEx* next;

    ExpEntryEx() = default;
    explicit ExpEntryEx(const ExpEntry& e) : ExpEntry(e), next(nullptr) {}

    // How much the experience book likes this entry of `pos`'s chain, with k (0 to 10) the
    // weight of the value trend along the line `store` knows against the bare count; `second`
    // is true when the line reaches a draw by rule or repetition. An illegal move gives
    // (0, true), so it is never chosen. `pos` is left as it was.
    std::pair<int, bool> quality(Halvane::Position& pos, int k, const ExperienceData* store) const;
};

static_assert(sizeof(ExpEntryEx) == 32, "a chained entry is 32 bytes");

} // namespace Halvane::Experience

#endif // HALVANE_EXPERIENCE_ENTRY_H
