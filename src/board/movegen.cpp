#include "board/movegen.h"

#include <cassert>

#include "board/position.h"

namespace Halvane {

namespace {

// One promotion group, queen first; a knight that checks comes right after it, since that
// is the under-promotion most worth trying.
template <GenType Type, Direction D>
ExtMove* make_promotions(ExtMove* moveList, Square to, Square ksq) {
    constexpr bool all = Type == EVASIONS || Type == NON_EVASIONS;
    const bool knightChecks = attacks_bb<KNIGHT>(to) & ksq;

    if (Type == CAPTURES || all) {
        *moveList++ = make<PROMOTION>(to - D, to, QUEEN);
        if (knightChecks) *moveList++ = make<PROMOTION>(to - D, to, KNIGHT);
    }

    if (Type == QUIETS || all) {
        *moveList++ = make<PROMOTION>(to - D, to, ROOK);
        *moveList++ = make<PROMOTION>(to - D, to, BISHOP);
        if (!knightChecks) *moveList++ = make<PROMOTION>(to - D, to, KNIGHT);
    }

    return moveList;
}

template <Color Us, GenType Type>
ExtMove* generate_pawn_moves(const Position& pos, ExtMove* moveList, Bitboard target) {
    constexpr Color Them = ~Us;
    constexpr Bitboard TRank7BB = (Us == WHITE ? Rank7BB : Rank2BB);
    constexpr Bitboard TRank3BB = (Us == WHITE ? Rank3BB : Rank6BB);
    constexpr Direction Up = pawn_push(Us);
    constexpr Direction UpRight = (Us == WHITE ? NORTH_EAST : SOUTH_WEST);
    constexpr Direction UpLeft = (Us == WHITE ? NORTH_WEST : SOUTH_EAST);

    const Square ksq = pos.square<KING>(Them);
    const Bitboard emptySquares = ~pos.pieces();
    const Bitboard enemies = Type == EVASIONS ? pos.checkers() : pos.pieces(Them);

    const Bitboard pawnsOn7 = pos.pieces(Us, PAWN) & TRank7BB;
    const Bitboard pawnsNotOn7 = pos.pieces(Us, PAWN) & ~TRank7BB;

    // Single and double pushes, no promotions
    if (Type != CAPTURES) {
        Bitboard b1 = shift<Up>(pawnsNotOn7) & emptySquares;
        Bitboard b2 = shift<Up>(b1 & TRank3BB) & emptySquares;

        if (Type == EVASIONS) {
            b1 &= target;
            b2 &= target;
        }

        if (Type == QUIET_CHECKS) {
            b1 &= pawn_attacks_bb(Them, ksq);
            b2 &= pawn_attacks_bb(Them, ksq);

            // A push off the line of a discovered check checks too, unless the pawn stays on
            // the king's file.
            const Bitboard dcCandidates = pos.blockers_for_king(Them) & pawnsNotOn7;
            if (dcCandidates) {
                const Bitboard dc1 = shift<Up>(dcCandidates) & emptySquares & ~file_bb(ksq);
                const Bitboard dc2 = shift<Up>(dc1 & TRank3BB) & emptySquares;

                b1 |= dc1;
                b2 |= dc2;
            }
        }

        while (b1) {
            const Square to = pop_lsb(b1);
            *moveList++ = make_move(to - Up, to);
        }

        while (b2) {
            const Square to = pop_lsb(b2);
            *moveList++ = make_move(to - Up - Up, to);
        }
    }

    // Promotions; quiet checks leave them to the captures, which hold the useful ones.
    if (pawnsOn7 && Type != QUIET_CHECKS) {
        Bitboard b1 = shift<UpRight>(pawnsOn7) & enemies;
        Bitboard b2 = shift<UpLeft>(pawnsOn7) & enemies;
        Bitboard b3 = shift<Up>(pawnsOn7) & emptySquares;

        if (Type == EVASIONS) b3 &= target;

        while (b1) moveList = make_promotions<Type, UpRight>(moveList, pop_lsb(b1), ksq);

        while (b2) moveList = make_promotions<Type, UpLeft>(moveList, pop_lsb(b2), ksq);

        while (b3) moveList = make_promotions<Type, Up>(moveList, pop_lsb(b3), ksq);
    }

    // Standard and en-passant captures
    if (Type == CAPTURES || Type == EVASIONS || Type == NON_EVASIONS) {
        Bitboard b1 = shift<UpRight>(pawnsNotOn7) & enemies;
        Bitboard b2 = shift<UpLeft>(pawnsNotOn7) & enemies;

        while (b1) {
            const Square to = pop_lsb(b1);
            *moveList++ = make_move(to - UpRight, to);
        }

        while (b2) {
            const Square to = pop_lsb(b2);
            *moveList++ = make_move(to - UpLeft, to);
        }

        const Square ep = pos.ep_square();

        // In check, taking en passant helps only when the pawn that just moved is the checker.
        if (ep != SQ_NONE && (Type != EVASIONS || (pos.checkers() & (ep - Up)))) {
            Bitboard b = pawnsNotOn7 & pawn_attacks_bb(Them, ep);

            while (b) *moveList++ = make<EN_PASSANT>(pop_lsb(b), ep);
        }
    }

    return moveList;
}

template <Color Us, PieceType Pt, bool Checks>
ExtMove* generate_moves(const Position& pos, ExtMove* moveList, Bitboard target) {
    static_assert(Pt != KING && Pt != PAWN, "Unsupported piece type in generate_moves()");

    Bitboard bb = pos.pieces(Us, Pt);

    while (bb) {
        const Square from = pop_lsb(bb);
        Bitboard b = attacks_bb<Pt>(from, pos.pieces()) & target;

        if (Checks) {
            // Discovered-check candidates have had all their moves generated already.
            if (pos.blockers_for_king(~Us) & from) continue;

            b &= pos.check_squares(Pt);
        }

        while (b) *moveList++ = make_move(from, pop_lsb(b));
    }

    return moveList;
}

template <Color Us, GenType Type>
ExtMove* generate_evasions(const Position& pos, ExtMove* moveList) {
    const Square ksq = pos.square<KING>(Us);

    // The king may not step along a checking slider's line: it would still be attacked once
    // it no longer stands in the way itself. Only the slider's own square is exempt, so a
    // second checker standing on that line beyond the king cannot be taken.
    Bitboard sliderLines = 0;
    Bitboard sliders = pos.checkers() & ~pos.pieces(KNIGHT, PAWN);
    while (sliders) {
        const Square checksq = pop_lsb(sliders);
        sliderLines |= line_bb(ksq, checksq) ^ checksq;
    }

    Bitboard b = attacks_bb<KING>(ksq) & ~pos.pieces(Us) & ~sliderLines;
    while (b) *moveList++ = make_move(ksq, pop_lsb(b));

    if (more_than_one(pos.checkers())) return moveList; // Double check, only a king move can save

    // Block the check or take the checker
    const Bitboard target = between_bb(ksq, lsb(pos.checkers()));

    moveList = generate_pawn_moves<Us, Type>(pos, moveList, target);
    moveList = generate_moves<Us, KNIGHT, false>(pos, moveList, target);
    moveList = generate_moves<Us, BISHOP, false>(pos, moveList, target);
    moveList = generate_moves<Us, ROOK, false>(pos, moveList, target);
    return generate_moves<Us, QUEEN, false>(pos, moveList, target);
}

template <Color Us, GenType Type>
ExtMove* generate_all(const Position& pos, ExtMove* moveList) {
    static_assert(Type != LEGAL && Type != EVASIONS, "Unsupported type in generate_all()");

    constexpr bool Checks = Type == QUIET_CHECKS;
    const Square ksq = pos.square<KING>(Us);

    const Bitboard target = Type == NON_EVASIONS ? ~pos.pieces(Us)
                            : Type == CAPTURES   ? pos.pieces(~Us)
                                                 : ~pos.pieces(); // QUIETS, QUIET_CHECKS

    moveList = generate_pawn_moves<Us, Type>(pos, moveList, target);
    moveList = generate_moves<Us, KNIGHT, Checks>(pos, moveList, target);
    moveList = generate_moves<Us, BISHOP, Checks>(pos, moveList, target);
    moveList = generate_moves<Us, ROOK, Checks>(pos, moveList, target);
    moveList = generate_moves<Us, QUEEN, Checks>(pos, moveList, target);

    if (!Checks) {
        Bitboard b = attacks_bb<KING>(ksq) & target;
        while (b) *moveList++ = make_move(ksq, pop_lsb(b));
    }

    if (Type != CAPTURES && pos.can_castle(Us & ANY_CASTLING))
        for (CastlingRights cr : {Us & KING_SIDE, Us & QUEEN_SIDE})
            if (pos.can_castle(cr) && !pos.castling_impeded(cr)) {
                const Move m = make<CASTLING>(ksq, pos.castling_rook_square(cr));
                if (!Checks || pos.gives_check(m)) *moveList++ = m;
            }

    return moveList;
}

} // namespace

// CAPTURES: captures and queen promotions (with a checking knight promotion).
// QUIETS: non-captures and the remaining under-promotions.
// NON_EVASIONS: all pseudo-legal moves when not in check.
template <GenType Type>
ExtMove* generate(const Position& pos, ExtMove* moveList) {
    static_assert(Type == CAPTURES || Type == QUIETS || Type == NON_EVASIONS,
                  "Unsupported type in generate()");
    assert(!pos.checkers());

    return pos.side_to_move() == WHITE ? generate_all<WHITE, Type>(pos, moveList)
                                       : generate_all<BLACK, Type>(pos, moveList);
}

template ExtMove* generate<CAPTURES>(const Position&, ExtMove*);
template ExtMove* generate<QUIETS>(const Position&, ExtMove*);
template ExtMove* generate<NON_EVASIONS>(const Position&, ExtMove*);

// Non-captures that give check, promotions excluded. Pieces that would discover a check move
// first, with all their moves (the king off the line only); then the direct checks.
template <>
ExtMove* generate<QUIET_CHECKS>(const Position& pos, ExtMove* moveList) {
    assert(!pos.checkers());

    const Color us = pos.side_to_move();
    const Square theirKing = pos.square<KING>(~us);
    Bitboard dc = pos.blockers_for_king(~us) & pos.pieces(us) & ~pos.pieces(PAWN);

    while (dc) {
        const Square from = pop_lsb(dc);
        const PieceType pt = type_of(pos.piece_on(from));

        Bitboard b = attacks_bb(pt, from, pos.pieces()) & ~pos.pieces();

        if (pt == KING) b &= ~line_bb(from, theirKing);

        while (b) *moveList++ = make_move(from, pop_lsb(b));
    }

    return us == WHITE ? generate_all<WHITE, QUIET_CHECKS>(pos, moveList)
                       : generate_all<BLACK, QUIET_CHECKS>(pos, moveList);
}

// All pseudo-legal moves that get the king out of check.
template <>
ExtMove* generate<EVASIONS>(const Position& pos, ExtMove* moveList) {
    assert(pos.checkers());

    return pos.side_to_move() == WHITE ? generate_evasions<WHITE, EVASIONS>(pos, moveList)
                                       : generate_evasions<BLACK, EVASIONS>(pos, moveList);
}

// Only pinned pieces, king moves and en-passant captures can be illegal among the generated
// moves, so only those are tested. An illegal one is replaced by the last move of the list.
template <>
ExtMove* generate<LEGAL>(const Position& pos, ExtMove* moveList) {
    const Color us = pos.side_to_move();
    const Bitboard pinned = pos.blockers_for_king(us) & pos.pieces(us);
    const Square ksq = pos.square<KING>(us);
    ExtMove* cur = moveList;

    moveList =
        pos.checkers() ? generate<EVASIONS>(pos, moveList) : generate<NON_EVASIONS>(pos, moveList);

    while (cur != moveList)
        if (((pinned & from_sq(*cur)) || from_sq(*cur) == ksq || type_of(*cur) == EN_PASSANT) &&
            !pos.legal(*cur))
            *cur = (--moveList)->move;
        else
            ++cur;

    return moveList;
}

} // namespace Halvane
