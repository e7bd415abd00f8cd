#include "eval/pawns.h"

#include <algorithm>
#include <cassert>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/context.h"

namespace Halvane {

namespace {

constexpr Score S(int mg, int eg) { return make_score(mg, eg); }

// Pawn penalties
constexpr Score Backward = S(9, 22);
constexpr Score Doubled = S(13, 51);
constexpr Score DoubledEarly = S(20, 7);
constexpr Score Isolated = S(3, 15);
constexpr Score WeakLever = S(4, 58);
constexpr Score WeakUnopposed = S(13, 24);

// Bonus for blocked pawns on the fifth and sixth ranks
constexpr Score BlockedPawn[2] = {S(-17, -6), S(-9, 2)};

// Indexed by the rank of the enemy pawn standing right in front of our shelter pawn
constexpr Score BlockedStorm[RANK_NB] = {S(0, 0),   S(0, 0),  S(75, 78), S(-8, 16),
                                         S(-6, 10), S(-6, 6), S(0, 2),   S(0, 0)};

// Connected pawn bonus by rank
constexpr int Connected[RANK_NB] = {0, 5, 7, 11, 23, 48, 87, 0};

// Strength of the pawn shelter in front of the king, by [edge distance][rank of our pawn]; a
// rank of 0 means no pawn (or one that cannot shelter the king).
// clang-format off
constexpr int ShelterStrength[int(FILE_NB) / 2][RANK_NB] = {
    {  -5,  82,  92,  54,  36,  22,   28, 0},
    { -44,  63,  33, -50, -30, -12,  -62, 0},
    { -11,  77,  22,  -6,  31,   8,  -45, 0},
    { -39, -12, -29, -50, -43, -68, -164, 0}};

// Danger of enemy pawns moving toward our king, by [edge distance][rank of their pawn]; a rank
// of 0 means no enemy pawn on the file, or one behind our king.
constexpr int UnblockedStorm[int(FILE_NB) / 2][RANK_NB] = {
    { 87, -288, -168,  96,  47,  44,  46, 0},
    { 42,  -25,  120,  45,  34,  -9,  24, 0},
    { -8,   51,  167,  35,  -4, -16, -12, 0},
    {-17,  -13,  100,   4,   9, -16, -31, 0}};
// clang-format on

// The king on a file with or without pawns, by [we have none there][they have none there];
// subtracted from the shelter.
constexpr Score KingOnFile[2][2] = {{S(-21, 10), S(-7, 1)}, {S(0, -3), S(9, -4)}};

template <Color Us>
Score evaluate(const Position& pos, Pawns::Entry* e) {
    constexpr Color Them = ~Us;
    constexpr Direction Up = pawn_push(Us);
    constexpr Direction Down = -Up;

    const Bitboard ourPawns = pos.pieces(Us, PAWN);
    const Bitboard theirPawns = pos.pieces(Them, PAWN);
    const Bitboard doubleAttackThem = pawn_double_attacks_bb<Them>(theirPawns);

    e->passed_pawns[Us] = 0;
    e->king_squares[Us] = SQ_NONE;
    e->pawn_attacks[Us] = e->pawn_attacks_span[Us] = pawn_attacks_bb<Us>(ourPawns);
    e->blocked_count += popcount(shift<Up>(ourPawns) & (theirPawns | doubleAttackThem));

    // While no pawn is fixed, doubled pawns can still be undoubled cheaply: an early penalty.
    const bool noFixedPawn =
        !(shift<Up>(ourPawns) & (theirPawns | pawn_attacks_bb<Them>(theirPawns)));

    Score score = SCORE_ZERO;
    Bitboard b = ourPawns;

    while (b) {
        Square s = pop_lsb(b);
        Rank r = relative_rank(Us, s);

        Bitboard opposed = theirPawns & forward_file_bb(Us, s);
        Bitboard blocked = theirPawns & (s + Up);
        Bitboard stoppers = theirPawns & passed_pawn_span(Us, s);
        Bitboard lever = theirPawns & pawn_attacks_bb(Us, s);
        Bitboard leverPush = theirPawns & pawn_attacks_bb(Us, s + Up);
        bool doubled = ourPawns & (s + Down);
        Bitboard neighbours = ourPawns & adjacent_files_bb(s);
        Bitboard phalanx = neighbours & rank_bb(s);
        Bitboard support = neighbours & rank_bb(s + Down);

        // No friendly pawn level with it or behind it on the adjacent files, and it cannot
        // advance safely.
        bool backward = !(neighbours & forward_ranks_bb(Them, s + Up)) && (leverPush | blocked);

        if (doubled && noFixedPawn) score -= DoubledEarly;

        // A pawn that can still advance may one day attack these squares.
        if (!backward && !blocked) e->pawn_attacks_span[Us] |= pawn_attack_span(Us, s);

        // Passed, or a candidate: every stopper can be traded off or outnumbered.
        bool passed = !(stoppers ^ lever) ||
                      (!(stoppers ^ leverPush) && popcount(phalanx) >= popcount(leverPush)) ||
                      (stoppers == blocked && r >= RANK_5 &&
                       (shift<Up>(support) & ~(theirPawns | doubleAttackThem)));

        // Only the frontmost of doubled pawns counts as passed.
        passed &= !(forward_file_bb(Us, s) & ourPawns);

        if (passed) e->passed_pawns[Us] |= s;

        if (support | phalanx) {
            int v = Connected[r] * (2 + bool(phalanx) - bool(opposed)) + 22 * popcount(support);
            score += make_score(v, v * (r - 2) / 4);
        } else if (!neighbours) {
            // An isolated pawn doubled behind an opposed one, with no enemy pawn on the
            // adjacent files, is weak mainly as a doubled pawn.
            if (opposed && (ourPawns & forward_file_bb(Them, s)) &&
                !(theirPawns & adjacent_files_bb(s)))
                score -= Doubled;
            else
                score -= Isolated + WeakUnopposed * !opposed;
        } else if (backward)
            score -= Backward + WeakUnopposed * (!opposed && (~(FileABB | FileHBB) & s));

        if (!support) score -= Doubled * doubled + WeakLever * more_than_one(lever);

        if (blocked && r >= RANK_5) score += BlockedPawn[r - RANK_5];
    }

    return score;
}

} // namespace

namespace Pawns {

Entry* probe(const Position& pos) {
    Key key = pos.pawn_key();
    assert(pos.eval_context()); // the owner holds the cache
    Entry* e = pos.eval_context()->pawnTable[key];

    if (e->key == key) return e;

    e->key = key;
    e->blocked_count = 0;
    e->scores[WHITE] = evaluate<WHITE>(pos, e);
    e->scores[BLACK] = evaluate<BLACK>(pos, e);

    return e;
}

// The shelter of our pawns in front of a king on ksq and the storm of the enemy pawns coming
// toward it, on the king's file and its neighbours.
template <Color Us>
Score Entry::evaluate_shelter(const Position& pos, Square ksq) const {
    constexpr Color Them = ~Us;

    Bitboard b = pos.pieces(PAWN) & ~forward_ranks_bb(Them, ksq);
    // A shelter pawn attacked by an enemy pawn will not stay.
    Bitboard ourPawns = b & pos.pieces(Us) & ~pawn_attacks[Them];
    Bitboard theirPawns = b & pos.pieces(Them);

    Score bonus = make_score(5, 5);

    File center = std::clamp(file_of(ksq), FILE_B, FILE_G);
    for (File f = File(center - 1); f <= File(center + 1); ++f) {
        b = ourPawns & file_bb(f);
        int ourRank = b ? relative_rank(Us, frontmost_sq(Them, b)) : 0;

        b = theirPawns & file_bb(f);
        int theirRank = b ? relative_rank(Us, frontmost_sq(Them, b)) : 0;

        int d = edge_distance(f);
        bonus += make_score(ShelterStrength[d][ourRank], 0);

        if (ourRank && (ourRank == theirRank - 1))
            bonus -= BlockedStorm[theirRank];
        else
            bonus -= make_score(UnblockedStorm[d][theirRank], 0);
    }

    bool ourFileOpen = !(pos.pieces(Us, PAWN) & file_bb(ksq));
    bool theirFileOpen = !(pos.pieces(Them, PAWN) & file_bb(ksq));
    bonus -= KingOnFile[ourFileOpen][theirFileOpen];

    return bonus;
}

template <Color Us>
Score Entry::king_safety(const Position& pos) {
    Square ksq = pos.square<KING>(Us);

    if (king_squares[Us] == ksq && castling_rights[Us] == pos.castling_rights(Us))
        return king_safety_scores[Us];

    return king_safety_scores[Us] = do_king_safety<Us>(pos);
}

template <Color Us>
Score Entry::do_king_safety(const Position& pos) {
    Square ksq = pos.square<KING>(Us);
    king_squares[Us] = ksq;
    castling_rights[Us] = pos.castling_rights(Us);

    // Only the middlegame halves decide where the king is best sheltered.
    auto compare = [](Score a, Score b) { return mg_value(a) < mg_value(b); };

    Score shelter = evaluate_shelter<Us>(pos, ksq);

    // The king may still castle into a better shelter.
    if (pos.can_castle(Us & KING_SIDE))
        shelter = std::max(shelter, evaluate_shelter<Us>(pos, relative_square(Us, SQ_G1)), compare);

    if (pos.can_castle(Us & QUEEN_SIDE))
        shelter = std::max(shelter, evaluate_shelter<Us>(pos, relative_square(Us, SQ_C1)), compare);

    // In the endgame the king wants to be near its pawns.
    Bitboard pawns = pos.pieces(Us, PAWN);
    int minPawnDist = 6;

    if (pawns & attacks_bb<KING>(ksq))
        minPawnDist = 1;
    else
        while (pawns) minPawnDist = std::min(minPawnDist, distance(ksq, pop_lsb(pawns)));

    return shelter - make_score(0, 16 * minPawnDist);
}

template Score Entry::king_safety<WHITE>(const Position&);
template Score Entry::king_safety<BLACK>(const Position&);
template Score Entry::do_king_safety<WHITE>(const Position&);
template Score Entry::do_king_safety<BLACK>(const Position&);
template Score Entry::evaluate_shelter<WHITE>(const Position&, Square) const;
template Score Entry::evaluate_shelter<BLACK>(const Position&, Square) const;

} // namespace Pawns
} // namespace Halvane
