#ifndef HALVANE_EVAL_NNUE_HALF_KP_H
#define HALVANE_EVAL_NNUE_HALF_KP_H

// HalfKP input features: for each perspective, every non-king piece on its square, relative to
// that perspective's king. Black's perspective sees the board turned by 180 degrees.

#include "board/position.h"
#include "eval/nnue/nnue_architecture.h"

namespace Halvane::Eval::NNUE {

// Offset of each piece's 64 squares within one king square's block of 641 features.
// clang-format off
constexpr uint32_t kpp_board_index[COLOR_NB][PIECE_NB] = {
    // White's view: own pieces first
    {0, 1, 129, 257, 385, 513, 641, 0, 0, 65, 193, 321, 449, 577, 705, 0},
    // Black's view: black pieces are its own
    {0, 65, 193, 321, 449, 577, 705, 0, 0, 1, 129, 257, 385, 513, 641, 0}};
// clang-format on

constexpr Square orient(Color perspective, Square s) {
    return Square(int(s) ^ (perspective == WHITE ? 0 : 63));
}

constexpr IndexType make_index(Color perspective, Square s, Piece pc, Square ksq) {
    return IndexType(orient(perspective, ksq)) * FeaturesPerKing +
           IndexType(orient(perspective, s)) + kpp_board_index[perspective][pc];
}

// The same feature on the board mirrored file by file (a <-> h). Mirroring commutes with the
// 180-degree turn of Black's perspective, so it acts on the index alone.
constexpr IndexType mirrored_index(IndexType index) {
    const IndexType king = index / FeaturesPerKing, pieceSquare = index % FeaturesPerKing;
    const IndexType square = (pieceSquare - 1) % SQUARE_NB;
    return (king ^ 7) * FeaturesPerKing + pieceSquare - square + (square ^ 7);
}

// Room for every non-king piece a board can hold; the walk back is bounded by the same count,
// since each record costs its changed count plus one of a budget of pieces minus two.
struct IndexList {
    static constexpr int Capacity = 64;

    void push_back(IndexType index) {
        assert(size < Capacity);
        values[size++] = index;
    }

    IndexType values[Capacity];
    int size = 0;
};

// The features of the pieces pc on the squares of bb.
inline void append_indices(Color perspective, Square ksq, Piece pc, Bitboard bb, IndexList* list) {
    const IndexType base =
        IndexType(orient(perspective, ksq)) * FeaturesPerKing + kpp_board_index[perspective][pc];
    while (bb) list->push_back(base + IndexType(orient(perspective, pop_lsb(bb))));
}

inline void append_active_indices(const Position& pos, Color perspective, IndexList* active) {
    const Square ksq = pos.square<KING>(perspective);
    Bitboard bb = pos.pieces() & ~pos.pieces(KING);
    while (bb) {
        const Square s = pop_lsb(bb);
        active->push_back(make_index(perspective, s, pos.piece_on(s), ksq));
    }
}

// The features one move took away and brought; kings are not features.
inline void append_changed_indices(Color perspective, Square ksq, const DirtyPiece& dp,
                                   IndexList* removed, IndexList* added) {
    for (int i = 0; i < dp.dirty_num; ++i) {
        const Piece pc = dp.piece[i];
        if (type_of(pc) == KING) continue;
        if (dp.from[i] != SQ_NONE) removed->push_back(make_index(perspective, dp.from[i], pc, ksq));
        if (dp.to[i] != SQ_NONE) added->push_back(make_index(perspective, dp.to[i], pc, ksq));
    }
}

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_HALF_KP_H
