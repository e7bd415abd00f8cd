#include "eval/endgame.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "eval/bitbase.h"

namespace Halvane {

namespace {

// Drives the losing king towards the edge: 90 in a corner, 28 in the centre.
int edge_bonus(Square s) {
    int fd = edge_distance(file_of(s)), rd = edge_distance(rank_of(s));
    return 90 - (7 * fd * fd / 2 + 7 * rd * rd / 2);
}

// Brings two pieces together, or keeps them apart.
int closeness(Square s1, Square s2) { return 140 - 20 * distance(s1, s2); }
int farness(Square s1, Square s2) { return 120 - closeness(s1, s2); }

// Largest in the a1 and h8 corners, zero on the a8-h1 diagonal.
int corner_bonus(Square s) { return std::abs(7 - rank_of(s) - file_of(s)); }

[[maybe_unused]] bool verify_material(const Position& pos, Color c, Value npm, int pawnsCnt) {
    return pos.non_pawn_material(c) == npm && pos.count<PAWN>(c) == pawnsCnt;
}

// Maps a square as if the strong side were White with its only pawn on files a to d.
Square normalize(const Position& pos, Color strongSide, Square sq) {
    assert(pos.count<PAWN>(strongSide) == 1);

    if (file_of(pos.square<PAWN>(strongSide)) >= FILE_E) sq = flip_file(sq);

    return strongSide == WHITE ? sq : flip_rank(sq);
}

// Evaluation functions answer from the side to move's point of view.
Value for_side_to_move(const Position& pos, Color strongSide, Value result) {
    return strongSide == pos.side_to_move() ? result : -result;
}

bool is_passed(const Position& pos, Color c, Square s) {
    return !(pos.pieces(~c, PAWN) & passed_pawn_span(c, s));
}

} // namespace

// Mate with a queen, a rook, or enough minor pieces against a lone king: drive the king to the
// edge and bring ours closer. The search finds the mate; this only has to point the way.
template <>
Value Endgame<KXK>::operator()(const Position& pos) const {
    assert(verify_material(pos, weakSide, VALUE_ZERO, 0));

    // Stalemate: the search would not recognise it by itself at the leaves.
    if (pos.side_to_move() == weakSide && !MoveList<LEGAL>(pos).size()) return VALUE_DRAW;

    Square strongKing = pos.square<KING>(strongSide);
    Square weakKing = pos.square<KING>(weakSide);

    Value result = pos.non_pawn_material(strongSide) + pos.count<PAWN>(strongSide) * PawnValueEg +
                   edge_bonus(weakKing) + closeness(strongKing, weakKing);

    Bitboard bishops = pos.pieces(strongSide, BISHOP);
    if (pos.pieces(strongSide, QUEEN, ROOK) || (bishops && pos.pieces(strongSide, KNIGHT)) ||
        ((bishops & ~DarkSquares) && (bishops & DarkSquares)))
        result = std::min(result + VALUE_KNOWN_WIN, VALUE_TB_WIN_IN_MAX_PLY - 1);

    return for_side_to_move(pos, strongSide, result);
}

// Bishop and knight: the mate is only possible in a corner of the bishop's colour.
template <>
Value Endgame<KBNK>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, KnightValueMg + BishopValueMg, 0));
    assert(verify_material(pos, weakSide, VALUE_ZERO, 0));

    Square strongKing = pos.square<KING>(strongSide);
    Square strongBishop = pos.square<BISHOP>(strongSide);
    Square weakKing = pos.square<KING>(weakSide);

    // The corner bonus favours a1 and h8; mirror for a bishop that runs on h1's colour.
    Square corner = opposite_colors(strongBishop, SQ_A1) ? flip_file(weakKing) : weakKing;

    Value result = Value(13660) - 20 * distance(strongKing, weakKing) + 420 * corner_bonus(corner);

    return for_side_to_move(pos, strongSide, result);
}

// King and pawn against king: exact, from the bitbase.
template <>
Value Endgame<KPK>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, VALUE_ZERO, 1));
    assert(verify_material(pos, weakSide, VALUE_ZERO, 0));

    Square strongKing = normalize(pos, strongSide, pos.square<KING>(strongSide));
    Square strongPawn = normalize(pos, strongSide, pos.square<PAWN>(strongSide));
    Square weakKing = normalize(pos, strongSide, pos.square<KING>(weakSide));

    Color us = strongSide == pos.side_to_move() ? WHITE : BLACK;

    if (!Bitbases::lookup(strongKing, strongPawn, weakKing, us)) return VALUE_DRAW;

    Value result = VALUE_KNOWN_WIN + PawnValueEg + Value(rank_of(strongPawn));

    return for_side_to_move(pos, strongSide, result);
}

// Rook against pawn: a win unless the pawn is far advanced and the kings are badly placed.
// The distances below estimate who wins the race to the pawn's path.
template <>
Value Endgame<KRKP>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, RookValueMg, 0));
    assert(verify_material(pos, weakSide, VALUE_ZERO, 1));

    Square strongKing = pos.square<KING>(strongSide);
    Square weakKing = pos.square<KING>(weakSide);
    Square strongRook = pos.square<ROOK>(strongSide);
    Square weakPawn = pos.square<PAWN>(weakSide);
    Square queeningSquare = make_square(file_of(weakPawn), relative_rank(weakSide, RANK_8));
    Value result;

    // Our king stands in the pawn's path.
    if (forward_file_bb(strongSide, strongKing) & weakPawn)
        result = RookValueEg - distance(strongKing, weakPawn);

    // Their king is too far from the pawn and from our rook.
    else if (distance(weakKing, weakPawn) >= 3 + (pos.side_to_move() == weakSide) &&
             distance(weakKing, strongRook) >= 3)
        result = RookValueEg - distance(strongKing, weakPawn);

    // The pawn is far advanced, supported by its king, and ours is far away: probably a draw.
    else if (relative_rank(strongSide, weakKing) <= RANK_3 && distance(weakKing, weakPawn) == 1 &&
             relative_rank(strongSide, strongKing) >= RANK_4 &&
             distance(strongKing, weakPawn) > 2 + (pos.side_to_move() == strongSide))
        result = Value(80) - 8 * distance(strongKing, weakPawn);

    else {
        Square front = weakPawn + pawn_push(weakSide);
        result = Value(200) - 8 * (distance(strongKing, front) - distance(weakKing, front) -
                                   distance(weakPawn, queeningSquare));
    }

    return for_side_to_move(pos, strongSide, result);
}

// Rook against bishop: usually a draw; push the king to the edge for the few wins.
template <>
Value Endgame<KRKB>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, RookValueMg, 0));
    assert(verify_material(pos, weakSide, BishopValueMg, 0));

    Value result = Value(edge_bonus(pos.square<KING>(weakSide)));
    return for_side_to_move(pos, strongSide, result);
}

// Rook against knight: as above, also separating the king from its knight.
template <>
Value Endgame<KRKN>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, RookValueMg, 0));
    assert(verify_material(pos, weakSide, KnightValueMg, 0));

    Square weakKing = pos.square<KING>(weakSide);
    Square weakKnight = pos.square<KNIGHT>(weakSide);
    Value result = Value(edge_bonus(weakKing) + farness(weakKing, weakKnight));
    return for_side_to_move(pos, strongSide, result);
}

// Queen against pawn: a win, except that a rook or bishop pawn on its seventh rank with its
// king beside it often draws.
template <>
Value Endgame<KQKP>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, QueenValueMg, 0));
    assert(verify_material(pos, weakSide, VALUE_ZERO, 1));

    Square strongKing = pos.square<KING>(strongSide);
    Square weakKing = pos.square<KING>(weakSide);
    Square weakPawn = pos.square<PAWN>(weakSide);

    Value result = Value(closeness(strongKing, weakKing));

    if (relative_rank(weakSide, weakPawn) != RANK_7 || distance(weakKing, weakPawn) != 1 ||
        ((FileBBB | FileDBB | FileEBB | FileGBB) & weakPawn))
        result += QueenValueEg - PawnValueEg;

    return for_side_to_move(pos, strongSide, result);
}

// Queen against rook: a win; drive the king to the edge and keep ours close.
template <>
Value Endgame<KQKR>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, QueenValueMg, 0));
    assert(verify_material(pos, weakSide, RookValueMg, 0));

    Square strongKing = pos.square<KING>(strongSide);
    Square weakKing = pos.square<KING>(weakSide);

    Value result =
        QueenValueEg - RookValueEg + edge_bonus(weakKing) + closeness(strongKing, weakKing);

    return for_side_to_move(pos, strongSide, result);
}

// Two knights cannot force mate against a bare king.
template <>
Value Endgame<KNNK>::operator()([[maybe_unused]] const Position& pos) const {
    assert(verify_material(pos, strongSide, 2 * KnightValueMg, 0));
    assert(verify_material(pos, weakSide, VALUE_ZERO, 0));
    return VALUE_DRAW;
}

// Two knights against a pawn: the pawn can prevent stalemate, so drive the king to the edge,
// and prefer the pawn held back where it blocks nothing.
template <>
Value Endgame<KNNKP>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, 2 * KnightValueMg, 0));
    assert(verify_material(pos, weakSide, VALUE_ZERO, 1));

    Value result = PawnValueEg + 2 * edge_bonus(pos.square<KING>(weakSide)) -
                   10 * relative_rank(weakSide, pos.square<PAWN>(weakSide));

    return for_side_to_move(pos, strongSide, result);
}

// Bishop and pawns: a rook pawn with a bishop that does not control the promotion square draws
// when the defending king reaches the corner; and some b/g-file blockades hold.
template <>
ScaleFactor Endgame<KBPsK>::operator()(const Position& pos) const {
    assert(pos.non_pawn_material(strongSide) == BishopValueMg);
    assert(pos.count<PAWN>(strongSide) >= 1);

    Bitboard strongPawns = pos.pieces(strongSide, PAWN);
    Bitboard allPawns = pos.pieces(PAWN);

    Square strongBishop = pos.square<BISHOP>(strongSide);
    Square weakKing = pos.square<KING>(weakSide);
    Square strongKing = pos.square<KING>(strongSide);

    if (!(strongPawns & ~FileABB) || !(strongPawns & ~FileHBB)) {
        Square queeningSquare =
            relative_square(strongSide, make_square(file_of(lsb(strongPawns)), RANK_8));

        if (opposite_colors(queeningSquare, strongBishop) &&
            distance(queeningSquare, weakKing) <= 1)
            return SCALE_FACTOR_DRAW;
    }

    if ((!(allPawns & ~FileBBB) || !(allPawns & ~FileGBB)) &&
        pos.non_pawn_material(weakSide) == 0 && pos.count<PAWN>(weakSide) >= 1) {
        // The weak side's rearmost pawn, the one that may hold the blockade.
        Square weakPawn = frontmost_sq(strongSide, pos.pieces(weakSide, PAWN));

        if (relative_rank(strongSide, weakPawn) == RANK_7 &&
            (strongPawns & (weakPawn + pawn_push(weakSide))) &&
            (opposite_colors(strongBishop, weakPawn) || !more_than_one(strongPawns))) {
            int strongKingDist = distance(weakPawn, strongKing);
            int weakKingDist = distance(weakPawn, weakKing);

            // The defending king holds the corner in front of its pawn.
            if (relative_rank(strongSide, weakKing) >= RANK_7 && weakKingDist <= 2 &&
                weakKingDist <= strongKingDist)
                return SCALE_FACTOR_DRAW;
        }
    }

    return SCALE_FACTOR_NONE;
}

// Queen against rook and pawns: the rook defended by a pawn in front of its king forms a
// fortress.
template <>
ScaleFactor Endgame<KQKRPs>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, QueenValueMg, 0));
    assert(pos.count<ROOK>(weakSide) == 1);
    assert(pos.count<PAWN>(weakSide) >= 1);

    Square strongKing = pos.square<KING>(strongSide);
    Square weakKing = pos.square<KING>(weakSide);
    Square weakRook = pos.square<ROOK>(weakSide);

    if (relative_rank(weakSide, weakKing) <= RANK_2 &&
        relative_rank(weakSide, strongKing) >= RANK_4 &&
        relative_rank(weakSide, weakRook) == RANK_3 &&
        (pos.pieces(weakSide, PAWN) & attacks_bb<KING>(weakKing) &
         pawn_attacks_bb(strongSide, weakRook)))
        return SCALE_FACTOR_DRAW;

    return SCALE_FACTOR_NONE;
}

// Rook and pawn against rook: the textbook drawing set-ups and winning manoeuvres, then a
// rough guess from the kings' distances.
template <>
ScaleFactor Endgame<KRPKR>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, RookValueMg, 1));
    assert(verify_material(pos, weakSide, RookValueMg, 0));

    Square strongKing = normalize(pos, strongSide, pos.square<KING>(strongSide));
    Square strongRook = normalize(pos, strongSide, pos.square<ROOK>(strongSide));
    Square strongPawn = normalize(pos, strongSide, pos.square<PAWN>(strongSide));
    Square weakKing = normalize(pos, strongSide, pos.square<KING>(weakSide));
    Square weakRook = normalize(pos, strongSide, pos.square<ROOK>(weakSide));

    File pawnFile = file_of(strongPawn);
    Rank pawnRank = rank_of(strongPawn);
    Square queeningSquare = make_square(pawnFile, RANK_8);
    Square front = strongPawn + NORTH;
    int tempo = (pos.side_to_move() == strongSide);

    // The defending king in front of the pawn and the rook on the third rank: the third rank
    // defence.
    if (pawnRank <= RANK_5 && distance(weakKing, queeningSquare) <= 1 &&
        rank_of(strongKing) <= RANK_5 &&
        (rank_of(weakRook) == RANK_6 || (pawnRank <= RANK_3 && rank_of(strongRook) != RANK_6)))
        return SCALE_FACTOR_DRAW;

    // The pawn on the sixth, the defending king in front of it, checks from behind.
    if (pawnRank == RANK_6 && distance(weakKing, queeningSquare) <= 1 &&
        rank_of(strongKing) + tempo <= RANK_6 &&
        (rank_of(weakRook) == RANK_1 || (!tempo && distance<File>(weakRook, strongPawn) >= 3)))
        return SCALE_FACTOR_DRAW;

    if (pawnRank >= RANK_6 && weakKing == queeningSquare && rank_of(weakRook) == RANK_1 &&
        (!tempo || distance(strongKing, strongPawn) >= 2))
        return SCALE_FACTOR_DRAW;

    // White pawn on a7, rook in front of it on a8, and the black king near g7/h7 with its rook
    // behind the pawn: a known draw.
    if (strongPawn == SQ_A7 && strongRook == SQ_A8 && (weakKing == SQ_H7 || weakKing == SQ_G7) &&
        file_of(weakRook) == FILE_A &&
        (rank_of(weakRook) <= RANK_3 || file_of(strongKing) >= FILE_D ||
         rank_of(strongKing) <= RANK_5))
        return SCALE_FACTOR_DRAW;

    // The defending king blocks the pawn and our king is too far to chase it away.
    if (pawnRank <= RANK_5 && weakKing == front && distance(strongKing, strongPawn) - tempo >= 2 &&
        distance(strongKing, weakRook) - tempo >= 2)
        return SCALE_FACTOR_DRAW;

    // The pawn on the seventh, our rook behind it, our king closer to the promotion square:
    // winning unless the defending king attacks our rook.
    if (pawnRank == RANK_7 && pawnFile != FILE_A && file_of(strongRook) == pawnFile &&
        strongRook != queeningSquare &&
        distance(strongKing, queeningSquare) < distance(weakKing, queeningSquare) - 2 + tempo &&
        distance(strongKing, queeningSquare) < distance(weakKing, strongRook) + tempo)
        return ScaleFactor(SCALE_FACTOR_MAX - 2 * distance(strongKing, queeningSquare));

    // Similar, with the pawn further back.
    if (pawnFile != FILE_A && file_of(strongRook) == pawnFile && strongRook < strongPawn &&
        distance(strongKing, queeningSquare) < distance(weakKing, queeningSquare) - 2 + tempo &&
        distance(strongKing, front) < distance(weakKing, front) - 2 + tempo &&
        (distance(weakKing, strongRook) + tempo >= 3 ||
         (distance(strongKing, queeningSquare) < distance(weakKing, strongRook) + tempo &&
          distance(strongKing, front) < distance(weakKing, strongPawn) + tempo)))
        return ScaleFactor(SCALE_FACTOR_MAX - 8 * distance(strongPawn, queeningSquare) -
                           2 * distance(strongKing, queeningSquare));

    // A pawn still on the lower half with the defending king ahead of it: drawish.
    if (pawnRank <= RANK_4 && weakKing > strongPawn) {
        if (file_of(weakKing) == file_of(strongPawn)) return ScaleFactor(10);
        if (distance<File>(weakKing, strongPawn) == 1 && distance(strongKing, weakKing) > 2)
            return ScaleFactor(24 - 2 * distance(strongKing, weakKing));
    }

    return SCALE_FACTOR_NONE;
}

// Rook and rook pawn against bishop: some blockades with the bishop controlling the squares in
// front of the pawn are hard to break.
template <>
ScaleFactor Endgame<KRPKB>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, RookValueMg, 1));
    assert(verify_material(pos, weakSide, BishopValueMg, 0));

    if (pos.pieces(PAWN) & (FileABB | FileHBB)) {
        Square weakKing = pos.square<KING>(weakSide);
        Square weakBishop = pos.square<BISHOP>(weakSide);
        Square strongKing = pos.square<KING>(strongSide);
        Square strongPawn = pos.square<PAWN>(strongSide);
        Rank pawnRank = relative_rank(strongSide, strongPawn);
        Direction push = pawn_push(strongSide);

        // The pawn on its fifth with a bishop of the pawn's colour: drawn with the defending
        // king near the promotion square, hard to win otherwise.
        if (pawnRank == RANK_5 && !opposite_colors(weakBishop, strongPawn)) {
            int d = distance(strongPawn + 3 * push, weakKing);

            if (d <= 2 && !(d == 0 && weakKing == strongKing + 2 * push))
                return ScaleFactor(24);
            else
                return ScaleFactor(48);
        }

        // The pawn on its sixth, the defending king in front and the bishop covering the square
        // before the pawn from a distance.
        if (pawnRank == RANK_6 && distance(strongPawn + 2 * push, weakKing) <= 1 &&
            (attacks_bb<BISHOP>(weakBishop) & (strongPawn + push)) &&
            distance<File>(weakBishop, strongPawn) >= 2)
            return ScaleFactor(8);
    }

    return SCALE_FACTOR_NONE;
}

// Two pawns against one with rooks: without a passed pawn and with the defending king in front
// of the pawns, the extra pawn is hard to convert.
template <>
ScaleFactor Endgame<KRPPKRP>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, RookValueMg, 2));
    assert(verify_material(pos, weakSide, RookValueMg, 1));

    Square strongPawn1 = lsb(pos.pieces(strongSide, PAWN));
    Square strongPawn2 = msb(pos.pieces(strongSide, PAWN));
    Square weakKing = pos.square<KING>(weakSide);

    if (is_passed(pos, strongSide, strongPawn1) || is_passed(pos, strongSide, strongPawn2))
        return SCALE_FACTOR_NONE;

    Rank pawnRank =
        std::max(relative_rank(strongSide, strongPawn1), relative_rank(strongSide, strongPawn2));

    if (distance<File>(weakKing, strongPawn1) <= 1 && distance<File>(weakKing, strongPawn2) <= 1 &&
        relative_rank(strongSide, weakKing) > pawnRank)
        return ScaleFactor(7 * pawnRank);

    return SCALE_FACTOR_NONE;
}

// Pawns on a single rook file with the defending king in front of them: a draw.
template <>
ScaleFactor Endgame<KPsK>::operator()(const Position& pos) const {
    assert(pos.non_pawn_material(strongSide) == VALUE_ZERO);
    assert(pos.count<PAWN>(strongSide) >= 2);
    assert(verify_material(pos, weakSide, VALUE_ZERO, 0));

    Square weakKing = pos.square<KING>(weakSide);
    Bitboard strongPawns = pos.pieces(strongSide, PAWN);

    if (!(strongPawns & ~(FileABB | FileHBB)) &&
        !(strongPawns & ~passed_pawn_span(weakSide, weakKing)))
        return SCALE_FACTOR_DRAW;

    return SCALE_FACTOR_NONE;
}

// Bishop and pawn against bishop: the defending king blockading the pawn, or bishops of
// opposite colours, draw.
template <>
ScaleFactor Endgame<KBPKB>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, BishopValueMg, 1));
    assert(verify_material(pos, weakSide, BishopValueMg, 0));

    Square strongPawn = pos.square<PAWN>(strongSide);
    Square strongBishop = pos.square<BISHOP>(strongSide);
    Square weakBishop = pos.square<BISHOP>(weakSide);
    Square weakKing = pos.square<KING>(weakSide);

    if ((forward_file_bb(strongSide, strongPawn) & weakKing) &&
        (opposite_colors(weakKing, strongBishop) || relative_rank(strongSide, weakKing) <= RANK_6))
        return SCALE_FACTOR_DRAW;

    if (opposite_colors(strongBishop, weakBishop)) return SCALE_FACTOR_DRAW;

    return SCALE_FACTOR_NONE;
}

// Bishop and two pawns against a bishop of the other colour: the defending king and bishop
// can blockade the pawns.
template <>
ScaleFactor Endgame<KBPPKB>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, BishopValueMg, 2));
    assert(verify_material(pos, weakSide, BishopValueMg, 0));

    Square strongBishop = pos.square<BISHOP>(strongSide);
    Square weakBishop = pos.square<BISHOP>(weakSide);

    if (!opposite_colors(strongBishop, weakBishop)) return SCALE_FACTOR_NONE;

    Square weakKing = pos.square<KING>(weakSide);
    Square strongPawn1 = lsb(pos.pieces(strongSide, PAWN));
    Square strongPawn2 = msb(pos.pieces(strongSide, PAWN));
    Square blockSq1, blockSq2;

    if (relative_rank(strongSide, strongPawn1) > relative_rank(strongSide, strongPawn2)) {
        blockSq1 = strongPawn1 + pawn_push(strongSide);
        blockSq2 = make_square(file_of(strongPawn2), rank_of(strongPawn1));
    } else {
        blockSq1 = strongPawn2 + pawn_push(strongSide);
        blockSq2 = make_square(file_of(strongPawn1), rank_of(strongPawn2));
    }

    switch (distance<File>(strongPawn1, strongPawn2)) {
    case 0:
        // Doubled pawns: the king in front, on a square the bishop cannot attack, holds.
        if (file_of(weakKing) == file_of(blockSq1) &&
            relative_rank(strongSide, weakKing) >= relative_rank(strongSide, blockSq1) &&
            opposite_colors(weakKing, strongBishop))
            return SCALE_FACTOR_DRAW;
        return SCALE_FACTOR_NONE;

    case 1:
        // Adjacent pawns: the king blocks one, the bishop the other.
        if (weakKing == blockSq1 && opposite_colors(weakKing, strongBishop) &&
            (weakBishop == blockSq2 ||
             (attacks_bb<BISHOP>(blockSq2, pos.pieces()) & pos.pieces(weakSide, BISHOP)) ||
             distance<Rank>(strongPawn1, strongPawn2) >= 2))
            return SCALE_FACTOR_DRAW;

        if (weakKing == blockSq2 && opposite_colors(weakKing, strongBishop) &&
            (weakBishop == blockSq1 ||
             (attacks_bb<BISHOP>(blockSq1, pos.pieces()) & pos.pieces(weakSide, BISHOP))))
            return SCALE_FACTOR_DRAW;
        return SCALE_FACTOR_NONE;

    default: return SCALE_FACTOR_NONE;
    }
}

// Bishop and pawn against knight: the king blockading the pawn on a square the bishop cannot
// attack, or far enough back, draws.
template <>
ScaleFactor Endgame<KBPKN>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, BishopValueMg, 1));
    assert(verify_material(pos, weakSide, KnightValueMg, 0));

    Square strongPawn = pos.square<PAWN>(strongSide);
    Square strongBishop = pos.square<BISHOP>(strongSide);
    Square weakKing = pos.square<KING>(weakSide);

    if (file_of(weakKing) == file_of(strongPawn) &&
        relative_rank(strongSide, strongPawn) < relative_rank(strongSide, weakKing) &&
        (opposite_colors(weakKing, strongBishop) || relative_rank(strongSide, weakKing) <= RANK_6))
        return SCALE_FACTOR_DRAW;

    return SCALE_FACTOR_NONE;
}

// Pawn against pawn, read as king and pawn against king: trusted when it says draw, except
// that the defender's own pawn may cost him the waiting moves a far advanced pawn demands.
template <>
ScaleFactor Endgame<KPKP>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, VALUE_ZERO, 1));
    assert(verify_material(pos, weakSide, VALUE_ZERO, 1));

    Square strongKing = normalize(pos, strongSide, pos.square<KING>(strongSide));
    Square weakKing = normalize(pos, strongSide, pos.square<KING>(weakSide));
    Square strongPawn = normalize(pos, strongSide, pos.square<PAWN>(strongSide));

    Color us = strongSide == pos.side_to_move() ? WHITE : BLACK;

    if (rank_of(strongPawn) >= RANK_5 && file_of(strongPawn) != FILE_A) return SCALE_FACTOR_NONE;

    return Bitbases::lookup(strongKing, strongPawn, weakKing, us) ? SCALE_FACTOR_NONE
                                                                  : SCALE_FACTOR_DRAW;
}

// Defined after the specialisations above, which the objects instantiate.
const Endgame<KXK> EvaluateKXK[COLOR_NB] = {Endgame<KXK>(WHITE), Endgame<KXK>(BLACK)};
const Endgame<KBPsK> ScaleKBPsK[COLOR_NB] = {Endgame<KBPsK>(WHITE), Endgame<KBPsK>(BLACK)};
const Endgame<KQKRPs> ScaleKQKRPs[COLOR_NB] = {Endgame<KQKRPs>(WHITE), Endgame<KQKRPs>(BLACK)};
const Endgame<KPsK> ScaleKPsK[COLOR_NB] = {Endgame<KPsK>(WHITE), Endgame<KPsK>(BLACK)};
const Endgame<KPKP> ScaleKPKP[COLOR_NB] = {Endgame<KPKP>(WHITE), Endgame<KPKP>(BLACK)};

namespace Endgames {

std::pair<Map<Value>, Map<ScaleFactor>> maps;

template <EndgameCode E, typename T>
void add(const std::string& code) {
    for (Color c : {WHITE, BLACK}) {
        StateInfo st;
        Position pos;
        Key key = pos.set(code, c, &st).material_key();
        map<T>()[key] = std::make_unique<Endgame<E>>(c);
    }
}

void init() {
    add<KPK>("KPK");
    add<KNNK>("KNNK");
    add<KBNK>("KBNK");
    add<KRKP>("KRKP");
    add<KRKB>("KRKB");
    add<KRKN>("KRKN");
    add<KQKP>("KQKP");
    add<KQKR>("KQKR");
    add<KNNKP>("KNNKP");

    add<KRPKR>("KRPKR");
    add<KRPKB>("KRPKB");
    add<KBPKB>("KBPKB");
    add<KBPKN>("KBPKN");
    add<KBPPKB>("KBPPKB");
    add<KRPPKRP>("KRPPKRP");
}

} // namespace Endgames

} // namespace Halvane
