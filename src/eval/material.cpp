#include "eval/material.h"

#include <algorithm>
#include <cassert>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/context.h"

namespace Halvane {

namespace {

constexpr Score S(int mg, int eg) { return make_score(mg, eg); }

// Non-pawn material of both sides at and beyond which the game counts as pure middlegame, and
// at and below which as pure endgame.
constexpr int MidgameLimit = 15258;
constexpr int EndgameLimit = 3915;

// Second-degree polynomial material imbalance. Index 0 is the bishop pair, then pawn to queen.
// clang-format off
constexpr Score ImbalanceOwn[][PIECE_TYPE_NB] = {
    //            OUR PIECES
    // pair         pawn         knight       bishop       rook           queen
    {S(1419, 1455)                                                                  }, // Bishop pair
    {S( 101,   28), S( 37,  39)                                                     }, // Pawn
    {S(  57,   64), S(249, 187), S(-49, -62)                                        }, // Knight      OUR PIECES
    {S(   0,    0), S(118, 137), S( 10,  27), S(  0,   0)                           }, // Bishop
    {S( -63,  -68), S( -5,   3), S(100,  81), S(132, 118), S(-246, -244)            }, // Rook
    {S(-210, -211), S( 37,  14), S(147, 141), S(161, 105), S(-158, -174), S(-9, -31)}  // Queen
};

constexpr Score ImbalanceOpp[][PIECE_TYPE_NB] = {
    //           THEIR PIECES
    // pair        pawn         knight       bishop       rook
    {                                                                 }, // Bishop pair
    {S(33, 30)                                                        }, // Pawn
    {S(46, 18),  S(106,  84)                                          }, // Knight      OUR PIECES
    {S(75, 35),  S( 59,  44), S( 60,  15)                             }, // Bishop
    {S(26, 35),  S(  6,  22), S( 38,  39), S(-12,  -2)                }, // Rook
    {S(97, 93),  S(100, 163), S(-58, -91), S(112, 192), S(276, 225)   }  // Queen
};
// clang-format on

constexpr int PairIndex = 0; // shares the unused slot 0 of the piece types

// A side's imbalance as two plain integers, so that no mix of promoted pieces can overflow the
// 16-bit halves of a packed score before the final division.
struct Pair {
    int mg = 0, eg = 0;

    void add(Score weight, int times) {
        mg += mg_value(weight) * times;
        eg += eg_value(weight) * times;
    }
};

template <Color Us>
Pair imbalance(const int pieceCount[][PIECE_TYPE_NB]) {
    constexpr Color Them = ~Us;

    Pair bonus;

    for (int pt1 = PairIndex; pt1 <= QUEEN; ++pt1) {
        if (!pieceCount[Us][pt1]) continue;

        Pair v;
        v.add(ImbalanceOwn[pt1][pt1], pieceCount[Us][pt1]);

        for (int pt2 = PairIndex; pt2 < pt1; ++pt2) {
            v.add(ImbalanceOwn[pt1][pt2], pieceCount[Us][pt2]);
            v.add(ImbalanceOpp[pt1][pt2], pieceCount[Them][pt2]);
        }

        bonus.mg += pieceCount[Us][pt1] * v.mg;
        bonus.eg += pieceCount[Us][pt1] * v.eg;
    }

    return bonus;
}

// A lone king against at least a rook's worth of material.
bool is_KXK(const Position& pos, Color us) {
    return !more_than_one(pos.pieces(~us)) && pos.non_pawn_material(us) >= RookValueMg;
}

bool is_KBPsK(const Position& pos, Color us) {
    return pos.non_pawn_material(us) == BishopValueMg && pos.count<PAWN>(us) >= 1;
}

bool is_KQKRPs(const Position& pos, Color us) {
    return !pos.count<PAWN>(us) && pos.non_pawn_material(us) == QueenValueMg &&
           pos.count<ROOK>(~us) == 1 && pos.count<PAWN>(~us) >= 1;
}

} // namespace

namespace Material {

Entry* probe(const Position& pos) {
    Key key = pos.material_key();
    assert(pos.eval_context()); // the owner holds the cache
    Entry* e = pos.eval_context()->materialTable[key];

    if (e->key == key) return e;

    *e = Entry();
    e->key = key;
    e->factor[WHITE] = e->factor[BLACK] = uint8_t(SCALE_FACTOR_NORMAL);

    const int npmWhite = pos.non_pawn_material(WHITE);
    const int npmBlack = pos.non_pawn_material(BLACK);
    const int npm = std::clamp(npmWhite + npmBlack, EndgameLimit, MidgameLimit);

    e->game_phase = int16_t((npm - EndgameLimit) * PHASE_MIDGAME / (MidgameLimit - EndgameLimit));

    // A specialised evaluation for this exact material replaces the whole evaluation.
    if ((e->evaluation_function = Endgames::probe<Value>(key)) != nullptr) return e;

    // Mating a lone king is a material question too, whatever the exact material.
    for (Color c : {WHITE, BLACK})
        if (is_KXK(pos, c)) {
            e->evaluation_function = &EvaluateKXK[c];
            return e;
        }

    // A specialised scaling function for this exact material. The other side keeps no scaling
    // function: these endgames are only ever won by their strong side.
    if (const EndgameBase<ScaleFactor>* sf = Endgames::probe<ScaleFactor>(key)) {
        e->scaling_function[sf->strongSide] = sf;
        return e;
    }

    // Generic scaling functions that refer to a number of pieces of some kind rather than to
    // an exact material; several may apply, one per side.
    for (Color c : {WHITE, BLACK}) {
        if (is_KBPsK(pos, c))
            e->scaling_function[c] = &ScaleKBPsK[c];
        else if (is_KQKRPs(pos, c))
            e->scaling_function[c] = &ScaleKQKRPs[c];
    }

    // Pawn endings: KPK is an evaluation function, so a lone side here has two pawns or more.
    if (npmWhite + npmBlack == 0 && pos.pieces(PAWN)) {
        if (!pos.count<PAWN>(BLACK)) {
            e->scaling_function[WHITE] = &ScaleKPsK[WHITE];
        } else if (!pos.count<PAWN>(WHITE)) {
            e->scaling_function[BLACK] = &ScaleKPsK[BLACK];
        } else if (pos.count<PAWN>(WHITE) == 1 && pos.count<PAWN>(BLACK) == 1) {
            e->scaling_function[WHITE] = &ScaleKPKP[WHITE];
            e->scaling_function[BLACK] = &ScaleKPKP[BLACK];
        }
    }

    // Without pawns, a side hardly wins with at most a minor piece more than the other side:
    // not at all when it has less than a rook, rarely against no more than a minor piece.
    if (!pos.count<PAWN>(WHITE) && npmWhite - npmBlack <= BishopValueMg)
        e->factor[WHITE] = uint8_t(npmWhite < RookValueMg      ? SCALE_FACTOR_DRAW
                                   : npmBlack <= BishopValueMg ? 4
                                                               : 14);

    if (!pos.count<PAWN>(BLACK) && npmBlack - npmWhite <= BishopValueMg)
        e->factor[BLACK] = uint8_t(npmBlack < RookValueMg      ? SCALE_FACTOR_DRAW
                                   : npmWhite <= BishopValueMg ? 4
                                                               : 14);

    // The bishop pair takes the place of the unused piece type 0.
    const int pieceCount[COLOR_NB][PIECE_TYPE_NB] = {
        {pos.count<BISHOP>(WHITE) > 1, pos.count<PAWN>(WHITE), pos.count<KNIGHT>(WHITE),
         pos.count<BISHOP>(WHITE), pos.count<ROOK>(WHITE), pos.count<QUEEN>(WHITE)},
        {pos.count<BISHOP>(BLACK) > 1, pos.count<PAWN>(BLACK), pos.count<KNIGHT>(BLACK),
         pos.count<BISHOP>(BLACK), pos.count<ROOK>(BLACK), pos.count<QUEEN>(BLACK)}};

    Pair white = imbalance<WHITE>(pieceCount), black = imbalance<BLACK>(pieceCount);
    e->imbalance = make_score((white.mg - black.mg) / 16, (white.eg - black.eg) / 16);

    return e;
}

} // namespace Material
} // namespace Halvane
