#ifndef HALVANE_BOARD_POSITION_H
#define HALVANE_BOARD_POSITION_H

// A chess position with its chain of per-ply state records.

#include <cassert>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string>

#include "board/bitboard.h"
#include "board/types.h"
#include "eval/nnue/accumulator.h"
#include "eval/psqt.h"

namespace Halvane {

namespace Eval {
struct Context;
}

// The pieces the last move changed, for the network's incremental update. A square of
// SQ_NONE means off the board: a captured piece goes nowhere, a promoted piece comes from
// nowhere.
struct DirtyPiece {
    int dirty_num;
    Piece piece[3];
    Square from[3];
    Square to[3];
};

// What a move cannot cheaply undo. The fields up to epSquare are copied into the record of
// the next ply; the others are computed afresh.
struct StateInfo {
    Key pawnKey;
    Key materialKey;
    Value nonPawnMaterial[COLOR_NB];
    int castlingRights;
    int rule50;
    int pliesFromNull;
    Square epSquare;

    Key key;
    Bitboard checkersBB;
    Piece capturedPiece;
    StateInfo* previous;
    Bitboard blockersForKing[COLOR_NB];
    Bitboard pinners[COLOR_NB];
    Bitboard checkSquares[PIECE_TYPE_NB];
    int repetition;

    Eval::NNUE::Accumulator accumulator;
    DirtyPiece dirtyPiece;
};

// The records of a game from its root position on; a deque, so that records stay where they
// are while moves are added.
using StateListPtr = std::unique_ptr<std::deque<StateInfo>>;

static_assert(alignof(StateInfo) == 64 && sizeof(StateInfo) == 1344, "StateInfo layout");

namespace Zobrist {

extern Key psq[PIECE_NB][SQUARE_NB];
extern Key enpassant[FILE_NB];
extern Key castling[CASTLING_RIGHT_NB];
extern Key side;
extern Key noPawns;

} // namespace Zobrist

// Upcoming-repetition tables: the key change and the move of every reversible piece move,
// stored by cuckoo hashing under two hash functions.
constexpr int CuckooSize = 8192;

extern Key cuckoo[CuckooSize];
extern Move cuckooMove[CuckooSize];

inline int cuckoo_h1(Key h) { return int(h & 0x1FFF); }
inline int cuckoo_h2(Key h) { return int((h >> 16) & 0x1FFF); }

class Position {
public:
    static void init();

    Position() = default;
    Position(const Position&) = default;
    Position& operator=(const Position&) = default;

    // Sets up the position from FEN. A FEN the engine could not search safely is refused:
    // the position and *si stay as they were, and the reason is returned in error.
    bool set(const std::string& fenStr, bool isChess960, StateInfo* si, Eval::Context* context,
             std::string& error);
    // The same for FENs known to be sound (the engine's own, tests); a refused FEN leaves the
    // position unchanged.
    Position& set(const std::string& fenStr, bool isChess960, StateInfo* si,
                  Eval::Context* context);
    // Kings and the given material, e.g. "KBPKN": the strong side of colour c on rank 2.
    Position& set(const std::string& code, Color c, StateInfo* si);
    std::string fen() const;
    void flip();

    // Position representation
    Bitboard pieces() const { return byTypeBB[ALL_PIECES]; }
    Bitboard pieces(PieceType pt) const { return byTypeBB[pt]; }
    Bitboard pieces(PieceType pt1, PieceType pt2) const { return byTypeBB[pt1] | byTypeBB[pt2]; }
    Bitboard pieces(Color c) const { return byColorBB[c]; }
    Bitboard pieces(Color c, PieceType pt) const { return byColorBB[c] & byTypeBB[pt]; }
    Bitboard pieces(Color c, PieceType pt1, PieceType pt2) const {
        return byColorBB[c] & (byTypeBB[pt1] | byTypeBB[pt2]);
    }
    Piece piece_on(Square s) const { return board[s]; }
    Square ep_square() const { return st->epSquare; }
    bool empty(Square s) const { return piece_on(s) == NO_PIECE; }
    template <PieceType Pt>
    int count(Color c) const {
        return pieceCount[make_piece(c, Pt)];
    }
    template <PieceType Pt>
    int count() const {
        return count<Pt>(WHITE) + count<Pt>(BLACK);
    }
    template <PieceType Pt>
    Square square(Color c) const {
        assert(count<Pt>(c) == 1);
        return lsb(pieces(c, Pt));
    }

    // Castling
    int castling_rights(Color c) const { return c & CastlingRights(st->castlingRights); }
    bool can_castle(CastlingRights cr) const { return st->castlingRights & cr; }
    bool castling_impeded(CastlingRights cr) const { return pieces() & castlingPath[cr]; }
    Square castling_rook_square(CastlingRights cr) const { return castlingRookSquare[cr]; }

    // Checking
    Bitboard checkers() const { return st->checkersBB; }
    Bitboard blockers_for_king(Color c) const { return st->blockersForKing[c]; }
    Bitboard pinners(Color c) const { return st->pinners[c]; }
    Bitboard check_squares(PieceType pt) const { return st->checkSquares[pt]; }

    // Attacks to/from a given square
    Bitboard attackers_to(Square s) const { return attackers_to(s, pieces()); }
    Bitboard attackers_to(Square s, Bitboard occupied) const;
    template <PieceType Pt>
    Bitboard attacks_by(Color c) const;

    // Properties of moves
    // A normal move of anything but the king is legal unless it leaves a pin line: that case
    // stays inline.
    bool legal(Move m) const {
        const Square from = from_sq(m);
        if (type_of(m) == NORMAL && type_of(piece_on(from)) != KING)
            return !(blockers_for_king(sideToMove) & from) ||
                   aligned(from, to_sq(m), square<KING>(sideToMove));
        return legal_in_full(m);
    }
    bool pseudo_legal(Move m) const;
    bool capture(Move m) const {
        return (!empty(to_sq(m)) && type_of(m) != CASTLING) || type_of(m) == EN_PASSANT;
    }
    bool capture_or_promotion(Move m) const {
        return type_of(m) != NORMAL ? type_of(m) != CASTLING : !empty(to_sq(m));
    }
    // A normal move of a piece that screens no line to the enemy king checks only directly,
    // which is most moves: that case stays inline.
    bool gives_check(Move m) const {
        const Square from = from_sq(m);
        if (type_of(m) == NORMAL && !(blockers_for_king(~sideToMove) & from))
            return check_squares(type_of(piece_on(from))) & to_sq(m);
        return gives_check_in_full(m);
    }
    Piece moved_piece(Move m) const { return piece_on(from_sq(m)); }
    Piece captured_piece() const { return st->capturedPiece; }

    // Doing and undoing moves
    void do_move(Move m, StateInfo& newSt) { do_move(m, newSt, gives_check(m)); }
    void do_move(Move m, StateInfo& newSt, bool givesCheck);
    void undo_move(Move m);
    void do_null_move(StateInfo& newSt);
    void undo_null_move();

    // Static exchange evaluation
    bool see_ge(Move m, Value threshold = VALUE_ZERO) const;

    // Accessing hash keys
    Key key() const { return st->key; }
    Key table_key() const {
        return st->rule50 < 14 ? st->key : st->key ^ make_key((st->rule50 - 14) / 8);
    }
    // The table key the position will have after the pseudo-legal move m, without making it.
    Key key_after(Move m) const;
    Key pawn_key() const { return st->pawnKey; }
    Key material_key() const { return st->materialKey; }

    // Other properties of the position
    Color side_to_move() const { return sideToMove; }
    int game_ply() const { return gamePly; }
    bool is_chess960() const { return chess960; }
    // The caches and counters evaluation uses; a search thread's own while it searches.
    Eval::Context* eval_context() const { return evalContext; }
    // Hands the position, state records and all, to another owner: the console's root
    // position outlives the thread pool that a new "Threads" value rebuilds.
    void set_eval_context(Eval::Context* context) { evalContext = context; }
    bool is_draw(int ply) const;
    bool has_game_cycle(int ply) const;
    bool has_repeated() const;
    int rule50_count() const { return st->rule50; }
    Score psq_score() const { return psq; }
    Value non_pawn_material(Color c) const { return st->nonPawnMaterial[c]; }
    Value non_pawn_material() const { return non_pawn_material(WHITE) + non_pawn_material(BLACK); }
    bool opposite_bishops() const {
        return count<BISHOP>(WHITE) == 1 && count<BISHOP>(BLACK) == 1 &&
               opposite_colors(square<BISHOP>(WHITE), square<BISHOP>(BLACK));
    }
    int pawns_on_same_color_squares(Color c, Square s) const {
        return popcount(pieces(c, PAWN) & ((DarkSquares & s) ? DarkSquares : ~DarkSquares));
    }

    StateInfo* state() const { return st; }

    void set_check_info(StateInfo* si) const;

    // Recomputes everything incremental from scratch and compares; for tests and debugging.
    bool pos_is_ok(std::string* failure = nullptr) const;

private:
    bool legal_in_full(Move m) const;
    bool gives_check_in_full(Move m) const;
    bool parse(const std::string& fenStr, bool isChess960, StateInfo* si, Eval::Context* context,
               std::string& error);
    void set_castling_right(Color c, Square rfrom);
    void set_state(StateInfo* si) const;
    StateInfo* position_before_double_step(Square ep);
    Bitboard slider_blockers(Bitboard sliders, Square s, Bitboard& pinners) const;

    void put_piece(Piece pc, Square s);
    void remove_piece(Square s);
    void move_piece(Square from, Square to);
    template <bool Do>
    void do_castling(Color us, Square from, Square& to, Square& rfrom, Square& rto);
    // The cases of do_move; each updates the key k of the new state.
    void remove_captured(Piece captured, Square capsq, Key& k);
    void promote(Piece pawn, Piece promotion, Square to, Key& k);
    void set_repetition();

    Piece board[SQUARE_NB];
    Bitboard byTypeBB[PIECE_TYPE_NB];
    Bitboard byColorBB[COLOR_NB];
    int pieceCount[PIECE_NB];
    int castlingRightsMask[SQUARE_NB];
    Square castlingRookSquare[CASTLING_RIGHT_NB];
    Bitboard castlingPath[CASTLING_RIGHT_NB];
    int gamePly;
    Color sideToMove;
    Score psq;
    Eval::Context* evalContext;
    StateInfo* st;
    bool chess960;
};

// Prints the board, its FEN, key and checkers; the console adds its engine's tablebase lines.
std::ostream& operator<<(std::ostream& os, const Position& pos);

inline Bitboard Position::attackers_to(Square s, Bitboard occupied) const {
    return (pawn_attacks_bb(BLACK, s) & pieces(WHITE, PAWN)) |
           (pawn_attacks_bb(WHITE, s) & pieces(BLACK, PAWN)) |
           (attacks_bb<KNIGHT>(s) & pieces(KNIGHT)) |
           (attacks_bb<ROOK>(s, occupied) & pieces(ROOK, QUEEN)) |
           (attacks_bb<BISHOP>(s, occupied) & pieces(BISHOP, QUEEN)) |
           (attacks_bb<KING>(s) & pieces(KING));
}

template <PieceType Pt>
inline Bitboard Position::attacks_by(Color c) const {
    if (Pt == PAWN)
        return c == WHITE ? pawn_attacks_bb<WHITE>(pieces(WHITE, PAWN))
                          : pawn_attacks_bb<BLACK>(pieces(BLACK, PAWN));

    Bitboard threats = 0;
    Bitboard attackers = pieces(c, Pt);
    while (attackers) threats |= attacks_bb(Pt, pop_lsb(attackers), pieces());
    return threats;
}

inline void Position::put_piece(Piece pc, Square s) {
    board[s] = pc;
    byTypeBB[ALL_PIECES] |= byTypeBB[type_of(pc)] |= s;
    byColorBB[color_of(pc)] |= s;
    pieceCount[pc]++;
    pieceCount[make_piece(color_of(pc), ALL_PIECES)]++;
    psq += PSQT::psq[pc][s];
}

inline void Position::remove_piece(Square s) {
    const Piece pc = board[s];
    byTypeBB[ALL_PIECES] ^= s;
    byTypeBB[type_of(pc)] ^= s;
    byColorBB[color_of(pc)] ^= s;
    board[s] = NO_PIECE;
    pieceCount[pc]--;
    pieceCount[make_piece(color_of(pc), ALL_PIECES)]--;
    psq -= PSQT::psq[pc][s];
}

inline void Position::move_piece(Square from, Square to) {
    const Piece pc = board[from];
    const Bitboard fromTo = from | to;
    byTypeBB[ALL_PIECES] ^= fromTo;
    byTypeBB[type_of(pc)] ^= fromTo;
    byColorBB[color_of(pc)] ^= fromTo;
    board[from] = NO_PIECE;
    board[to] = pc;
    psq += PSQT::psq[pc][to] - PSQT::psq[pc][from];
}

// Mirrors the key updates of do_move, so that the search can prefetch the table bucket of a
// move before it makes the move. Inline: the search calls it for every legal move.
inline Key Position::key_after(Move m) const {
    const Color us = sideToMove;
    const Square from = from_sq(m);
    const Square to = to_sq(m);
    const Piece pc = piece_on(from);
    Key k = st->key ^ Zobrist::side;
    int rule50 = st->rule50 + 1;

    if (st->epSquare != SQ_NONE) k ^= Zobrist::enpassant[file_of(st->epSquare)];

    if (st->castlingRights && (castlingRightsMask[from] | castlingRightsMask[to]))
        k ^= Zobrist::castling[st->castlingRights] ^
             Zobrist::castling[st->castlingRights &
                               ~(castlingRightsMask[from] | castlingRightsMask[to])];

    if (type_of(m) == CASTLING) {
        const bool kingSide = to > from;
        const Piece rook = make_piece(us, ROOK);
        k ^= Zobrist::psq[rook][to] ^
             Zobrist::psq[rook][relative_square(us, kingSide ? SQ_F1 : SQ_D1)] ^
             Zobrist::psq[pc][from] ^
             Zobrist::psq[pc][relative_square(us, kingSide ? SQ_G1 : SQ_C1)];
    } else {
        const bool enPassant = type_of(m) == EN_PASSANT;
        const Piece captured = enPassant ? make_piece(~us, PAWN) : piece_on(to);
        if (captured) {
            k ^= Zobrist::psq[captured][enPassant ? to - pawn_push(us) : to];
            rule50 = 0;
        }

        const Piece arriving = type_of(m) == PROMOTION ? make_piece(us, promotion_type(m)) : pc;
        k ^= Zobrist::psq[pc][from] ^ Zobrist::psq[arriving][to];

        if (type_of(pc) == PAWN) {
            rule50 = 0;
            if ((int(to) ^ int(from)) == 16 &&
                (pawn_attacks_bb(us, to - pawn_push(us)) & pieces(~us, PAWN)))
                k ^= Zobrist::enpassant[file_of(to - pawn_push(us))];
        }
    }

    return rule50 < 14 ? k : k ^ make_key((rule50 - 14) / 8);
}

} // namespace Halvane

#endif // HALVANE_BOARD_POSITION_H
