#ifndef HALVANE_SEARCH_TT_H
#define HALVANE_SEARCH_TT_H

// The transposition table shared by all search threads, read and written without locks.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "board/types.h"

namespace Halvane {

constexpr uint8_t PvFlag = 4;
constexpr uint8_t BoundMask = 3;
constexpr uint8_t GenerationMask = 0xF8;
constexpr int GenerationStep = 8;

// Slots are shared by all search threads without locks, so one may be read while another thread
// writes it. A torn entry is harmless: its key tag rarely matches, and a move from the table is
// checked for legality before it is played. Under ThreadSanitizer every field access is a relaxed
// atomic, which tells the tool so and leaves any other race on the table (a clear under a
// running search, say) visible. Other builds keep the plain loads and stores: the macros expand
// to the bare field, so the optimised code is the same instruction for instruction.
#if defined(__SANITIZE_THREAD__)
#define HALVANE_TT_ATOMIC_FIELDS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HALVANE_TT_ATOMIC_FIELDS 1
#endif
#endif

#ifdef HALVANE_TT_ATOMIC_FIELDS
#define TT_LOAD(field) __atomic_load_n(&(field), __ATOMIC_RELAXED)
#define TT_STORE(field, v) __atomic_store_n(&(field), (v), __ATOMIC_RELAXED)
#else
#define TT_LOAD(field) (field)
#define TT_STORE(field, v) ((field) = (v))
#endif

// Ten packed bytes: three fit a 32-byte bucket. A depth byte of 0 marks an empty slot.
struct HashSlot {
    uint16_t keyTag;
    uint8_t depthByte;
    uint8_t ageBound;
    uint16_t moveBits;
    int16_t valueBits;
    int16_t evalBits;

    uint16_t key_tag() const { return TT_LOAD(keyTag); }
    uint8_t depth_byte() const { return TT_LOAD(depthByte); }
    uint8_t age_bound() const { return TT_LOAD(ageBound); }
    Depth depth() const { return Depth(TT_LOAD(depthByte)) + DEPTH_OFFSET; }
    Bound bound() const { return Bound(TT_LOAD(ageBound) & BoundMask); }
    bool is_pv() const { return TT_LOAD(ageBound) & PvFlag; }
    Move move() const { return Move(TT_LOAD(moveBits)); }
    Value value() const { return Value(TT_LOAD(valueBits)); }
    Value static_eval() const { return Value(TT_LOAD(evalBits)); }

    // The generation is the table's current one (TranspositionTable::current_generation()).
    inline void store(Key key, Value v, bool pv, Bound b, Depth d, Move m, Value ev,
                      uint8_t generation);
};

struct HashBucket {
    HashSlot slot[3];
    char padding[2];
};

static_assert(sizeof(HashSlot) == 10, "a slot is ten packed bytes");
static_assert(sizeof(HashBucket) == 32, "two buckets share a cache line");

class TranspositionTable {
public:
    TranspositionTable() = default;
    TranspositionTable(const TranspositionTable&) = delete;
    TranspositionTable& operator=(const TranspositionTable&) = delete;
    ~TranspositionTable();

    // Returns the size held: when the system cannot give the one asked for, the previous size
    // or else the smallest (reported in an "info string" line).
    // Both run on workerCount threads and must not run under a search.
    size_t resize(size_t megabytes, size_t workerCount);
    void clear(size_t workerCount);
    int hashfull() const;

    void advanceAge() { generation = uint8_t(generation + GenerationStep); }
    uint8_t current_generation() const { return generation; }
    uint64_t bucket_count() const { return bucketCount; }
    size_t megabytes() const { return megabytesHeld; }

    HashSlot* bucketFor(Key key) const {
        return &buckets[(unsigned __int128)key * bucketCount >> 64].slot[0];
    }

    inline std::pair<HashSlot*, bool> lookup(Key key) const;

    // Warms the bucket the next look-up will read.
    void prefetch(Key key) const { __builtin_prefetch(bucketFor(key)); }

private:
    // Until the first resize the table is one static bucket, so that a probe or a prefetch
    // before allocation (tests, tools) still touches valid memory.
    static HashBucket unallocated;

    uint64_t bucketCount = 1;
    HashBucket* buckets = &unallocated;
    size_t megabytesHeld = 0;
    uint8_t generation = 0;
};

// Depth byte after clamping, so that no real depth wraps to the empty marker.
constexpr uint8_t depth_byte_of(Depth d) {
    return uint8_t(d < DEPTH_NONE           ? DEPTH_NONE - DEPTH_OFFSET
                   : d > 255 + DEPTH_OFFSET ? 255
                                            : d - DEPTH_OFFSET);
}

// Eight plies of depth per search of age, computed so that the generation may wrap.
constexpr int age_penalty(uint8_t generation, uint8_t ageBound) {
    return (263 + generation - ageBound) & GenerationMask;
}

inline void HashSlot::store(Key key, Value v, bool pv, Bound b, Depth d, Move m, Value ev,
                            uint8_t generation) {
    const uint16_t tag = uint16_t(key);

    // A store without a move keeps the one already recorded for the same position.
    if (m || TT_LOAD(keyTag) != tag) TT_STORE(moveBits, uint16_t(m));

    const uint8_t newDepth = depth_byte_of(d);
    if (b == BOUND_EXACT || TT_LOAD(keyTag) != tag || newDepth > TT_LOAD(depthByte) - 4) {
        TT_STORE(keyTag, tag);
        TT_STORE(depthByte, newDepth);
        TT_STORE(ageBound, uint8_t(generation | (pv ? PvFlag : 0) | b));
        TT_STORE(valueBits, int16_t(v));
        TT_STORE(evalBits, int16_t(ev));
    }
}

inline std::pair<HashSlot*, bool> TranspositionTable::lookup(Key key) const {
    HashSlot* const slots = bucketFor(key);
    const uint16_t tag = uint16_t(key);

    for (int i = 0; i < 3; ++i)
        if (TT_LOAD(slots[i].keyTag) == tag || !TT_LOAD(slots[i].depthByte)) {
            TT_STORE(slots[i].ageBound,
                     uint8_t(generation | (TT_LOAD(slots[i].ageBound) & (PvFlag | BoundMask))));
            return {&slots[i], TT_LOAD(slots[i].depthByte) != 0};
        }

    HashSlot* replace = slots;
    for (int i = 1; i < 3; ++i)
        if (TT_LOAD(slots[i].depthByte) - age_penalty(generation, TT_LOAD(slots[i].ageBound)) <
            TT_LOAD(replace->depthByte) - age_penalty(generation, TT_LOAD(replace->ageBound)))
            replace = &slots[i];

    return {replace, false};
}

#undef TT_LOAD
#undef TT_STORE

// Fifty-move band of the key: positions a few plies apart on the counter share entries.
constexpr Key mixKey(uint64_t k) { return make_key(k); }

// Mate and tablebase scores are stored relative to the position, not to the root.
constexpr Value value_to_table(Value v, int ply) {
    return v >= VALUE_TB_WIN_IN_MAX_PLY    ? Value(v + ply)
           : v <= VALUE_TB_LOSS_IN_MAX_PLY ? Value(v - ply)
                                           : v;
}

// A mate that the fifty-move rule may prevent is downgraded to the best non-mate score.
constexpr Value value_from_tt(Value v, int ply, int rule50) {
    if (v == VALUE_NONE) return VALUE_NONE;

    if (v >= VALUE_TB_WIN_IN_MAX_PLY) {
        if (v >= VALUE_MATE_IN_MAX_PLY && VALUE_MATE - v > 99 - rule50)
            return Value(VALUE_MATE_IN_MAX_PLY - 1);
        return Value(v - ply);
    }

    if (v <= VALUE_TB_LOSS_IN_MAX_PLY) {
        if (v <= VALUE_MATED_IN_MAX_PLY && VALUE_MATE + v > 99 - rule50)
            return Value(VALUE_MATED_IN_MAX_PLY + 1);
        return Value(v + ply);
    }

    return v;
}

} // namespace Halvane

#endif // HALVANE_SEARCH_TT_H
