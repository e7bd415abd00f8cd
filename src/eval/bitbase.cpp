#include "eval/bitbase.h"

#include <cassert>
#include <cstdint>
#include <vector>

#include "board/bitboard.h"

namespace Halvane {

namespace {

// 2 sides to move x 24 pawn squares (files a-d, ranks 2-7) x 64 x 64 king squares.
constexpr unsigned MaxIndex = 2 * 24 * 64 * 64;

uint64_t KPKBitbase[MaxIndex / 64];

// Bits 0-5: white king, 6-11: black king, 12: side to move, 13-14: pawn file (a-d),
// 15-17: RANK_7 - pawn rank.
unsigned index(Color stm, Square bksq, Square wksq, Square psq) {
    return unsigned(wksq) | (bksq << 6) | (stm << 12) | (file_of(psq) << 13) |
           ((RANK_7 - rank_of(psq)) << 15);
}

// Bit flags, so that the results of all moves can be OR-ed together.
enum Result : uint8_t { INVALID = 0, UNKNOWN = 1, DRAW = 2, WIN = 4 };

// The placement an index stands for.
struct KPKPosition {
    explicit KPKPosition(unsigned idx)
        : stm(Color((idx >> 12) & 0x01)), wksq(Square(idx & 0x3F)), bksq(Square((idx >> 6) & 0x3F)),
          psq(make_square(File((idx >> 13) & 0x3), Rank(RANK_7 - ((idx >> 15) & 0x7)))) {}

    Result initial() const;

    template <Color Us>
    Result classify(unsigned idx, const Result* db) const;

    Color stm;
    Square wksq, bksq, psq;
};

Result KPKPosition::initial() const {
    // Kings touching or sharing a square, a king on the pawn, or Black in check with White to
    // move: not a position that can arise.
    if (distance(wksq, bksq) <= 1 || wksq == psq || bksq == psq ||
        (stm == WHITE && (pawn_attacks_bb(WHITE, psq) & bksq)))
        return INVALID;

    // The pawn promotes safely at once.
    if (stm == WHITE && rank_of(psq) == RANK_7 && wksq != psq + NORTH &&
        (distance(bksq, psq + NORTH) > 1 || (attacks_bb<KING>(wksq) & (psq + NORTH))))
        return WIN;

    // Stalemate, or the pawn falls.
    if (stm == BLACK &&
        (!(attacks_bb<KING>(bksq) & ~(attacks_bb<KING>(wksq) | pawn_attacks_bb(WHITE, psq))) ||
         (attacks_bb<KING>(bksq) & ~attacks_bb<KING>(wksq) & psq)))
        return DRAW;

    return UNKNOWN;
}

// A position is good for the side to move if some move reaches a good one, undecided while
// some move leads to an undecided one, and bad otherwise. Moves into impossible positions
// (next to the other king, onto the pawn, into the pawn's attack) count for nothing.
template <Color Us>
Result KPKPosition::classify(unsigned idx, const Result* db) const {
    constexpr Result Good = Us == WHITE ? WIN : DRAW;
    constexpr Result Bad = Us == WHITE ? DRAW : WIN;

    // The successors differ from idx only in the mover's king square, the side to move and,
    // after a push, the pawn rank: work on the index directly.
    constexpr unsigned KingShift = Us == WHITE ? 0 : 6;
    const unsigned others = (idx & ~(0x3Fu << KingShift)) ^ (1u << 12);

    int r = INVALID;
    Bitboard b = attacks_bb<KING>(Us == WHITE ? wksq : bksq);

    while (b) r |= db[others | (unsigned(pop_lsb(b)) << KingShift)];

    if (Us == WHITE) {
        // One rank up lowers the rank field by one.
        if (rank_of(psq) < RANK_7) r |= db[(idx ^ (1u << 12)) - (1u << 15)];

        if (rank_of(psq) == RANK_2 && psq + NORTH != wksq && psq + NORTH != bksq)
            r |= db[(idx ^ (1u << 12)) - (2u << 15)];
    }

    return r & Good ? Good : r & UNKNOWN ? UNKNOWN : Bad;
}

} // namespace

bool Bitbases::lookup(Square wksq, Square wpsq, Square bksq, Color stm) {
    assert(file_of(wpsq) <= FILE_D);

    unsigned idx = index(stm, bksq, wksq, wpsq);
    return KPKBitbase[idx / 64] & (uint64_t(1) << (idx & 63));
}

void Bitbases::init() {
    // One byte per position: the whole working set stays in the processor's caches, which
    // keeps start-up fast.
    std::vector<Result> db(MaxIndex);

    for (unsigned idx = 0; idx < MaxIndex; ++idx) db[idx] = KPKPosition(idx).initial();

    // Iterate to the fixed point. A pawn push leads to a lower index, so taking the pawn
    // squares in index order, each block of positions with the same pawn square only waits for
    // blocks already finished: it can be iterated to its own fixed point at once. The order
    // of the work does not change the result: every decision is final and exact.
    constexpr unsigned BlockSize = 1 << 13;
    for (unsigned block = 0; block < MaxIndex; block += BlockSize)
        for (bool repeat = true; repeat;) {
            repeat = false;
            for (unsigned idx = block; idx < block + BlockSize; ++idx) {
                if (db[idx] != UNKNOWN) continue;

                KPKPosition pos(idx);
                db[idx] = pos.stm == WHITE ? pos.classify<WHITE>(idx, db.data())
                                           : pos.classify<BLACK>(idx, db.data());
                repeat |= db[idx] != UNKNOWN;
            }
        }

    for (auto& word : KPKBitbase) word = 0;
    for (unsigned idx = 0; idx < MaxIndex; ++idx)
        if (db[idx] == WIN) KPKBitbase[idx / 64] |= uint64_t(1) << (idx & 63);
}

} // namespace Halvane
