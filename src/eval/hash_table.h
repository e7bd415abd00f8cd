#ifndef HALVANE_EVAL_HASH_TABLE_H
#define HALVANE_EVAL_HASH_TABLE_H

#include <vector>

#include "board/types.h"

namespace Halvane {

// A per-thread cache indexed by the low bits of a key. The slot is simply overwritten on a
// miss: the entries are cheap to recompute and hits are what matter.
template <typename Entry, int Size>
class HashTable {
    static_assert(Size > 0 && (Size & (Size - 1)) == 0, "the size must be a power of two");

public:
    Entry* operator[](Key key) { return &table[key & (Size - 1)]; }
    const Entry* operator[](Key key) const { return &table[key & (Size - 1)]; }

private:
    // Value-initialised, so every entry starts zero-filled. On the heap: too big for a stack.
    std::vector<Entry> table = std::vector<Entry>(Size);
};

} // namespace Halvane

#endif // HALVANE_EVAL_HASH_TABLE_H
