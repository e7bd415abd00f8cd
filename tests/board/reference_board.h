#ifndef HALVANE_TESTS_BOARD_REFERENCE_BOARD_H
#define HALVANE_TESTS_BOARD_REFERENCE_BOARD_H

// A deliberately naive board for cross-checking the engine: a square array, moves found by
// walking rays square by square, and legality by making the move and looking whether the
// own king can be taken. It shares nothing with the engine's tables or generator; only the
// move encoding is the same, so that move lists can be compared directly.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "board/position.h"

namespace Halvane::Reference {

struct Board {
    int piece[64];     // engine piece codes: colour * 8 + type, 0 for empty
    int side;          // 0 white, 1 black
    int castleRook[4]; // rook square per right (white king side, white queen side, black...), -1
    int ep;            // square behind a double-stepped pawn, -1 if none
};

inline int colour_of(int pc) { return pc >> 3; }
inline int kind_of(int pc) { return pc & 7; }
inline int file_of_sq(int s) { return s & 7; }
inline int rank_of_sq(int s) { return s >> 3; }

inline Board from_position(const Position& pos) {
    Board b{};
    for (int s = 0; s < 64; ++s) b.piece[s] = pos.piece_on(Square(s));
    b.side = pos.side_to_move();
    const CastlingRights rights[4] = {WHITE_OO, WHITE_OOO, BLACK_OO, BLACK_OOO};
    for (int i = 0; i < 4; ++i)
        b.castleRook[i] = pos.can_castle(rights[i]) ? pos.castling_rook_square(rights[i]) : -1;
    b.ep = pos.ep_square() == SQ_NONE ? -1 : pos.ep_square();
    return b;
}

// Squares reached by stepping (df, dr) repeatedly from s, up to the first piece.
template <typename F>
void walk(const Board& b, int s, int df, int dr, bool slide, F&& visit) {
    int f = file_of_sq(s) + df, r = rank_of_sq(s) + dr;
    while (f >= 0 && f < 8 && r >= 0 && r < 8) {
        const int to = r * 8 + f;
        visit(to);
        if (!slide || b.piece[to]) break;
        f += df;
        r += dr;
    }
}

constexpr int KnightSteps[8][2] = {{1, 2},   {2, 1},   {2, -1}, {1, -2},
                                   {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int KingSteps[8][2] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                 {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

inline bool attacked(const Board& b, int sq, int by) {
    bool hit = false;
    auto is = [&](int to, int kind) {
        return b.piece[to] && colour_of(b.piece[to]) == by && kind_of(b.piece[to]) == kind;
    };
    for (auto& d : KnightSteps) walk(b, sq, d[0], d[1], false, [&](int to) { hit |= is(to, 2); });
    for (auto& d : KingSteps) walk(b, sq, d[0], d[1], false, [&](int to) { hit |= is(to, 6); });
    for (auto& d : KingSteps) {
        const bool diagonal = d[0] && d[1];
        walk(b, sq, d[0], d[1], true,
             [&](int to) { hit |= is(to, 5) || is(to, diagonal ? 3 : 4); });
    }
    // A pawn of 'by' attacks sq from one rank behind it, seen from its own side.
    const int pr = rank_of_sq(sq) + (by == 0 ? -1 : 1);
    for (int df : {-1, 1}) {
        const int pf = file_of_sq(sq) + df;
        if (pf >= 0 && pf < 8 && pr >= 0 && pr < 8) hit |= is(pr * 8 + pf, 1);
    }
    return hit;
}

inline int king_square(const Board& b, int c) {
    for (int s = 0; s < 64; ++s)
        if (b.piece[s] == c * 8 + 6) return s;
    return -1;
}

inline Board play(const Board& b, Move m) {
    Board n = b;
    const int from = from_sq(m), to = to_sq(m), us = b.side;
    const int pc = b.piece[from];
    n.ep = -1;

    if (type_of(m) == CASTLING) {
        const bool kingSide = to > from;
        const int back = us * 56;
        n.piece[from] = n.piece[to] = 0;
        n.piece[back + (kingSide ? 6 : 2)] = us * 8 + 6;
        n.piece[back + (kingSide ? 5 : 3)] = us * 8 + 4;
    } else {
        if (type_of(m) == EN_PASSANT) n.piece[to + (us == 0 ? -8 : 8)] = 0;
        n.piece[to] = type_of(m) == PROMOTION ? us * 8 + promotion_type(m) : pc;
        n.piece[from] = 0;
        if (kind_of(pc) == 1 && std::abs(to - from) == 16) n.ep = (from + to) / 2;
    }

    for (int i = 0; i < 4; ++i) {
        const int owner = i / 2;
        if (n.castleRook[i] < 0) continue;
        if ((owner == us && kind_of(pc) == 6) || n.castleRook[i] == from || n.castleRook[i] == to)
            n.castleRook[i] = -1;
    }
    n.side = us ^ 1;
    return n;
}

// Every move whose result leaves the mover's king safe.
inline std::vector<Move> legal_moves(const Board& b) {
    std::vector<Move> pseudo;
    const int us = b.side;
    auto ours = [&](int s) { return b.piece[s] && colour_of(b.piece[s]) == us; };
    auto theirs = [&](int s) { return b.piece[s] && colour_of(b.piece[s]) != us; };

    for (int from = 0; from < 64; ++from) {
        if (!ours(from)) continue;
        const int kind = kind_of(b.piece[from]);

        if (kind == 1) {
            const int dir = us == 0 ? 8 : -8;
            const int lastRank = us == 0 ? 7 : 0;
            auto add = [&](int to, bool capture) {
                if (rank_of_sq(to) == lastRank)
                    for (PieceType pt : {QUEEN, ROOK, BISHOP, KNIGHT})
                        pseudo.push_back(make<PROMOTION>(Square(from), Square(to), pt));
                else
                    pseudo.push_back(make_move(Square(from), Square(to)));
                (void)capture;
            };
            const int one = from + dir;
            if (!b.piece[one]) {
                add(one, false);
                const int startRank = us == 0 ? 1 : 6;
                if (rank_of_sq(from) == startRank && !b.piece[one + dir])
                    pseudo.push_back(make_move(Square(from), Square(one + dir)));
            }
            for (int df : {-1, 1}) {
                const int f = file_of_sq(from) + df;
                if (f < 0 || f > 7) continue;
                const int to = one + df;
                if (theirs(to)) add(to, true);
                if (to == b.ep) pseudo.push_back(make<EN_PASSANT>(Square(from), Square(to)));
            }
            continue;
        }

        auto add = [&](int to) {
            if (!ours(to)) pseudo.push_back(make_move(Square(from), Square(to)));
        };
        if (kind == 2)
            for (auto& d : KnightSteps) walk(b, from, d[0], d[1], false, add);
        if (kind == 6)
            for (auto& d : KingSteps) walk(b, from, d[0], d[1], false, add);
        for (auto& d : KingSteps) {
            const bool diagonal = d[0] && d[1];
            if (kind == 5 || (kind == 3 && diagonal) || (kind == 4 && !diagonal))
                walk(b, from, d[0], d[1], true, add);
        }
    }

    // Castling: king and rook alone on the squares they use; the king not in check and not
    // crossing an attacked square.
    const int ksq = king_square(b, us);
    for (int i = us * 2; i < us * 2 + 2; ++i) {
        const int rsq = b.castleRook[i];
        if (rsq < 0) continue;
        const bool kingSide = i % 2 == 0;
        const int kto = us * 56 + (kingSide ? 6 : 2), rto = us * 56 + (kingSide ? 5 : 3);
        bool ok = true;
        for (int s = std::min({ksq, kto, rsq, rto}); s <= std::max({ksq, kto, rsq, rto}); ++s) {
            const bool used = (s >= std::min(ksq, kto) && s <= std::max(ksq, kto)) ||
                              (s >= std::min(rsq, rto) && s <= std::max(rsq, rto));
            if (used && b.piece[s] && s != ksq && s != rsq) ok = false;
        }
        for (int s = std::min(ksq, kto); s <= std::max(ksq, kto); ++s)
            if (attacked(b, s, us ^ 1)) ok = false;
        if (ok) pseudo.push_back(make<CASTLING>(Square(ksq), Square(rsq)));
    }

    std::vector<Move> legal;
    for (Move m : pseudo) {
        const Board n = play(b, m);
        if (!attacked(n, king_square(n, us), us ^ 1)) legal.push_back(m);
    }
    return legal;
}

inline uint64_t perft(const Board& b, int depth) {
    if (depth == 0) return 1;
    const std::vector<Move> moves = legal_moves(b);
    if (depth == 1) return moves.size();
    uint64_t nodes = 0;
    for (Move m : moves) nodes += perft(play(b, m), depth - 1);
    return nodes;
}

} // namespace Halvane::Reference

#endif // HALVANE_TESTS_BOARD_REFERENCE_BOARD_H
