#ifndef HALVANE_EVAL_CLASSICAL_WEIGHTS_H
#define HALVANE_EVAL_CLASSICAL_WEIGHTS_H

// Tuned weights of the classical evaluation terms (pieces, mobility, king safety, threats,
// passed pawns, space). Pawn structure, material and piece-square weights live with their own
// modules.

#include "board/types.h"

namespace Halvane::Eval::Weights {

constexpr Score S(int mg, int eg) { return make_score(mg, eg); }

// Lazy exits: skip the attack terms once the running score is this far from balance.
constexpr Value LazyThreshold1 = Value(1565);
constexpr Value LazyThreshold2 = Value(1102);
constexpr Value SpaceThreshold = Value(11551);

// Indexed [piece type - KNIGHT][number of attacked squares in the mobility area].
// clang-format off
inline constexpr Score MobilityBonus[4][32] = {
    {S(-62, -79), S(-53, -57), S(-12, -31), S(-3, -17), S(3, 7), S(12, 13), S(21, 16), S(28, 21),
     S(37, 26)},
    {S(-47, -59), S(-20, -25), S(14, -8), S(29, 12), S(39, 21), S(53, 40), S(53, 56), S(60, 58),
     S(62, 65), S(69, 72), S(78, 78), S(83, 87), S(91, 88), S(96, 98)},
    {S(-60, -82), S(-24, -15), S(0, 17), S(3, 43), S(4, 72), S(14, 100), S(20, 102), S(30, 122),
     S(41, 133), S(41, 139), S(41, 153), S(45, 160), S(57, 165), S(58, 170), S(67, 175)},
    {S(-29, -49), S(-16, -29), S(-8, -8), S(-8, 17), S(18, 39), S(25, 54), S(23, 59), S(37, 73),
     S(41, 76), S(54, 95), S(65, 95), S(68, 101), S(69, 124), S(70, 128), S(70, 132), S(70, 133),
     S(71, 136), S(72, 140), S(74, 147), S(76, 149), S(90, 153), S(104, 169), S(105, 171),
     S(106, 171), S(112, 178), S(114, 185), S(114, 187), S(119, 221)}};
// clang-format on

// Indexed by the edge distance of the bishop's file.
inline constexpr Score BishopPawns[4] = {S(3, 8), S(3, 9), S(2, 8), S(3, 8)};

// [0]: file without our pawns but with theirs; [1]: file without any pawn.
inline constexpr Score RookOnOpenFile[2] = {S(19, 6), S(47, 26)};

// Indexed [checking piece type][more than one safe checking square].
inline constexpr int SafeCheck[6][2] = {{0, 0},     {0, 0},       {803, 1292},
                                        {639, 974}, {1087, 1878}, {759, 1132}};

// Indexed by the type of the attacking piece.
inline constexpr int KingAttackWeights[PIECE_TYPE_NB] = {0, 0, 81, 52, 44, 10};

// Indexed by the relative rank of the passed pawn.
inline constexpr Score PassedRank[RANK_NB] = {S(0, 0),   S(7, 27),    S(16, 32),   S(17, 40),
                                              S(64, 71), S(170, 174), S(278, 262), S(0, 0)};

// Indexed by the type of the attacked piece.
inline constexpr Score ThreatByMinor[PIECE_TYPE_NB] = {S(0, 0),    S(5, 32),   S(55, 41), S(77, 56),
                                                       S(89, 119), S(79, 162), S(0, 0),   S(0, 0)};
inline constexpr Score ThreatByRook[PIECE_TYPE_NB] = {S(0, 0),  S(3, 44),  S(37, 68), S(42, 60),
                                                      S(0, 39), S(58, 43), S(0, 0),   S(0, 0)};

// Pieces
constexpr Score KnightOutpost = S(57, 38);
constexpr Score BishopOutpost = S(31, 24);
constexpr Score ReachableOutpost = S(31, 22);
constexpr Score UncontestedOutpost = S(1, 10);
constexpr Score MinorBehindPawn = S(18, 3);
constexpr Score KnightKingProtector = S(8, 9);
constexpr Score BishopKingProtector = S(6, 9);
constexpr Score BishopOnKingRing = S(24, 0);
constexpr Score LongDiagonalBishop = S(45, 0);
constexpr Score BishopXRayPawns = S(4, 5);
constexpr Score CorneredBishopBlocked = S(200, 200);
constexpr Score CorneredBishop = S(150, 150);
constexpr Score RookOnKingRing = S(16, 0);
constexpr Score RookOnClosedFile = S(10, 5);
constexpr Score TrappedRook = S(55, 13);
constexpr Score WeakQueen = S(56, 15);

// King safety
constexpr Score PawnlessFlank = S(17, 95);
constexpr Score FlankAttacks = S(8, 0);

// Threats
constexpr Score ThreatByKing = S(24, 89);
constexpr Score Hanging = S(69, 36);
constexpr Score WeakQueenProtection = S(14, 0);
constexpr Score RestrictedPiece = S(7, 7);
constexpr Score ThreatBySafePawn = S(173, 94);
constexpr Score ThreatByPawnPush = S(48, 39);
constexpr Score KnightOnQueen = S(16, 11);
constexpr Score SliderOnQueen = S(60, 18);

// Passed pawns
constexpr Score PassedFile = S(11, 8);

} // namespace Halvane::Eval::Weights

#endif // HALVANE_EVAL_CLASSICAL_WEIGHTS_H
