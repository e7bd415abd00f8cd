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

enum Result { INVALID = 0, UNKNOWN = 1, DRAW = 2, WIN = 4 };

Result& operator|=(Result& r, Result v) { return r = Result(r | v); }

struct KPKPosition {
    KPKPosition() = default;
    explicit KPKPosition(unsigned idx);
    operator Result() const { return result; }
    Result classify(const std::vector<KPKPosition>& db);

    template <Color Us>
    Result classify(const std::vector<KPKPosition>& db);

    Color stm;
    Square ksq[COLOR_NB], psq;
    Result result;
};

KPKPosition::KPKPosition(unsigned idx) {
    ksq[WHITE] = Square((idx >> 0) & 0x3F);
    ksq[BLACK] = Square((idx >> 6) & 0x3F);
    stm = Color((idx >> 12) & 0x01);
    psq = make_square(File((idx >> 13) & 0x3), Rank(RANK_7 - ((idx >> 15) & 0x7)));

    // Kings touching or sharing a square, a king on the pawn, or Black in check with White to
    // move: not a position that can arise.
    if (distance(ksq[WHITE], ksq[BLACK]) <= 1 || ksq[WHITE] == psq || ksq[BLACK] == psq ||
        (stm == WHITE && (pawn_attacks_bb(WHITE, psq) & ksq[BLACK])))
        result = INVALID;

    // The pawn promotes safely at once.
    else if (stm == WHITE && rank_of(psq) == RANK_7 && ksq[WHITE] != psq + NORTH &&
             (distance(ksq[BLACK], psq + NORTH) > 1 ||
              (attacks_bb<KING>(ksq[WHITE]) & (psq + NORTH))))
        result = WIN;

    // Stalemate, or the pawn falls.
    else if (stm == BLACK && (!(attacks_bb<KING>(ksq[BLACK]) &
                                ~(attacks_bb<KING>(ksq[WHITE]) | pawn_attacks_bb(WHITE, psq))) ||
                              (attacks_bb<KING>(ksq[BLACK]) & ~attacks_bb<KING>(ksq[WHITE]) & psq)))
        result = DRAW;

    else
        result = UNKNOWN;
}

Result KPKPosition::classify(const std::vector<KPKPosition>& db) {
    return stm == WHITE ? classify<WHITE>(db) : classify<BLACK>(db);
}

// A position is good for the side to move if some move reaches a good one, undecided while
// some move leads to an undecided one, and bad otherwise.
template <Color Us>
Result KPKPosition::classify(const std::vector<KPKPosition>& db) {
    constexpr Color Them = Us == WHITE ? BLACK : WHITE;
    constexpr Result Good = Us == WHITE ? WIN : DRAW;
    constexpr Result Bad = Us == WHITE ? DRAW : WIN;

    Result r = INVALID;
    Bitboard b = attacks_bb<KING>(ksq[Us]);

    while (b)
        r |= Us == WHITE ? db[index(Them, ksq[Them], pop_lsb(b), psq)]
                         : db[index(Them, pop_lsb(b), ksq[Them], psq)];

    if (Us == WHITE) {
        if (rank_of(psq) < RANK_7) r |= db[index(Them, ksq[Them], ksq[Us], psq + NORTH)];

        if (rank_of(psq) == RANK_2 && psq + NORTH != ksq[Us] && psq + NORTH != ksq[Them])
            r |= db[index(Them, ksq[Them], ksq[Us], psq + NORTH + NORTH)];
    }

    return result = r & Good ? Good : r & UNKNOWN ? UNKNOWN : Bad;
}

} // namespace

bool Bitbases::lookup(Square wksq, Square wpsq, Square bksq, Color stm) {
    assert(file_of(wpsq) <= FILE_D);

    unsigned idx = index(stm, bksq, wksq, wpsq);
    return KPKBitbase[idx / 64] & (uint64_t(1) << (idx & 63));
}

void Bitbases::init() {
    std::vector<KPKPosition> db(MaxIndex);

    for (unsigned idx = 0; idx < MaxIndex; ++idx) db[idx] = KPKPosition(idx);

    // Iterate to the fixed point; results found in a pass are used at once by the same pass.
    for (bool repeat = true; repeat;) {
        repeat = false;
        for (unsigned idx = 0; idx < MaxIndex; ++idx)
            repeat |= db[idx] == UNKNOWN && db[idx].classify(db) != UNKNOWN;
    }

    for (auto& word : KPKBitbase) word = 0;
    for (unsigned idx = 0; idx < MaxIndex; ++idx)
        if (db[idx] == WIN) KPKBitbase[idx / 64] |= uint64_t(1) << (idx & 63);
}

} // namespace Halvane
