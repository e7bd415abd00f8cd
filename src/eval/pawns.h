#ifndef HALVANE_EVAL_PAWNS_H
#define HALVANE_EVAL_PAWNS_H

#include "board/types.h"
#include "eval/hash_table.h"

namespace Halvane {

class Position;

namespace Pawns {

// Everything the evaluation needs that depends only on the pawns (and, for the king shelter,
// on the king square and the castling rights), cached per pawn configuration.
struct Entry {
    // The king shelter of Us, recomputed only when the king or its castling rights changed.
    template <Color Us>
    Score king_safety(const Position& pos);

    // Computes the king shelter of Us and remembers for which king square and rights.
    template <Color Us>
    Score do_king_safety(const Position& pos);

    template <Color Us>
    Score evaluate_shelter(const Position& pos, Square ksq) const;

    Key key;
    Score scores[COLOR_NB];
    Bitboard passed_pawns[COLOR_NB];
    Bitboard pawn_attacks[COLOR_NB];
    Bitboard pawn_attacks_span[COLOR_NB];
    Square king_squares[COLOR_NB];
    Score king_safety_scores[COLOR_NB];
    int castling_rights[COLOR_NB];
    int blocked_count;
};

using Table = HashTable<Entry, 131072>;

// The entry, in the table of the thread that owns the position, for its pawns, filled on a miss.
Entry* probe(const Position& pos);

} // namespace Pawns
} // namespace Halvane

#endif // HALVANE_EVAL_PAWNS_H
