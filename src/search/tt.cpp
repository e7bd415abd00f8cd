#include "search/tt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/sysinfo.h>
#endif

#include "util/sync_out.h"

namespace Halvane {

HashBucket TranspositionTable::unallocated;

namespace {

constexpr size_t PageAlignment = 4096;
constexpr size_t HugePageSize = size_t(2) << 20;

void* allocate_table(size_t bytes) {
#if defined(__linux__)
    // More than memory and swap together cannot be had: a kernel that promises it anyway would
    // end the program as the table is cleared.
    struct sysinfo info;
    if (sysinfo(&info) == 0 &&
        bytes / info.mem_unit > uint64_t(info.totalram) + uint64_t(info.totalswap))
        return nullptr;
#endif
    // Whole huge pages let the kernel back the table with them, which spares TLB misses.
    const size_t alignment = bytes % HugePageSize == 0 ? HugePageSize : PageAlignment;
    void* mem = std::aligned_alloc(alignment, bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (mem && alignment == HugePageSize) madvise(mem, bytes, MADV_HUGEPAGE);
#endif
    return mem;
}

} // namespace

TranspositionTable::~TranspositionTable() {
    if (buckets != &unallocated) std::free(buckets);
}

size_t TranspositionTable::resize(size_t megabytes, size_t workerCount) {
    const size_t previous = megabytesHeld;
    if (buckets != &unallocated) std::free(buckets);
    buckets = &unallocated;
    bucketCount = 1;
    megabytesHeld = 0;

    // A size the system cannot give falls back to the previous one, then to the smallest.
    for (const size_t size : {megabytes, previous, size_t(1)}) {
        if (size == 0) continue;
        if (void* mem = allocate_table(size << 20)) {
            buckets = static_cast<HashBucket*>(mem);
            bucketCount = (size << 20) / sizeof(HashBucket);
            megabytesHeld = size;
            break;
        }
    }
    if (megabytesHeld != megabytes)
        sync_cout << "info string Failed to allocate " << megabytes
                  << "MB for transposition table, using "
                  << (megabytesHeld ? std::to_string(megabytesHeld) + "MB" : "none") << sync_endl;

    clear(workerCount);
    return megabytesHeld;
}

void TranspositionTable::clear(size_t workerCount) {
    if (workerCount == 0) workerCount = 1;

    const size_t stride = size_t(double(bucketCount) / double(workerCount));
    std::vector<std::thread> workers;
    workers.reserve(workerCount);

    auto clearPart = [this, stride, workerCount](size_t i) {
        const size_t start = i * stride;
        const size_t count = i + 1 == workerCount ? bucketCount - start : stride;
        std::memset(static_cast<void*>(&buckets[start]), 0, count * sizeof(HashBucket));
    };

    size_t i = 0;
    try {
        for (; i < workerCount; ++i) workers.emplace_back(clearPart, i);
    } catch (const std::system_error&) {
        // No room for another thread: this one clears the parts left.
        for (; i < workerCount; ++i) clearPart(i);
    }

    for (std::thread& worker : workers) worker.join();
}

int TranspositionTable::hashfull() const {
    const uint64_t sampled = bucketCount < 1000 ? bucketCount : 1000;
    int count = 0;
    for (uint64_t i = 0; i < sampled; ++i)
        for (const HashSlot& slot : buckets[i].slot)
            count += slot.depth_byte() && (slot.age_bound() & GenerationMask) == generation;
    return count / 3;
}

} // namespace Halvane
