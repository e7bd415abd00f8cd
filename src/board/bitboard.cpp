#include "board/bitboard.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "board/prng.h"

namespace Halvane {

uint8_t SquareDistance[SQUARE_NB][SQUARE_NB];

Bitboard SquareBB[SQUARE_NB];
Bitboard LineBB[SQUARE_NB][SQUARE_NB];
Bitboard BetweenBB[SQUARE_NB][SQUARE_NB];
Bitboard PseudoAttacks[PIECE_TYPE_NB][SQUARE_NB];
Bitboard PawnAttacks[COLOR_NB][SQUARE_NB];

Magic RookMagics[SQUARE_NB];
Magic BishopMagics[SQUARE_NB];

namespace {

Bitboard RookTable[RookTableSize];
Bitboard BishopTable[BishopTableSize];

// The target of a step, or nothing when it leaves the board or wraps round an edge.
Bitboard safe_destination(Square s, int step) {
    const Square to = Square(s + step);
    return is_ok(to) && distance(s, to) <= 2 ? square_bb(to) : Bitboard(0);
}

Bitboard sliding_attack(PieceType pt, Square sq, Bitboard occupied) {
    static const Direction RookDirections[4] = {NORTH, SOUTH, EAST, WEST};
    static const Direction BishopDirections[4] = {NORTH_EAST, SOUTH_EAST, SOUTH_WEST, NORTH_WEST};

    const Direction* directions = pt == ROOK ? RookDirections : BishopDirections;

    Bitboard attacks = 0;
    for (int i = 0; i < 4; ++i) {
        const Direction d = directions[i];
        Square s = sq;
        while (safe_destination(s, d) && !(occupied & s)) attacks |= (s += d);
    }
    return attacks;
}

#ifndef HALVANE_SLIDERS_BY_PEXT
// Finds the magic of one square by trial from its rank's fixed seed, so the tables are the
// same on every run. Squares are independent of each other: each worker has its own scratch.
struct MagicScratch {
    Bitboard occupancy[4096];
    Bitboard reference[4096];
    int epoch[4096] = {};
    int attempt = 0;
};

void find_magic(PieceType pt, Square s, Magic& m, MagicScratch& scratch) {
    constexpr uint64_t Seeds[RANK_NB] = {728, 10316, 55013, 32803, 12281, 15100, 16645, 255};

    // Every subset of the mask by the carry-rippler trick, with its attack set.
    Bitboard b = 0;
    int size = 0;
    do {
        scratch.occupancy[size] = b;
        scratch.reference[size] = sliding_attack(pt, s, b);
        size++;
        b = (b - m.mask) & m.mask;
    } while (b);

    PRNG rng(Seeds[rank_of(s)]);

    // Locals, because the stores into the table could otherwise alias the record.
    const Bitboard mask = m.mask;
    const unsigned shift = m.shift;
    Bitboard* const attacks = m.attacks;
    int* const epoch = scratch.epoch;

    for (int i = 0; i < size;) {
        Bitboard magic = 0;
        while (popcount((magic * mask) >> 56) < 6) magic = rng.sparse_rand<Bitboard>();
        m.magic = magic;

        // A slot stamped in an earlier attempt counts as free, which saves clearing it.
        const int attempt = ++scratch.attempt;
        for (i = 0; i < size; ++i) {
            const unsigned idx = unsigned((scratch.occupancy[i] * magic) >> shift);
            if (epoch[idx] < attempt) {
                epoch[idx] = attempt;
                attacks[idx] = scratch.reference[i];
            } else if (attacks[idx] != scratch.reference[i])
                break;
        }
    }
}

#endif

void init_magics(PieceType pt, Bitboard table[], Magic magics[]) {
    Bitboard* next = table;
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        const Bitboard edges =
            ((Rank1BB | Rank8BB) & ~rank_bb(s)) | ((FileABB | FileHBB) & ~file_bb(s));

        Magic& m = magics[s];
        m.mask = sliding_attack(pt, s, 0) & ~edges;
        m.shift = 64 - popcount(m.mask);
        m.attacks = next;
        next += size_t(1) << popcount(m.mask);
    }

#ifdef HALVANE_SLIDERS_BY_PEXT
    // Every subset of each mask by the carry-rippler trick; no magic to search for.
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        Magic& m = magics[s];
        m.magic = 0;
        Bitboard b = 0;
        do {
            m.attacks[m.index(b)] = sliding_attack(pt, s, b);
            b = (b - m.mask) & m.mask;
        } while (b);
    }
#else
    // The search is the bulk of start-up time, so the squares are shared out between a few
    // workers; each square's result depends only on its own seed.
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    auto work = [&](unsigned first) {
        auto scratch = std::make_unique<MagicScratch>();
        for (unsigned s = first; s < SQUARE_NB; s += workers)
            find_magic(pt, Square(s), magics[s], *scratch);
    };
    std::vector<std::thread> pool;
    for (unsigned w = 1; w < workers; ++w) pool.emplace_back(work, w);
    work(0);
    for (auto& t : pool) t.join();
#endif
}

} // namespace

void Bitboards::init() {
    for (Square s = SQ_A1; s <= SQ_H8; ++s) SquareBB[s] = Bitboard(1) << s;

    for (Square s1 = SQ_A1; s1 <= SQ_H8; ++s1)
        for (Square s2 = SQ_A1; s2 <= SQ_H8; ++s2)
            SquareDistance[s1][s2] =
                uint8_t(std::max(distance<File>(s1, s2), distance<Rank>(s1, s2)));

    init_magics(ROOK, RookTable, RookMagics);
    init_magics(BISHOP, BishopTable, BishopMagics);

    for (Square s1 = SQ_A1; s1 <= SQ_H8; ++s1) {
        PawnAttacks[WHITE][s1] = pawn_attacks_bb<WHITE>(square_bb(s1));
        PawnAttacks[BLACK][s1] = pawn_attacks_bb<BLACK>(square_bb(s1));

        for (int step : {-9, -8, -7, -1, 1, 7, 8, 9})
            PseudoAttacks[KING][s1] |= safe_destination(s1, step);

        for (int step : {-17, -15, -10, -6, 6, 10, 15, 17})
            PseudoAttacks[KNIGHT][s1] |= safe_destination(s1, step);

        PseudoAttacks[QUEEN][s1] = PseudoAttacks[BISHOP][s1] = attacks_bb<BISHOP>(s1, 0);
        PseudoAttacks[QUEEN][s1] |= PseudoAttacks[ROOK][s1] = attacks_bb<ROOK>(s1, 0);

        for (PieceType pt : {BISHOP, ROOK})
            for (Square s2 = SQ_A1; s2 <= SQ_H8; ++s2) {
                if (!(PseudoAttacks[pt][s1] & s2)) continue;
                LineBB[s1][s2] = (attacks_bb(pt, s1, 0) & attacks_bb(pt, s2, 0)) | s1 | s2;
                BetweenBB[s1][s2] =
                    attacks_bb(pt, s1, square_bb(s2)) & attacks_bb(pt, s2, square_bb(s1));
            }

        for (Square s2 = SQ_A1; s2 <= SQ_H8; ++s2) BetweenBB[s1][s2] |= s2;
    }
}

} // namespace Halvane
