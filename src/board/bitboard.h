/*
 * Represents a set of squares as a 64-bit mask, with a1 in bit 0 and h8 in bit 63, and answers
 * attack, line and distance questions from it. The constexpr helpers work from constants and
 * shifts alone, while the inline ones that read the extern tables depend on Bitboards::init()
 * having run. Slider attacks go through a Magic record, which turns the occupancy into an index
 * among the attack sets of one square.
 */
#ifndef HALVANE_BOARD_BITBOARD_H
#define HALVANE_BOARD_BITBOARD_H

// Square sets and the attack tables built once at start-up.

#include <algorithm>
#include <cstdlib>

#include "board/types.h"

// Where the processor extracts bits in one fast instruction, the slider index is those bits of
// the occupancy itself. The first two generations of one vendor's cores run it in microcode,
// slower than the multiply.
#if defined(__BMI2__) && !defined(__znver1__) && !defined(__znver2__)
#include <immintrin.h>
// The tables must be filled under the same setting that index() is compiled with, so build all
// sources with the same processor flags.
#define HALVANE_SLIDERS_BY_PEXT 1
#endif

namespace Halvane {

namespace Bitboards {

// Must come before Position::init(), which reads attacks_bb() to fill the cuckoo tables.
void init();

} // namespace Bitboards

constexpr Bitboard AllSquares = ~Bitboard(0);
constexpr Bitboard DarkSquares = 0xAA55AA55AA55AA55ULL;

constexpr Bitboard FileABB = 0x0101010101010101ULL;
constexpr Bitboard FileBBB = FileABB << 1;
constexpr Bitboard FileCBB = FileABB << 2;
constexpr Bitboard FileDBB = FileABB << 3;
constexpr Bitboard FileEBB = FileABB << 4;
constexpr Bitboard FileFBB = FileABB << 5;
constexpr Bitboard FileGBB = FileABB << 6;
constexpr Bitboard FileHBB = FileABB << 7;

constexpr Bitboard Rank1BB = 0xFF;
constexpr Bitboard Rank2BB = Rank1BB << (8 * 1);
constexpr Bitboard Rank3BB = Rank1BB << (8 * 2);
constexpr Bitboard Rank4BB = Rank1BB << (8 * 3);
constexpr Bitboard Rank5BB = Rank1BB << (8 * 4);
constexpr Bitboard Rank6BB = Rank1BB << (8 * 5);
constexpr Bitboard Rank7BB = Rank1BB << (8 * 6);
constexpr Bitboard Rank8BB = Rank1BB << (8 * 7);

constexpr Bitboard QueenSide = FileABB | FileBBB | FileCBB | FileDBB;
constexpr Bitboard CenterFiles = FileCBB | FileDBB | FileEBB | FileFBB;
constexpr Bitboard KingSide = FileEBB | FileFBB | FileGBB | FileHBB;
constexpr Bitboard Center = (FileDBB | FileEBB) & (Rank4BB | Rank5BB);

// Indexed by the king's file: a gives files a-c, b and c give a-d, d and e give c-f, f and g give
// e-h, h gives f-h.
constexpr Bitboard KingFlank[FILE_NB] = {
    QueenSide ^ FileDBB, QueenSide, QueenSide, CenterFiles,
    CenterFiles,         KingSide,  KingSide,  KingSide ^ FileEBB};

extern uint8_t SquareDistance[SQUARE_NB][SQUARE_NB];

extern Bitboard SquareBB[SQUARE_NB];
extern Bitboard BetweenBB[SQUARE_NB][SQUARE_NB];
extern Bitboard LineBB[SQUARE_NB][SQUARE_NB];
extern Bitboard PseudoAttacks[PIECE_TYPE_NB][SQUARE_NB];
extern Bitboard PawnAttacks[COLOR_NB][SQUARE_NB];

// The slider lookup record of one square: attacks[((occupied & mask) * magic) >> shift], or
// attacks[pext(occupied, mask)] where that is fast (magic is then 0).
struct Magic {
    Bitboard mask;
    Bitboard magic;
    Bitboard* attacks;
    // Leaves 64 - shift index bits: a shift of 52 gives 12 bits, so indices 0 to 4095.
    unsigned shift;

    unsigned index(Bitboard occupied) const {
#ifdef HALVANE_SLIDERS_BY_PEXT
        // Packs the occupancy bits under the mask into the low end. With mask bits 1, 3 and 4 and
        // only square 3 of them occupied, the index is binary 010, or 2.
        return unsigned(_pext_u64(occupied, mask));
#else
        // Masking first keeps pieces off the slider's lines from changing the index; the product
        // is meant to wrap at 64 bits.
        return unsigned(((occupied & mask) * magic) >> shift);
#endif
    }
};

extern Magic RookMagics[SQUARE_NB];
extern Magic BishopMagics[SQUARE_NB];

// One entry per occupancy of the relevant squares, board edges left out: 4 corners of 4096, 24
// other edge squares of 2048 and 36 inner squares of 1024 make 102400.
constexpr int RookTableSize = 102400;
constexpr int BishopTableSize = 5248;

inline Bitboard square_bb(Square s) { return SquareBB[s]; }

// Without these overloads a Square would convert to its number: b & SQ_C1 would use the value 2
// and test b1.
inline Bitboard operator&(Bitboard b, Square s) { return b & square_bb(s); }
inline Bitboard operator|(Bitboard b, Square s) { return b | square_bb(s); }
inline Bitboard operator^(Bitboard b, Square s) { return b ^ square_bb(s); }
inline Bitboard& operator|=(Bitboard& b, Square s) { return b |= square_bb(s); }
inline Bitboard& operator^=(Bitboard& b, Square s) { return b ^= square_bb(s); }

inline Bitboard operator&(Square s, Bitboard b) { return b & s; }
inline Bitboard operator|(Square s, Bitboard b) { return b | s; }
inline Bitboard operator^(Square s, Bitboard b) { return b ^ s; }

inline Bitboard operator|(Square s1, Square s2) { return square_bb(s1) | s2; }

// b & (b - 1) clears the lowest set bit, so anything left means a second one: 12 & 11 is 8. An
// empty set gives false.
constexpr bool more_than_one(Bitboard b) { return b & (b - 1); }

// A square's number plus its rank has the parity of file plus rank. For a1 and b1 the sum is 1,
// odd, so the colours differ.
constexpr bool opposite_colors(Square s1, Square s2) {
    return (s1 + rank_of(s1) + s2 + rank_of(s2)) & 1;
}

constexpr Bitboard rank_bb(Rank r) { return Rank1BB << (8 * r); }
constexpr Bitboard rank_bb(Square s) { return rank_bb(rank_of(s)); }
constexpr Bitboard file_bb(File f) { return FileABB << f; }
constexpr Bitboard file_bb(Square s) { return file_bb(file_of(s)); }

// Shifts a set one step; squares that would wrap round the a/h edge are dropped.
template <Direction D>
constexpr Bitboard shift(Bitboard b) {
    // Unmasked, h1 (bit 7) shifted east would land on a2 (bit 8). An unlisted direction gives the
    // empty set.
    return D == NORTH           ? b << 8
           : D == SOUTH         ? b >> 8
           : D == NORTH + NORTH ? b << 16
           : D == SOUTH + SOUTH ? b >> 16
           : D == EAST          ? (b & ~FileHBB) << 1
           : D == WEST          ? (b & ~FileABB) >> 1
           : D == NORTH_EAST    ? (b & ~FileHBB) << 9
           : D == NORTH_WEST    ? (b & ~FileABB) << 7
           : D == SOUTH_EAST    ? (b & ~FileHBB) >> 7
           : D == SOUTH_WEST    ? (b & ~FileABB) >> 9
                                : 0;
}

template <Color C>
constexpr Bitboard pawn_attacks_bb(Bitboard b) {
    return C == WHITE ? shift<NORTH_WEST>(b) | shift<NORTH_EAST>(b)
                      : shift<SOUTH_WEST>(b) | shift<SOUTH_EAST>(b);
}

// Also used in reverse: the squares from which our pawns attack s are pawn_attacks_bb(them, s), as
// the move generator does for checks and en passant.
inline Bitboard pawn_attacks_bb(Color c, Square s) { return PawnAttacks[c][s]; }

// Squares attacked twice by pawns of the set.
template <Color C>
constexpr Bitboard pawn_double_attacks_bb(Bitboard b) {
    // White pawns on d4 and f4 both reach e5, one by each shift, so the intersection keeps it.
    return C == WHITE ? shift<NORTH_WEST>(b) & shift<NORTH_EAST>(b)
                      : shift<SOUTH_WEST>(b) & shift<SOUTH_EAST>(b);
}

constexpr Bitboard adjacent_files_bb(Square s) {
    return shift<EAST>(file_bb(s)) | shift<WEST>(file_bb(s));
}

inline Bitboard line_bb(Square s1, Square s2) { return LineBB[s1][s2]; }

// Includes s2 but not s1, so argument order matters: evasions pass the king first and the checker
// second, and the result covers both blocking and capturing.
inline Bitboard between_bb(Square s1, Square s2) { return BetweenBB[s1][s2]; }

// The ranks in front of a square, seen from the given colour.
constexpr Bitboard forward_ranks_bb(Color c, Square s) {
    // For White on rank 4 the shift is 24, which moves ranks 2-8 up to leave ranks 5-8. The shift
    // is at most 56, and a square on the last rank gives the empty set.
    return c == WHITE ? ~Rank1BB << 8 * relative_rank(WHITE, s)
                      : ~Rank8BB >> 8 * relative_rank(BLACK, s);
}

constexpr Bitboard forward_file_bb(Color c, Square s) {
    return forward_ranks_bb(c, s) & file_bb(s);
}

constexpr Bitboard pawn_attack_span(Color c, Square s) {
    return forward_ranks_bb(c, s) & adjacent_files_bb(s);
}

// A pawn is passed when no enemy pawn stands in this set.
constexpr Bitboard passed_pawn_span(Color c, Square s) {
    return pawn_attack_span(c, s) | forward_file_bb(c, s);
}

// Tests the whole line, not just the stretch between s1 and s2, so s3 may lie beyond either.
inline bool aligned(Square s1, Square s2, Square s3) { return line_bb(s1, s2) & s3; }

template <typename T1 = Square>
inline int distance(Square x, Square y);

template <>
inline int distance<File>(Square x, Square y) {
    return std::abs(file_of(x) - file_of(y));
}

template <>
inline int distance<Rank>(Square x, Square y) {
    return std::abs(rank_of(x) - rank_of(y));
}

template <>
inline int distance<Square>(Square x, Square y) {
    return SquareDistance[x][y];
}

// 0 on the edge files and 3 on d and e.
inline int edge_distance(File f) { return std::min(f, File(FILE_H - f)); }
inline int edge_distance(Rank r) { return std::min(r, Rank(RANK_8 - r)); }

// Attacks of a piece type on an empty board.
template <PieceType Pt>
inline Bitboard attacks_bb(Square s) {
    static_assert(Pt != PAWN, "pawn attacks need a colour");
    return PseudoAttacks[Pt][s];
}

template <PieceType Pt>
inline Bitboard attacks_bb(Square s, Bitboard occupied) {
    static_assert(Pt != PAWN, "pawn attacks need a colour");
    switch (Pt) {
    case BISHOP: return BishopMagics[s].attacks[BishopMagics[s].index(occupied)];
    case ROOK: return RookMagics[s].attacks[RookMagics[s].index(occupied)];
    case QUEEN: return attacks_bb<BISHOP>(s, occupied) | attacks_bb<ROOK>(s, occupied);
    default: return PseudoAttacks[Pt][s];
    }
}

// For a type known only at run time. Nothing rejects PAWN here, so callers must handle pawns
// first, as pseudo_legal() does.
inline Bitboard attacks_bb(PieceType pt, Square s, Bitboard occupied) {
    switch (pt) {
    case BISHOP: return attacks_bb<BISHOP>(s, occupied);
    case ROOK: return attacks_bb<ROOK>(s, occupied);
    case QUEEN: return attacks_bb<QUEEN>(s, occupied);
    default: return PseudoAttacks[pt][s];
    }
}

inline int popcount(Bitboard b) { return __builtin_popcountll(b); }

// The set must not be empty: the builtins behind lsb() and msb() are undefined for 0.
inline Square lsb(Bitboard b) { return Square(__builtin_ctzll(b)); }

// The XOR equals 63 minus the leading zeros: h8 alone has none and gives 63.
inline Square msb(Bitboard b) { return Square(63 ^ __builtin_clzll(b)); }

inline Square pop_lsb(Bitboard& b) {
    const Square s = lsb(b);
    // Removes the square just read, so loops visit squares in ascending order, which the fixed
    // order of generated moves relies on.
    b &= b - 1;
    return s;
}

// The square of the set nearest to the far side for the given colour.
inline Square frontmost_sq(Color c, Bitboard b) { return c == WHITE ? msb(b) : lsb(b); }

} // namespace Halvane

#endif // HALVANE_BOARD_BITBOARD_H
