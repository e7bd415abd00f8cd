#ifndef HALVANE_BOARD_PRNG_H
#define HALVANE_BOARD_PRNG_H

// xorshift64*: tiny, fast and good enough for hashing keys and magic trials. Its output for
// a given seed is fixed, which the Zobrist keys and the magics depend on.

#include <cstdint>

namespace Halvane {

class PRNG {
public:
    explicit PRNG(uint64_t seed) : s(seed) {}

    template <typename T>
    T rand() {
        return T(rand64());
    }

    // About an eighth of the bits set: what the magic search wants.
    template <typename T>
    T sparse_rand() {
        return T(rand64() & rand64() & rand64());
    }

private:
    uint64_t rand64() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 2685821657736338717ULL;
    }

    uint64_t s;
};

} // namespace Halvane

#endif // HALVANE_BOARD_PRNG_H
