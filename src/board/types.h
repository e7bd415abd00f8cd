/*
 * Packs squares, pieces, moves, scores and castling rights into small integers that can index
 * arrays and be taken apart with shifts, masks and XOR. The unscoped enums convert to int by
 * themselves; the operator macros and overloads bring results back to the enum type. The numbering
 * is a shared rule: make_square, make_piece and make rely on it, so renumbering an enum means
 * changing its helpers too. The helpers do not check ranges, which is left to callers and is_ok.
 */
#ifndef HALVANE_BOARD_TYPES_H
#define HALVANE_BOARD_TYPES_H

// The small value types every part of the engine shares.

#include <cstddef>
#include <cstdint>

namespace Halvane {

using Bitboard = uint64_t;
using Key = uint64_t;

constexpr int MaxMoves = 256;
constexpr int MaxPly = 246;

enum Color : int { WHITE, BLACK, COLOR_NB = 2 };

// One bit per right (1, 2, 4, 8), so a set of rights is a number from 0 to 15 and can index a
// table of CASTLING_RIGHT_NB entries.
enum CastlingRights : int {
    NO_CASTLING,
    WHITE_OO,
    WHITE_OOO = WHITE_OO << 1,
    BLACK_OO = WHITE_OO << 2,
    BLACK_OOO = WHITE_OO << 3,

    KING_SIDE = WHITE_OO | BLACK_OO,
    QUEEN_SIDE = WHITE_OOO | BLACK_OOO,
    WHITE_CASTLING = WHITE_OO | WHITE_OOO,
    BLACK_CASTLING = BLACK_OO | BLACK_OOO,
    ANY_CASTLING = WHITE_CASTLING | BLACK_CASTLING,

    CASTLING_RIGHT_NB = 16
};

// MG and EG are array indices, the other two are the values 0 and 128. PHASE_ENDGAME equals MG, so
// as an index it would pick the middlegame slot.
enum Phase : int { PHASE_ENDGAME, PHASE_MIDGAME = 128, MG = 0, EG = 1, PHASE_NB = 2 };

enum ScaleFactor : int {
    SCALE_FACTOR_DRAW = 0,
    SCALE_FACTOR_NORMAL = 64,
    SCALE_FACTOR_MAX = 128,
    SCALE_FACTOR_NONE = 255
};

// BOUND_EXACT has both bits set, so a mask test for either bound accepts it too.
enum Bound : int { BOUND_NONE, BOUND_UPPER, BOUND_LOWER, BOUND_EXACT = BOUND_UPPER | BOUND_LOWER };

enum Value : int {
    VALUE_ZERO = 0,
    VALUE_DRAW = 0,
    VALUE_KNOWN_WIN = 10000,
    VALUE_MATE = 32000,
    VALUE_INFINITE = 32001,
    VALUE_NONE = 32002,

    // With MaxPly at 246, mate scores reach from 32000 down to 31754, and the tablebase band
    // starts 246 lower, at 31508. Raising MaxPly widens both.
    VALUE_MATE_IN_MAX_PLY = VALUE_MATE - MaxPly,
    VALUE_MATED_IN_MAX_PLY = -VALUE_MATE_IN_MAX_PLY,
    VALUE_TB_WIN_IN_MAX_PLY = VALUE_MATE_IN_MAX_PLY - MaxPly,
    VALUE_TB_LOSS_IN_MAX_PLY = -VALUE_TB_WIN_IN_MAX_PLY,

    PawnValueMg = 126,
    PawnValueEg = 208,
    KnightValueMg = 781,
    KnightValueEg = 854,
    BishopValueMg = 825,
    BishopValueEg = 915,
    RookValueMg = 1276,
    RookValueEg = 1380,
    QueenValueMg = 2538,
    QueenValueEg = 2682,
};

// The names the rest of the engine uses for the fixed values.
constexpr Value DrawValue = VALUE_DRAW;
constexpr Value KnownWinValue = VALUE_KNOWN_WIN;
constexpr Value MateValue = VALUE_MATE;
constexpr Value InfiniteValue = VALUE_INFINITE;
constexpr Value NoneValue = VALUE_NONE;
constexpr Value MateInMaxPly = VALUE_MATE_IN_MAX_PLY;
constexpr Value TbWinInMaxPly = VALUE_TB_WIN_IN_MAX_PLY;

enum PieceType : int {
    NO_PIECE_TYPE,
    PAWN,
    KNIGHT,
    BISHOP,
    ROOK,
    QUEEN,
    KING,
    // Shares 0 with NO_PIECE_TYPE: no piece has type 0, so that slot of a per-type array can hold
    // the total, as byTypeBB in Position does.
    ALL_PIECES = 0,
    PIECE_TYPE_NB = 8
};

enum Piece : int {
    NO_PIECE,
    W_PAWN = PAWN,
    W_KNIGHT,
    W_BISHOP,
    W_ROOK,
    W_QUEEN,
    W_KING,
    // Black is white plus 8, so bit 3 is the colour and the low three bits are the type: B_ROOK is
    // 8 + 4 = 12.
    B_PAWN = PAWN + 8,
    B_KNIGHT,
    B_BISHOP,
    B_ROOK,
    B_QUEEN,
    B_KING,
    PIECE_NB = 16
};

// Indexed [phase][piece]; kings and unused slots are worth nothing.
constexpr Value PieceValue[PHASE_NB][PIECE_NB] = {
    {VALUE_ZERO, PawnValueMg, KnightValueMg, BishopValueMg, RookValueMg, QueenValueMg, VALUE_ZERO,
     VALUE_ZERO, VALUE_ZERO, PawnValueMg, KnightValueMg, BishopValueMg, RookValueMg, QueenValueMg,
     VALUE_ZERO, VALUE_ZERO},
    {VALUE_ZERO, PawnValueEg, KnightValueEg, BishopValueEg, RookValueEg, QueenValueEg, VALUE_ZERO,
     VALUE_ZERO, VALUE_ZERO, PawnValueEg, KnightValueEg, BishopValueEg, RookValueEg, QueenValueEg,
     VALUE_ZERO, VALUE_ZERO}};

using Depth = int;

enum : int {
    DEPTH_QS_CHECKS = 0,
    DEPTH_QS_NO_CHECKS = -1,
    DEPTH_QS_RECAPTURES = -5,
    DEPTH_NONE = -6,
    DEPTH_OFFSET = -7
};

constexpr Depth DepthQsChecks = DEPTH_QS_CHECKS;
constexpr Depth DepthQsNoChecks = DEPTH_QS_NO_CHECKS;
constexpr Depth DepthQsRecaptures = DEPTH_QS_RECAPTURES;
constexpr Depth DepthNone = DEPTH_NONE;
constexpr Depth DepthOffset = DEPTH_OFFSET;

// clang-format off
enum Square : int {
    SQ_A1, SQ_B1, SQ_C1, SQ_D1, SQ_E1, SQ_F1, SQ_G1, SQ_H1,
    SQ_A2, SQ_B2, SQ_C2, SQ_D2, SQ_E2, SQ_F2, SQ_G2, SQ_H2,
    SQ_A3, SQ_B3, SQ_C3, SQ_D3, SQ_E3, SQ_F3, SQ_G3, SQ_H3,
    SQ_A4, SQ_B4, SQ_C4, SQ_D4, SQ_E4, SQ_F4, SQ_G4, SQ_H4,
    SQ_A5, SQ_B5, SQ_C5, SQ_D5, SQ_E5, SQ_F5, SQ_G5, SQ_H5,
    SQ_A6, SQ_B6, SQ_C6, SQ_D6, SQ_E6, SQ_F6, SQ_G6, SQ_H6,
    SQ_A7, SQ_B7, SQ_C7, SQ_D7, SQ_E7, SQ_F7, SQ_G7, SQ_H7,
    SQ_A8, SQ_B8, SQ_C8, SQ_D8, SQ_E8, SQ_F8, SQ_G8, SQ_H8,
    // Equals SQUARE_NB, one past H8, so it must not index an array of SQUARE_NB entries.
    SQ_NONE,
    SQUARE_ZERO = 0,
    SQUARE_NB = 64
};
// clang-format on

enum Direction : int {
    NORTH = 8,
    EAST = 1,
    SOUTH = -NORTH,
    WEST = -EAST,

    NORTH_EAST = NORTH + EAST,
    SOUTH_EAST = SOUTH + EAST,
    SOUTH_WEST = SOUTH + WEST,
    NORTH_WEST = NORTH + WEST
};

enum File : int { FILE_A, FILE_B, FILE_C, FILE_D, FILE_E, FILE_F, FILE_G, FILE_H, FILE_NB };

enum Rank : int { RANK_1, RANK_2, RANK_3, RANK_4, RANK_5, RANK_6, RANK_7, RANK_8, RANK_NB };

// Kinds of move generation; the ones below EVASIONS belong to the move picker.
enum GenType : int { CAPTURES, QUIETS, QUIET_CHECKS, EVASIONS, NON_EVASIONS, LEGAL };

// A move in 16 bits: destination (0-5), origin (6-11), promotion type - 2 (12-13), kind (14-15).
enum Move : int { MOVE_NONE, MOVE_NULL = 65 };

enum MoveType : int {
    NORMAL,
    PROMOTION = 1 << 14,
    EN_PASSANT = 2 << 14,
    CASTLING = 3 << 14
};

// A middlegame and an endgame value in one integer: endgame * 65536 + middlegame.
enum Score : int { SCORE_ZERO };

constexpr Score make_score(int mg, int eg) {
    // Shifted as unsigned because shifting a negative int left is undefined before C++20. A
    // negative mg borrows one from the upper half: make_score(-5, 10) is 655355, whose upper half
    // reads 9.
    return Score(int(static_cast<unsigned int>(eg) << 16) + mg);
}

// The endgame half is read with a bias that undoes the borrow of a negative middlegame half.
inline Value eg_value(Score s) {
    // For 655355 the bias gives 688123, whose upper half is 10 again.
    union {
        uint16_t u;
        int16_t s;
    } eg = {uint16_t(unsigned(s + 0x8000) >> 16)};
    return Value(eg.s);
}

// The low half needs no bias: 655355 ends in 0xFFFB, which is -5 as a signed number. Both halves
// must stay within signed 16 bits.
inline Value mg_value(Score s) {
    union {
        uint16_t u;
        int16_t s;
    } mg = {uint16_t(unsigned(s))};
    return Value(mg.s);
}

#define ENABLE_BASE_OPERATORS_ON(T)                                                                \
    constexpr T operator+(T d1, int d2) { return T(int(d1) + d2); }                                \
    constexpr T operator-(T d1, int d2) { return T(int(d1) - d2); }                                \
    constexpr T operator-(T d) { return T(-int(d)); }                                              \
    inline T& operator+=(T& d1, int d2) { return d1 = d1 + d2; }                                   \
    inline T& operator-=(T& d1, int d2) { return d1 = d1 - d2; }

#define ENABLE_INCR_OPERATORS_ON(T)                                                                \
    inline T& operator++(T& d) { return d = T(int(d) + 1); }                                       \
    inline T& operator--(T& d) { return d = T(int(d) - 1); }

#define ENABLE_FULL_OPERATORS_ON(T)                                                                \
    ENABLE_BASE_OPERATORS_ON(T)                                                                    \
    constexpr T operator*(int i, T d) { return T(i * int(d)); }                                    \
    constexpr T operator*(T d, int i) { return T(int(d) * i); }                                    \
    constexpr T operator/(T d, int i) { return T(int(d) / i); }                                    \
    constexpr int operator/(T d1, T d2) { return int(d1) / int(d2); }                              \
    inline T& operator*=(T& d, int i) { return d = T(int(d) * i); }                                \
    inline T& operator/=(T& d, int i) { return d = T(int(d) / i); }

ENABLE_FULL_OPERATORS_ON(Value)
ENABLE_FULL_OPERATORS_ON(Direction)

ENABLE_INCR_OPERATORS_ON(Piece)
ENABLE_INCR_OPERATORS_ON(PieceType)
ENABLE_INCR_OPERATORS_ON(Square)
ENABLE_INCR_OPERATORS_ON(File)
ENABLE_INCR_OPERATORS_ON(Rank)

ENABLE_BASE_OPERATORS_ON(Score)

#undef ENABLE_FULL_OPERATORS_ON
#undef ENABLE_INCR_OPERATORS_ON
#undef ENABLE_BASE_OPERATORS_ON

constexpr Square operator+(Square s, Direction d) { return Square(int(s) + int(d)); }
// Nothing stops a step from wrapping to another rank: SQ_A2 - EAST is SQ_H1, which is_ok accepts.
constexpr Square operator-(Square s, Direction d) { return Square(int(s) - int(d)); }
inline Square& operator+=(Square& s, Direction d) { return s = s + d; }
inline Square& operator-=(Square& s, Direction d) { return s = s - d; }

// A score divided by an integer divides each half on its own.
inline Score operator/(Score s, int i) { return make_score(mg_value(s) / i, eg_value(s) / i); }
// One multiplication scales both halves, provided each result fits 16 bits: 655355 * 3 = 1966065
// reads back as -15 and 30.
inline Score operator*(Score s, int i) { return Score(int(s) * i); }
// Without this, the second Score would convert to int and select the overload above.
inline Score operator*(Score, Score) = delete;

constexpr Color operator~(Color c) { return Color(c ^ BLACK); }
constexpr Square flip_rank(Square s) { return Square(s ^ SQ_A8); }
constexpr Square flip_file(Square s) { return Square(s ^ SQ_H1); }
// NO_PIECE turns into 8, not NO_PIECE, and color_of(NO_PIECE) is WHITE, so an empty square needs
// its own test.
constexpr Piece operator~(Piece pc) { return Piece(pc ^ 8); }

// Keeps one side's rights: BLACK & ANY_CASTLING is 12.
constexpr CastlingRights operator&(Color c, CastlingRights cr) {
    return CastlingRights((c == WHITE ? WHITE_CASTLING : BLACK_CASTLING) & cr);
}

// A mate in 3 plies scores 31997 and one in 5 scores 31995, so the quicker mate compares higher;
// mated_in makes the later loss higher.
constexpr Value mate_in(int ply) { return VALUE_MATE - ply; }
constexpr Value mated_in(int ply) { return -VALUE_MATE + ply; }

constexpr Square make_square(File f, Rank r) { return Square((r << 3) + f); }
constexpr Piece make_piece(Color c, PieceType pt) { return Piece((c << 3) + pt); }
constexpr PieceType type_of(Piece pc) { return PieceType(pc & 7); }
inline Color color_of(Piece pc) { return Color(pc >> 3); }

constexpr bool is_ok(Square s) { return s >= SQ_A1 && s <= SQ_H8; }
constexpr File file_of(Square s) { return File(s & 7); }
constexpr Rank rank_of(Square s) { return Rank(s >> 3); }
// Black's 56 flips the three rank bits and keeps the file: SQ_G1 (6) becomes SQ_G8 (62).
constexpr Square relative_square(Color c, Square s) { return Square(s ^ (c * 56)); }
constexpr Rank relative_rank(Color c, Rank r) { return Rank(r ^ (c * 7)); }
constexpr Rank relative_rank(Color c, Square s) { return relative_rank(c, rank_of(s)); }
constexpr Direction pawn_push(Color c) { return c == WHITE ? NORTH : SOUTH; }

constexpr Square from_sq(Move m) { return Square((m >> 6) & 0x3F); }
constexpr Square to_sq(Move m) { return Square(m & 0x3F); }
constexpr int from_to(Move m) { return m & 0xFFF; }
constexpr MoveType type_of(Move m) { return MoveType(m & (3 << 14)); }
// Meaningful only if type_of(m) is PROMOTION; a move from make_move has zeros here and would read
// as KNIGHT.
constexpr PieceType promotion_type(Move m) { return PieceType(((m >> 12) & 3) + KNIGHT); }
constexpr Move make_move(Square from, Square to) { return Move((from << 6) + to); }
constexpr Move reverse_move(Move m) { return make_move(to_sq(m), from_sq(m)); }

template <MoveType T>
constexpr Move make(Square from, Square to, PieceType pt = KNIGHT) {
    // pt must lie between KNIGHT and QUEEN to fit two bits. A promotion to a queen from e7 (52) to
    // e8 (60) is 16384 + 12288 + 3328 + 60 = 32060.
    return Move(T + ((pt - KNIGHT) << 12) + (from << 6) + to);
}

// Rejects MOVE_NONE (a1 to a1) and MOVE_NULL (65, b1 to b1), whose origin and destination
// coincide; it does not test legality.
constexpr bool is_ok(Move m) { return from_sq(m) != to_sq(m); }

// Based on a congruential pseudo-random generator; used to mix the fifty-move counter into keys.
constexpr Key make_key(uint64_t seed) {
    // Wraps modulo 2^64; the odd multiplier keeps the keys of different seeds different.
    return seed * 6364136223846793005ULL + 1442695040888963407ULL;
}

struct ExtMove {
    Move move;
    int value;

    operator Move() const { return move; }
    // Leaves value as it was, so value must be written before operator< compares it.
    void operator=(Move m) { move = m; }

    // Deleted so that comparing an ExtMove with a number does not silently pick a conversion.
    operator float() const = delete;
};

inline bool operator<(const ExtMove& f, const ExtMove& s) { return f.value < s.value; }

} // namespace Halvane

#endif // HALVANE_BOARD_TYPES_H
