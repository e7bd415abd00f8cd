#ifndef HALVANE_BOOK_POLYBOOK_H
#define HALVANE_BOOK_POLYBOOK_H

// An opening book in the Polyglot format, held whole in memory.

#include <array>
#include <cstdint>
#include <string>

#include "board/prng.h"
#include "board/types.h"

namespace Halvane {

class Position;

class PolyBook {
public:
    // One 16-byte record of the file, in native byte order once loaded.
    struct Entry {
        uint64_t key;
        uint16_t move;
        uint16_t weight;
        uint32_t learn;
    };

    PolyBook();
    ~PolyBook();
    PolyBook(const PolyBook&) = delete;
    PolyBook& operator=(const PolyBook&) = delete;

    // Loads the file, replacing the previous book; "" and "<empty>" just disable the book.
    void init(const std::string& fileName);

    // The book move for the position, or MOVE_NONE. The position is left as it was.
    Move probe(Position& pos, bool pickBest);

    // Number of entries of the key (and the look-up fields set for it), or -1 when absent.
    int find_first_key(Key key);

    bool is_enabled() const { return enabled; }
    int entry_count() const { return entryCount; }
    const Entry& entry(int index) const { return entries[index]; }
    int first_index() const { return firstIndex; }
    int best_index() const { return bestIndex; }
    int random_index() const { return randomIndex; }
    int match_count() const { return matchCount; }
    uint32_t weight_sum() const { return weightSum; }

    // The random choice is the book's own; seeded from the calendar time when it is made.
    void seed_random(uint64_t seed);

private:
    int get_key_data();
    void release();
    // The legal move of the position that a Polyglot move code stands for, or MOVE_NONE.
    Move polyglot_to_move(const Position& pos, uint16_t pgMove) const;
    bool check_draw(Position& pos, Move move) const;

    int32_t entryCount = 0;
    Entry* entries = nullptr;
    bool enabled = false;
    int32_t firstIndex = -1;
    int32_t bestIndex = -1;
    int32_t randomIndex = -1;
    int32_t matchCount = 0;
    uint32_t weightSum = 0;

    PRNG rng;
};

// Book 1 and book 2.
using OpeningBooks = std::array<PolyBook, 2>;

} // namespace Halvane

#endif // HALVANE_BOOK_POLYBOOK_H
