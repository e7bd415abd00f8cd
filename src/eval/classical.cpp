/*
 * Scores a position by weighted terms, White's minus Black's, and returns the result from the side
 * to move's view. value() drives one Evaluation object: the material and pawn entries come first,
 * then initialize() for both colours, then pieces(), which fills the attack maps, king-ring counts
 * and mobility that the later terms read. Two lazy exits skip the later terms once the score is
 * lopsided enough. winnable() then blends the middlegame and endgame halves into one value.
 */
#include "eval/classical.h"

#include <algorithm>
#include <cstdlib>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/classical_weights.h"
#include "eval/context.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "eval/score_mapping.h"
#include "eval/trace.h"

namespace Halvane::Eval {

namespace {

using namespace Weights;
using Trace::Tracing;

// Files a, b, g and h, where a lone knight can hold a wing outpost.
constexpr Bitboard EdgeFiles = FileABB | FileBBB | FileGBB | FileHBB;

// Working state of one evaluation. Mobility and the attack maps are accumulated as the terms run,
// so an object serves a single value() call; T decides at compile time whether the terms are
// reported to Trace.
template <Tracing T>
class Evaluation {
public:
    explicit Evaluation(const Position& p) : pos(p) {}
    Evaluation(const Evaluation&) = delete;
    Evaluation& operator=(const Evaluation&) = delete;

    Value value();

private:
    template <Color Us>
    void initialize();
    template <Color Us, PieceType Pt>
    Score pieces();
    template <Color Us>
    Score king() const;
    template <Color Us>
    Score threats() const;
    template <Color Us>
    Score passed() const;
    template <Color Us>
    Score space() const;
    Value winnable(Score score) const;

    // Compares the mean of both halves with a bar that rises with material: 6400 of non-pawn
    // material adds 100, so a full board needs a bigger lead to stop early.
    bool lazy(Score score, Value threshold) const {
        return std::abs(mg_value(score) + eg_value(score)) / 2 >
               threshold + pos.non_pawn_material() / 64;
    }

    const Position& pos;
    // Both entries are borrowed from the probes in value() and not freed here; they are null until
    // then.
    Material::Entry* me = nullptr;
    Pawns::Entry* pe = nullptr;
    // Unset until initialize() has run, like the maps and counts below.
    Bitboard mobility_area[COLOR_NB];
    // Starts at zero because tracing reads it even when a lazy exit has skipped the piece terms.
    Score mobility[COLOR_NB] = {SCORE_ZERO, SCORE_ZERO};

    // attacked_by[c][ALL_PIECES] is the union of every piece type's attacks of side c.
    Bitboard attacked_by[COLOR_NB][PIECE_TYPE_NB];

    // Squares attacked at least twice by a side, pawn double attacks included.
    Bitboard attacked_by2[COLOR_NB];

    // The king's zone, pushed off the edge so that a cornered king keeps a full ring.
    Bitboard king_ring[COLOR_NB];

    // How many pieces of a side attack the enemy king ring, and with what total weight.
    int king_attackers_count[COLOR_NB];
    int king_attackers_weight[COLOR_NB];

    // Attacks by a side's pieces on the squares next to the enemy king.
    int king_attacks_count[COLOR_NB];
};

// Prepares the maps of Us and the counters of Them, the side attacking this king. It needs pe, and
// both colours must be done before any pieces() call, which tests the ring and king attacks of the
// opposite side.
template <Tracing T>
template <Color Us>
void Evaluation<T>::initialize() {
    constexpr Color Them = ~Us;
    constexpr Direction Up = pawn_push(Us);
    constexpr Direction Down = -Up;
    constexpr Bitboard LowRanks = Us == WHITE ? Rank2BB | Rank3BB : Rank7BB | Rank6BB;

    const Square ksq = pos.square<KING>(Us);
    const Bitboard dblAttackByPawn = pawn_double_attacks_bb<Us>(pos.pieces(Us, PAWN));

    // Pawns that are blocked or not yet developed take no part in mobility.
    const Bitboard lowOrBlocked = pos.pieces(Us, PAWN) & (shift<Down>(pos.pieces()) | LowRanks);

    // A square guarded by an enemy pawn is no use to a piece: a knight attacking 8 squares, 2 of
    // them covered by pawns, has a mobility of at most 6.
    mobility_area[Us] = ~(lowOrBlocked | pos.pieces(Us, KING, QUEEN) | pos.blockers_for_king(Us) |
                          pe->pawn_attacks[Them]);

    attacked_by[Us][KING] = attacks_bb<KING>(ksq);
    attacked_by[Us][PAWN] = pe->pawn_attacks[Us];
    attacked_by[Us][ALL_PIECES] = attacked_by[Us][KING] | attacked_by[Us][PAWN];
    // pieces() finds double attacks by overlap with what ALL_PIECES already holds, so the overlap
    // of king and pawn attacks has to be entered here.
    attacked_by2[Us] = dblAttackByPawn | (attacked_by[Us][KING] & attacked_by[Us][PAWN]);

    // A king on h1 gets the centre g2, and its ring is the nine squares from f1 to h3.
    const Square centre = make_square(std::clamp(file_of(ksq), FILE_B, FILE_G),
                                      std::clamp(rank_of(ksq), RANK_2, RANK_7));
    king_ring[Us] = attacks_bb<KING>(centre) | centre;

    // Squares are counted here, not pawns, so one pawn hitting two ring squares gives 2. It is
    // done before the ring is thinned out below. The weight starts at 0, so pawns alone add
    // nothing to the product of count and weight in king().
    king_attackers_count[Them] = popcount(king_ring[Us] & pe->pawn_attacks[Them]);
    king_attackers_weight[Them] = 0;
    king_attacks_count[Them] = 0;

    // Squares defended by two pawns are not part of the ring.
    king_ring[Us] &= ~dblAttackByPawn;
}

// Scores the pieces of one type and adds their attacks to the shared maps. Mobility is kept apart
// from the returned score, because king() needs it as well; value() adds it once all types are
// done.
template <Tracing T>
template <Color Us, PieceType Pt>
Score Evaluation<T>::pieces() {
    constexpr Color Them = ~Us;
    constexpr Direction Down = -pawn_push(Us);
    constexpr Bitboard OutpostRanks =
        Us == WHITE ? Rank4BB | Rank5BB | Rank6BB : Rank5BB | Rank4BB | Rank3BB;

    const Square ksq = pos.square<KING>(Us);
    Bitboard pieceSet = pos.pieces(Us, Pt);
    Score score = SCORE_ZERO;

    // This runs even when the side has no such piece, so later terms find an empty map rather than
    // an unset one.
    attacked_by[Us][Pt] = 0;

    while (pieceSet) {
        const Square s = pop_lsb(pieceSet);

        // Sliders see through the pieces that would move along with them in a battery.
        Bitboard b;
        // Bishops look through queens of either colour, rooks also through rooks of their own
        // side. With rooks on a1 and a2, the one on a1 therefore attacks a3 too.
        if constexpr (Pt == KNIGHT)
            b = attacks_bb<KNIGHT>(s);
        else if constexpr (Pt == BISHOP)
            b = attacks_bb<BISHOP>(s, pos.pieces() ^ pos.pieces(QUEEN));
        else if constexpr (Pt == ROOK)
            b = attacks_bb<ROOK>(s, pos.pieces() ^ pos.pieces(QUEEN) ^ pos.pieces(Us, ROOK));
        else
            b = attacks_bb<QUEEN>(s, pos.pieces());

        // A piece shielding its king keeps only the attacks on the line through both, which leaves
        // a knight with none.
        if (pos.blockers_for_king(Us) & s) b &= line_bb(ksq, s);

        // This must come before b joins ALL_PIECES, or every square of b would count as attacked
        // twice.
        attacked_by2[Us] |= attacked_by[Us][ALL_PIECES] & b;
        attacked_by[Us][Pt] |= b;
        attacked_by[Us][ALL_PIECES] |= b;

        // Only attacks on the ring make a piece an attacker; the third counter takes just the
        // squares next to the king. A rook or bishop that misses the ring can still score, by its
        // file or by diagonals that only pawns block.
        if (b & king_ring[Them]) {
            king_attackers_count[Us]++;
            king_attackers_weight[Us] += KingAttackWeights[Pt];
            king_attacks_count[Us] += popcount(b & attacked_by[Them][KING]);
        } else if (Pt == ROOK && (file_bb(s) & king_ring[Them]))
            score += RookOnKingRing;
        else if (Pt == BISHOP && (attacks_bb<BISHOP>(s, pos.pieces(PAWN)) & king_ring[Them]))
            score += BishopOnKingRing;

        const int mob = popcount(b & mobility_area[Us]);
        // Rows start at the knight, and a piece without a single useful square reads column 0.
        mobility[Us] += MobilityBonus[Pt - KNIGHT][mob];

        if constexpr (Pt == KNIGHT || Pt == BISHOP) {
            // Squares our pawns hold (or a pawn shields) that no enemy pawn can ever attack.
            const Bitboard outposts = OutpostRanks &
                                      (pe->pawn_attacks[Us] | shift<Down>(pos.pieces(PAWN))) &
                                      ~pe->pawn_attacks_span[Them];
            const Bitboard targets = pos.pieces(Them) & ~pos.pieces(PAWN);
            const Bitboard half = (QueenSide & s) ? QueenSide : KingSide;

            // The branches exclude each other. The first is for an edge-file knight that attacks
            // no enemy piece and has at most one, king included, on its half of the board; it is
            // scored by the pawns of both colours there, so five pawns count UncontestedOutpost
            // five times.
            if (Pt == KNIGHT && (outposts & EdgeFiles & s) && !(b & targets) &&
                !more_than_one(targets & half))
                score += UncontestedOutpost * popcount(pos.pieces(PAWN) & half);
            else if (outposts & s)
                score += Pt == KNIGHT ? KnightOutpost : BishopOutpost;
            else if (Pt == KNIGHT && (b & outposts & ~pos.pieces(Us)))
                score += ReachableOutpost;

            // A pawn of either colour directly in front will do.
            if (shift<Down>(pos.pieces(PAWN)) & s) score += MinorBehindPawn;

            score -= (Pt == KNIGHT ? KnightKingProtector : BishopKingProtector) * distance(ksq, s);
        }

        if constexpr (Pt == BISHOP) {
            const Bitboard blocked = pos.pieces(Us, PAWN) & shift<Down>(pos.pieces());

            // The last factor is 1 for a bishop no own pawn guards, plus the blocked pawns on the
            // centre files. Four own pawns on its colour, no guard and two blocked pawns give 4 *
            // 3 = 12 times the weight; a guarded bishop with no blocked centre pawn loses nothing.
            score -= BishopPawns[edge_distance(file_of(s))] *
                     pos.pawns_on_same_color_squares(Us, s) *
                     (!(attacked_by[Us][PAWN] & s) + popcount(blocked & CenterFiles));

            // No occupancy is passed, so pawns hidden behind other pieces on the diagonals count
            // too.
            score -= BishopXRayPawns * popcount(attacks_bb<BISHOP>(s) & pos.pieces(Them, PAWN));

            // Two centre squares can only be seen along a long diagonal: a bishop on b2 qualifies
            // when no pawn stands on c3 or d4.
            if (more_than_one(attacks_bb<BISHOP>(s, pos.pieces(PAWN)) & Center))
                score += LongDiagonalBishop;

            // A Chess960 bishop in the corner behind its own pawn is badly shut in.
            if (pos.is_chess960() &&
                (s == relative_square(Us, SQ_A1) || s == relative_square(Us, SQ_H1))) {
                // For a white bishop on a1 the pawn looked for is on b2, and the square that
                // decides between the two penalties is b3.
                const Direction d = pawn_push(Us) + (file_of(s) == FILE_A ? EAST : WEST);
                if (pos.piece_on(s + d) == make_piece(Us, PAWN))
                    score -=
                        pos.empty(s + d + pawn_push(Us)) ? CorneredBishop : CorneredBishopBlocked;
            }
        }

        if constexpr (Pt == ROOK) {
            // Index 1 is a file without pawns, index 0 one where only the enemy has a pawn.
            if (!(pos.pieces(Us, PAWN) & file_bb(s)))
                score += RookOnOpenFile[!(pos.pieces(Them, PAWN) & file_bb(s))];
            else {
                if (pos.pieces(Us, PAWN) & shift<Down>(pos.pieces()) & file_bb(s))
                    score -= RookOnClosedFile;

                // A rook boxed in between its king and the nearer edge.
                const File kf = file_of(ksq);
                const File rf = file_of(s);
                // The king's half of the board decides which edge matters: a king on g1 traps a
                // rook on h1, but not one on f1. The penalty doubles once castling is no longer
                // possible.
                if (mob <= 3 && ((kf < FILE_E && rf < kf) || (kf >= FILE_E && rf > kf)))
                    score -= TrappedRook * (1 + !pos.castling_rights(Us));
            }
        }

        if constexpr (Pt == QUEEN) {
            // An enemy rook or bishop with a single piece between it and our queen.
            const Bitboard snipers = (attacks_bb<ROOK>(s) & pos.pieces(Them, ROOK)) |
                                     (attacks_bb<BISHOP>(s) & pos.pieces(Them, BISHOP));
            // With the snipers removed, neither the sniper itself nor a second one on the same
            // line is taken for the piece in between.
            const Bitboard occupancy = pos.pieces() ^ snipers;
            Bitboard sniperSet = snipers;
            while (sniperSet) {
                const Bitboard between = between_bb(s, pop_lsb(sniperSet)) & occupancy;
                // No piece in between is a direct attack and two close the line, so exactly one is
                // asked for. The break charges each queen once at most.
                if (between && !more_than_one(between)) {
                    score -= WeakQueen;
                    break;
                }
            }
        }
    }

    if constexpr (T) Trace::add(Pt, Us, score);

    return score;
}

// Starts from the pawn entry's king safety and subtracts a danger built from many counts. It reads
// the attack maps, ring counters and mobility of both sides, so all the pieces() calls must be
// finished.
template <Tracing T>
template <Color Us>
Score Evaluation<T>::king() const {
    constexpr Color Them = ~Us;
    constexpr Bitboard Camp = Us == WHITE ? AllSquares ^ Rank6BB ^ Rank7BB ^ Rank8BB
                                          : AllSquares ^ Rank1BB ^ Rank2BB ^ Rank3BB;

    const Square ksq = pos.square<KING>(Us);
    Score score = pe->king_safety<Us>(pos);
    int kingDanger = 0;
    Bitboard unsafeChecks = 0;

    // Attacked squares defended at most once, and then only by our king or queen.
    const Bitboard weak =
        attacked_by[Them][ALL_PIECES] & ~attacked_by2[Us] &
        (~attacked_by[Us][ALL_PIECES] | attacked_by[Us][KING] | attacked_by[Us][QUEEN]);

    // Squares from which an enemy piece could give check without being taken.
    const Bitboard safe =
        ~pos.pieces(Them) & (~attacked_by[Us][ALL_PIECES] | (weak & attacked_by2[Them]));

    // Our own queen is taken out of the occupancy, so checks that run through her square are seen.
    const Bitboard rookLines = attacks_bb<ROOK>(ksq, pos.pieces() ^ pos.pieces(Us, QUEEN));
    const Bitboard bishopLines = attacks_bb<BISHOP>(ksq, pos.pieces() ^ pos.pieces(Us, QUEEN));

    const Bitboard rookChecks = rookLines & attacked_by[Them][ROOK] & safe;
    // The second index is 0 for a single safe square and 1 for several. Without a safe one, the
    // squares go to unsafeChecks, which weigh far less and are counted together below.
    if (rookChecks)
        kingDanger += SafeCheck[ROOK][more_than_one(rookChecks)];
    else
        unsafeChecks |= rookLines & attacked_by[Them][ROOK];

    // Queen checks that a rook check already covers are not counted twice.
    const Bitboard queenChecks = (rookLines | bishopLines) & attacked_by[Them][QUEEN] & safe &
                                 ~attacked_by[Us][QUEEN] & ~rookChecks;
    // Queen checks that are not safe are dropped, unlike those of the other pieces.
    if (queenChecks) kingDanger += SafeCheck[QUEEN][more_than_one(queenChecks)];

    // Squares already counted for the queen are left out; if that empties the set, the bishop's
    // checks go to the unsafe ones.
    const Bitboard bishopChecks = bishopLines & attacked_by[Them][BISHOP] & safe & ~queenChecks;
    if (bishopChecks)
        kingDanger += SafeCheck[BISHOP][more_than_one(bishopChecks)];
    else
        unsafeChecks |= bishopLines & attacked_by[Them][BISHOP];

    const Bitboard knightChecks = attacks_bb<KNIGHT>(ksq) & attacked_by[Them][KNIGHT];
    if (knightChecks & safe)
        kingDanger += SafeCheck[KNIGHT][more_than_one(knightChecks & safe)];
    else
        unsafeChecks |= knightChecks;

    // Camp limits the flank to the five ranks nearest to our side.
    const Bitboard flank = KingFlank[file_of(ksq)] & Camp;
    const Bitboard flankAttacked = attacked_by[Them][ALL_PIECES] & flank;
    // A square attacked twice counts double: ten attacked squares, four of them twice, give 14.
    // Defence counts each square once.
    const int kingFlankAttack =
        popcount(flankAttacked) + popcount(flankAttacked & attacked_by2[Them]);
    const int kingFlankDefense = popcount(attacked_by[Us][ALL_PIECES] & flank);

    // Adds to the safe checks found above. The flank term is quadratic, so 14 gives 3 * 196 / 8 =
    // 73. At this point score is still the pawn entry's value, so a good shelter lowers the
    // danger. The sum can be negative, and the threshold below keeps the square from turning that
    // into a penalty; a danger of 2048 costs 1024 in the middlegame and 128 in the endgame.
    kingDanger += king_attackers_count[Them] * king_attackers_weight[Them] +
                  183 * popcount(king_ring[Us] & weak) + 148 * popcount(unsafeChecks) +
                  98 * popcount(pos.blockers_for_king(Us)) + 69 * king_attacks_count[Them] +
                  3 * kingFlankAttack * kingFlankAttack / 8 +
                  mg_value(mobility[Them] - mobility[Us]) - 873 * !pos.count<QUEEN>(Them) -
                  100 * bool(attacked_by[Us][KNIGHT] & attacked_by[Us][KING]) -
                  6 * mg_value(score) / 8 - 4 * kingFlankDefense + 37;

    // Quadratic in the middlegame, so that a few attackers matter little but many a lot.
    if (kingDanger > 100) score -= make_score(kingDanger * kingDanger / 4096, kingDanger / 16);

    if (!(pos.pieces(PAWN) & KingFlank[file_of(ksq)])) score -= PawnlessFlank;

    // Flank pressure counts here linearly as well, even when the danger stays below its threshold.
    score -= FlankAttacks * kingFlankAttack;

    if constexpr (T) Trace::add(KING, Us, score);

    return score;
}

// Scores what Us attacks now or could attack with a pawn push. Both sides' attack maps must be
// complete, so it follows all the pieces() calls.
template <Tracing T>
template <Color Us>
Score Evaluation<T>::threats() const {
    constexpr Color Them = ~Us;
    constexpr Direction Up = pawn_push(Us);
    constexpr Bitboard RelativeRank3 = Us == WHITE ? Rank3BB : Rank6BB;

    Score score = SCORE_ZERO;

    const Bitboard nonPawnEnemies = pos.pieces(Them) & ~pos.pieces(PAWN);

    // Squares Them defends with a pawn, or with more pieces than we attack them with.
    const Bitboard stronglyProtected =
        attacked_by[Them][PAWN] | (attacked_by2[Them] & ~attacked_by2[Us]);

    const Bitboard defended = nonPawnEnemies & stronglyProtected;
    // Unlike defended, this set may hold pawns, and the two never overlap. Minor pieces are
    // credited for targets in both sets, rooks and the king only for weak ones.
    const Bitboard weak = pos.pieces(Them) & ~stronglyProtected & attacked_by[Us][ALL_PIECES];

    if (defended | weak) {
        // The tables are indexed by the piece under attack, and each target counts once however
        // many minors attack it.
        Bitboard b = (defended | weak) & (attacked_by[Us][KNIGHT] | attacked_by[Us][BISHOP]);
        while (b) score += ThreatByMinor[type_of(pos.piece_on(pop_lsb(b)))];

        b = weak & attacked_by[Us][ROOK];
        while (b) score += ThreatByRook[type_of(pos.piece_on(pop_lsb(b)))];

        if (weak & attacked_by[Us][KING]) score += ThreatByKing;

        // A weak target hangs when nothing defends it or, unless it is a pawn, when we attack it
        // twice.
        b = ~attacked_by[Them][ALL_PIECES] | (nonPawnEnemies & attacked_by2[Us]);
        score += Hanging * popcount(weak & b);

        score += WeakQueenProtection * popcount(weak & attacked_by[Them][QUEEN]);
    }

    // Contested squares restrict the enemy pieces that would like to use them.
    score += RestrictedPiece * popcount(attacked_by[Them][ALL_PIECES] & ~stronglyProtected &
                                        attacked_by[Us][ALL_PIECES]);

    const Bitboard safe = ~attacked_by[Them][ALL_PIECES] | attacked_by[Us][ALL_PIECES];

    // The pawn attacks form one set, so a piece hit by two pawns counts once.
    score += ThreatBySafePawn *
             popcount(pawn_attacks_bb<Us>(pos.pieces(Us, PAWN) & safe) & nonPawnEnemies);

    Bitboard pushes = shift<Up>(pos.pieces(Us, PAWN)) & ~pos.pieces();
    // A white pawn on e2 yields e3 and, if both squares are empty, e4. The filter comes
    // afterwards, so an enemy pawn guarding e3 does not rule out e4.
    pushes |= shift<Up>(pushes & RelativeRank3) & ~pos.pieces();
    pushes &= ~attacked_by[Them][PAWN] & safe;
    score += ThreatByPawnPush * popcount(pawn_attacks_bb<Us>(pushes) & nonPawnEnemies);

    // With exactly one enemy queen, a single square describes the target. The bonuses double when
    // we have no queen ourselves.
    if (pos.count<QUEEN>(Them) == 1) {
        const int queenImbalance = !pos.count<QUEEN>(Us);
        const Square q = pos.square<QUEEN>(Them);
        const Bitboard safeSq = mobility_area[Us] & ~pos.pieces(Us, PAWN) & ~stronglyProtected;

        // Knight attacks are symmetric: the squares a knight on q would reach are those from which
        // ours could hit the queen next move.
        const Bitboard knightSq = attacked_by[Us][KNIGHT] & attacks_bb<KNIGHT>(q);
        score += KnightOnQueen * popcount(knightSq & safeSq) * (1 + queenImbalance);

        const Bitboard sliderSq = (attacked_by[Us][BISHOP] & attacks_bb<BISHOP>(q, pos.pieces())) |
                                  (attacked_by[Us][ROOK] & attacks_bb<ROOK>(q, pos.pieces()));
        // The queen strikes back along the line a slider attacks her on, so the square needs a
        // second attacker of ours; a knight's square does not.
        score +=
            SliderOnQueen * popcount(sliderSq & safeSq & attacked_by2[Us]) * (1 + queenImbalance);
    }

    if constexpr (T) Trace::add(Trace::THREAT, Us, score);

    return score;
}

// Gives each passed pawn a bonus by rank and, from its fourth rank on, adds king distances and the
// freedom of its path. The attack maps of both sides must be complete.
template <Tracing T>
template <Color Us>
Score Evaluation<T>::passed() const {
    constexpr Color Them = ~Us;
    constexpr Direction Up = pawn_push(Us);
    constexpr Direction Down = -Up;

    auto king_proximity = [&](Color c, Square s) {
        // Beyond five squares a king is simply far away; more distance changes nothing.
        return std::min(distance(pos.square<KING>(c), s), 5);
    };

    Score score = SCORE_ZERO;
    Bitboard passers = pe->passed_pawns[Us];

    // A passer blocked by a pawn counts only if a neighbour can push past and lever.
    const Bitboard blockedPassers = passers & shift<Down>(pos.pieces(Them, PAWN));
    if (blockedPassers) {
        const Bitboard helpers = shift<Up>(pos.pieces(Us, PAWN)) & ~pos.pieces(Them) &
                                 (~attacked_by2[Them] | attacked_by[Us][ALL_PIECES]);
        // Unblocked passers all stay. A white passer on d5 facing a pawn on d6 stays only if c5 or
        // e5 is a helper square, from which a neighbour would attack the blocker.
        passers &= ~blockedPassers | shift<WEST>(helpers) | shift<EAST>(helpers);
    }

    while (passers) {
        const Square s = pop_lsb(passers);
        const int r = relative_rank(Us, s);
        Score bonus = PassedRank[r];

        if (r > RANK_3) {
            // Ranks count from 0, so w is 2, 7, 12 and 17 from the fourth to the seventh rank;
            // lower ranks would make it negative. With w = 12, their king five away and ours one
            // away from blockSq, the next step adds (23 - 2) * 12 = 252 to the endgame half.
            const int w = 5 * r - 13;
            const Square blockSq = s + Up;

            // Kings close to the square in front: theirs holds the pawn, ours escorts it.
            bonus += make_score(
                0, (king_proximity(Them, blockSq) * 19 / 4 - king_proximity(Us, blockSq) * 2) * w);
            // From the seventh rank the second square ahead would be off the board.
            if (r != RANK_7) bonus -= make_score(0, king_proximity(Us, blockSq + Up) * w);

            if (pos.empty(blockSq)) {
                const Bitboard squaresToQueen = forward_file_bb(Us, s);
                Bitboard unsafeSquares = passed_pawn_span(Us, s);
                const Bitboard behind = forward_file_bb(Them, s) & pos.pieces(ROOK, QUEEN);

                // An enemy major behind the pawn attacks every square of its path through it.
                if (!(pos.pieces(Them) & behind))
                    unsafeSquares &= attacked_by[Them][ALL_PIECES] | pos.pieces(Them);

                // The tests go from strict to loose and the first match wins: nothing unsafe in
                // the whole span, every unsafe square covered by our pawns, the path to promotion
                // clear, or just the next square clear.
                int k = !unsafeSquares                              ? 36
                        : !(unsafeSquares & ~attacked_by[Us][PAWN]) ? 30
                        : !(unsafeSquares & squaresToQueen)         ? 17
                        : !(unsafeSquares & blockSq)                ? 7
                                                                    : 0;

                // This support counts even when k is 0. With k = 17 + 5 and w = 12, both halves
                // gain 264.
                if ((pos.pieces(Us) & behind) || (attacked_by[Us][ALL_PIECES] & blockSq)) k += 5;

                bonus += make_score(k * w, k * w);
            }
        }

        score += bonus - PassedFile * edge_distance(file_of(s));
    }

    if constexpr (T) Trace::add(Trace::PASSED, Us, score);

    return score;
}

// Rewards room behind our own centre pawns, in the middlegame half only. It reads the enemy's
// attack maps, so it follows pieces().
template <Tracing T>
template <Color Us>
Score Evaluation<T>::space() const {
    // Space only pays while there is enough material to use it.
    if (pos.non_pawn_material() < SpaceThreshold) return SCORE_ZERO;

    constexpr Color Them = ~Us;
    constexpr Direction Down = -pawn_push(Us);
    constexpr Bitboard SpaceMask = Us == WHITE ? CenterFiles & (Rank2BB | Rank3BB | Rank4BB)
                                               : CenterFiles & (Rank7BB | Rank6BB | Rank5BB);

    const Bitboard safe = SpaceMask & ~pos.pieces(Us, PAWN) & ~attacked_by[Them][PAWN];

    const Bitboard ourPawns = pos.pieces(Us, PAWN);
    // A white pawn on e4 marks e3 and e2; its own square drops out through safe. Such squares
    // count a second time when no enemy piece attacks them.
    const Bitboard behind = ourPawns | shift<Down>(ourPawns) | shift<Down>(shift<Down>(ourPawns));

    const int bonus = popcount(safe) + popcount(behind & safe & ~attacked_by[Them][ALL_PIECES]);
    // The weight enters squared: 14 men and 6 blocked pawns give 17, and a bonus of 12 then
    // becomes 12 * 289 / 16 = 216.
    const int weight = popcount(pos.pieces(Us)) - 3 + std::min(pe->blocked_count, 9);
    const Score score = make_score(bonus * weight * weight / 16, 0);

    if constexpr (T) Trace::add(Trace::SPACE, Us, score);

    return score;
}

// Adjusts both halves for complexity, scales the endgame half and blends them by game phase, still
// from White's view. It also runs after a lazy exit, so it may read pos, me and pe but not the
// attack maps.
template <Tracing T>
Value Evaluation<T>::winnable(Score score) const {
    const Square wksq = pos.square<KING>(WHITE);
    const Square bksq = pos.square<KING>(BLACK);

    // The rank part is signed, the file part is not: kings on e4 and e6 give -2, on c5 and f6 give
    // 3 - 1 = 2.
    const int outflanking = distance<File>(wksq, bksq) + int(rank_of(wksq) - rank_of(bksq));

    const bool pawnsOnBothFlanks = (pos.pieces(PAWN) & QueenSide) && (pos.pieces(PAWN) & KingSide);

    const bool almostUnwinnable = outflanking < 0 && !pawnsOnBothFlanks;

    const bool infiltration = rank_of(wksq) > RANK_4 || rank_of(bksq) < RANK_5;

    // One passer, six pawns, outflanking 2, pawns on one wing, a king across the middle and no
    // pieces give 9 + 72 + 18 + 24 + 51 - 110 = 64.
    const int complexity = 9 * popcount(pe->passed_pawns[WHITE] | pe->passed_pawns[BLACK]) +
                           12 * pos.count<PAWN>() + 9 * outflanking + 21 * pawnsOnBothFlanks +
                           24 * infiltration + 51 * !pos.non_pawn_material() -
                           43 * almostUnwinnable - 110;

    int mg = mg_value(score);
    int eg = eg_value(score);

    // Simple positions pull both halves towards a draw, the middlegame one only a little.
    const int u = ((mg > 0) - (mg < 0)) * std::clamp(complexity + 50, -std::abs(mg), 0);
    // The change follows the sign of its half and cannot carry it past zero: with complexity -100,
    // an eg of 80 becomes 0, while with 64 it becomes 144. A zero half stays zero.
    const int v = ((eg > 0) - (eg < 0)) * std::max(complexity, -std::abs(eg));
    mg += u;
    eg += v;

    const Color strongSide = eg > VALUE_DRAW ? WHITE : BLACK;
    const Color weakSide = ~strongSide;
    int sf = me->scale_factor(pos, strongSide);

    // A special factor from the material entry is kept as it is. Otherwise the first matching case
    // decides; bare opposite bishops with one passer for the strong side start at 18 + 4 = 22.
    if (sf == SCALE_FACTOR_NORMAL) {
        if (pos.opposite_bishops()) {
            if (pos.non_pawn_material(WHITE) == BishopValueMg &&
                pos.non_pawn_material(BLACK) == BishopValueMg)
                sf = 18 + 4 * popcount(pe->passed_pawns[strongSide]);
            else
                sf = 22 + 3 * popcount(pos.pieces(strongSide));
        } else if (pos.non_pawn_material(WHITE) == RookValueMg &&
                   pos.non_pawn_material(BLACK) == RookValueMg &&
                   pos.count<PAWN>(strongSide) - pos.count<PAWN>(weakSide) <= 1 &&
                   bool(KingSide & pos.pieces(strongSide, PAWN)) !=
                       bool(QueenSide & pos.pieces(strongSide, PAWN)) &&
                   (attacks_bb<KING>(pos.square<KING>(weakSide)) & pos.pieces(weakSide, PAWN)))
            sf = 36;
        else if (pos.count<QUEEN>() == 1)
            sf = 37 + 3 * (pos.count<QUEEN>(WHITE) == 1
                               ? pos.count<BISHOP>(BLACK) + pos.count<KNIGHT>(BLACK)
                               : pos.count<BISHOP>(WHITE) + pos.count<KNIGHT>(WHITE));
        else
            sf = 36 + std::min(7 * pos.count<PAWN>(strongSide), 28) - 4 * !pawnsOnBothFlanks;

        // This applies to every case above. In the last branch it joins the same term, so three
        // strong-side pawns on one wing give 36 + 21 - 4 - 4 = 49.
        sf -= 4 * !pawnsOnBothFlanks;
    }

    // At PHASE_MIDGAME only mg counts, at 0 only the scaled eg. The products are formed before
    // dividing, because the fractions alone would truncate to zero.
    const int phase = me->game_phase;
    const int blended =
        (mg * phase + eg * sf * (PHASE_MIDGAME - phase) / SCALE_FACTOR_NORMAL) / PHASE_MIDGAME;

    if constexpr (T) {
        // The entry is measured against the incoming score, so its endgame part includes the
        // effect of scaling.
        Trace::add(Trace::WINNABLE, make_score(u, eg * sf / SCALE_FACTOR_NORMAL - eg_value(score)));
        Trace::add(Trace::TOTAL, make_score(mg, eg * sf / SCALE_FACTOR_NORMAL));
    }

    return Value(blended);
}

// A specialised evaluator's result is returned untouched, without contempt, rounding or tempo.
// Otherwise the sums stay in White's view until the last line.
template <Tracing T>
Value Evaluation<T>::value() {
    me = Material::probe(pos);

    // A specialised endgame evaluator knows better and speaks for the side to move.
    if (me->specialized_eval_exists()) return me->evaluate(pos);

    Score score = pos.psq_score() + me->imbalance + pos.eval_context()->contempt;

    pe = Pawns::probe(pos);
    score += pe->scores[WHITE] - pe->scores[BLACK];

    // Skipping this block leaves the attack maps unset, so nothing after it may read them.
    if (!lazy(score, LazyThreshold1)) {
        initialize<WHITE>();
        initialize<BLACK>();

        // One statement per term: the piece terms fill the attack maps the later ones read.
        score += pieces<WHITE, KNIGHT>();
        score -= pieces<BLACK, KNIGHT>();
        score += pieces<WHITE, BISHOP>();
        score -= pieces<BLACK, BISHOP>();
        score += pieces<WHITE, ROOK>();
        score -= pieces<BLACK, ROOK>();
        score += pieces<WHITE, QUEEN>();
        score -= pieces<BLACK, QUEEN>();

        score += mobility[WHITE] - mobility[BLACK];
        // From here on both colours can share a statement: these terms only read the maps, so the
        // order in which the two calls run does not matter.
        score += king<WHITE>() - king<BLACK>();
        score += passed<WHITE>() - passed<BLACK>();

        if (!lazy(score, LazyThreshold2)) {
            score += threats<WHITE>() - threats<BLACK>();
            score += space<WHITE>() - space<BLACK>();
        }
    }

    Value v = winnable(score);

    if constexpr (T) {
        Trace::add(Trace::MATERIAL, pos.psq_score());
        Trace::add(Trace::IMBALANCE, me->imbalance);
        Trace::add(PAWN, pe->scores[WHITE], pe->scores[BLACK]);
        Trace::add(Trace::MOBILITY, mobility[WHITE], mobility[BLACK]);
    }

    // Division truncates towards zero, so 47 becomes 32 and -47 becomes -32, the same for both
    // colours. Tempo is added after the sign is turned and always favours the side to move.
    v = (v / 16) * 16;

    return (pos.side_to_move() == WHITE ? v : -v) + Eval::Tempo;
}

} // namespace

Value classical_evaluate(const Position& pos) { return Evaluation<Trace::NO_TRACE>(pos).value(); }

// Returns the same value as the plain version; T only switches the reporting on.
Value classical_evaluate_traced(const Position& pos) {
    return Evaluation<Trace::TRACE>(pos).value();
}

} // namespace Halvane::Eval
