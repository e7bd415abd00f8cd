#ifndef HALVANE_SEARCH_NODE_CLAIM_H
#define HALVANE_SEARCH_NODE_CLAIM_H

// Threads note the nodes near the root that they search, so that others reduce those more.
// Each pool has its own notes: the threads of another engine are not rivals.

#include <atomic>
#include <iterator>

#include "board/types.h"

namespace Halvane {

class Thread;

struct Breadcrumb {
    std::atomic<Thread*> thread;
    std::atomic<Key> key;
};

struct Breadcrumbs {
    Breadcrumb records[1024] = {};
};

// Claims a shallow node for this thread for as long as the node is searched.
class NodeClaim {
public:
    NodeClaim(Breadcrumbs& crumbs, Thread* thisThread, Key posKey, int ply) {
        if (ply >= 8) return;
        record = &crumbs.records[posKey & (std::size(crumbs.records) - 1)];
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

    NodeClaim(const NodeClaim&) = delete;
    NodeClaim& operator=(const NodeClaim&) = delete;

    bool marked() const { return otherThread; }

private:
    Breadcrumb* record = nullptr;
    bool owning = false;
    bool otherThread = false;
};

} // namespace Halvane

#endif // HALVANE_SEARCH_NODE_CLAIM_H
