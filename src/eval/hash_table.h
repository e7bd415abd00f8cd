#ifndef HALVANE_EVAL_HASH_TABLE_H
#define HALVANE_EVAL_HASH_TABLE_H

#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include "board/types.h"

namespace Halvane {

// A per-thread cache indexed by the low bits of a key. The slot is simply overwritten on a
// miss: the entries are cheap to recompute and hits are what matter.
template <typename Entry, int Size>
class HashTable {
    static_assert(Size > 0 && (Size & (Size - 1)) == 0, "the size must be a power of two");
    static_assert(std::is_trivially_copyable<Entry>::value, "entries start as zero bytes");

public:
    // Zero-filled from the start. Fresh zero pages from the system cost nothing until they are
    // touched, which keeps creating a thread (and so start-up) fast. Without memory this throws
    // std::bad_alloc, so that a thread pool can do without the thread that owns the table.
    HashTable() : table(static_cast<Entry*>(std::calloc(Size, sizeof(Entry)))) {
        if (!table) throw std::bad_alloc();
    }

    Entry* operator[](Key key) { return &table[key & (Size - 1)]; }
    const Entry* operator[](Key key) const { return &table[key & (Size - 1)]; }

private:
    struct Free {
        void operator()(Entry* p) const { std::free(p); }
    };
    std::unique_ptr<Entry[], Free> table;
};

} // namespace Halvane

#endif // HALVANE_EVAL_HASH_TABLE_H
