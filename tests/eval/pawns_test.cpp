#include <gtest/gtest.h>
#include <memory>

#include "board/bitboard.h"
#include "eval/evalcore_support.h"
#include "eval/pawns.h"

namespace Halvane {
namespace {

using TestSupport::halves;
using TestSupport::TestPosition;

using Halves = std::pair<int, int>;

struct PawnScoreCase {
    const char* fen;
    Halves white, black;
    const char* why;
};

TEST(Pawns, ScoresOfSmallStructures) {
    const PawnScoreCase cases[] = {
        {"4k3/8/8/8/3P4/8/8/4K3 w - - 0 1", {-16, -39}, {0, 0}, "isolated unopposed"},
        {"4k3/8/3p4/8/3P4/8/8/4K3 w - - 0 1", {-3, -15}, {-3, -15}, "isolated, opposed"},
        {"4k3/8/8/8/3PP3/8/8/4K3 w - - 0 1", {66, 16}, {0, 0}, "phalanx, (33, 8) each"},
        {"4k3/8/4p3/4P3/8/8/8/4K3 w - - 0 1", {-20, -21}, {-3, -15}, "blocked on the fifth"},
        {"4k3/4p3/4P3/8/8/8/8/4K3 w - - 0 1", {-12, -13}, {-3, -15}, "blocked on the sixth"},
        // d4 supports e5: 23 x 2 + 22 = 68 (eg 68 x 2 / 4 = 34); d4 itself has a neighbour
        // and nothing wrong with it.
        {"4k3/8/8/4P3/3P4/8/8/4K3 w - - 0 1", {68, 34}, {0, 0}, "supported pawn"},
        // Both isolated (16, 39); the front pawn also doubled (13, 51) and, with no pawn
        // fixed, doubled early (20, 7).
        {"4k3/8/8/4P3/4P3/8/8/4K3 w - - 0 1", {-65, -136}, {0, 0}, "doubled, nothing fixed"},
        // d3 is backward (c5 guards d4, e4 is ahead of it): (22, 46); e4 is supported by d3:
        // 11 x 2 + 22 = 44 (eg 11).
        {"4k3/8/8/2p5/4P3/3P4/8/4K3 w - - 0 1", {22, -35}, {-16, -39}, "backward pawn"},
        // a3 is backward on the rook file: (9, 22) without the unopposed extra; b4, supported
        // and opposed: 11 + 22 = 33 (eg 8).
        {"4k3/8/8/1p6/1P6/P7/8/4K3 w - - 0 1", {24, -14}, {-3, -15}, "backward rook pawn"},
        // d4 isolated (16, 39) with two levers (4, 58); c5 and e5 isolated.
        {"4k3/8/8/2p1p3/3P4/8/8/4K3 w - - 0 1", {-20, -97}, {-32, -78}, "weak lever"},
        // e4 is isolated behind nothing but doubled and opposed with no enemy pawn beside:
        // counted as doubled (13, 51), then doubled (13, 51) and early (20, 7); e3 (3, 15).
        {"4k3/8/4p3/8/4P3/4P3/8/4K3 w - - 0 1", {-49, -124}, {-3, -15}, "doubled, opposed"},
        // The same shape, but with d5 beside it: e4 is isolated (3, 15), as opposed, and
        // doubled (13, 51); e3 isolated and opposed. d5, supported by e6: 11 x 2 + 22 = 44.
        {"4k3/8/4p3/3p4/4P3/4P3/8/4K3 w - - 0 1", {-19, -81}, {44, 11}, "opposed, enemy beside"},
        // a3 is fixed by b5's attack on a4, so the doubled e-pawns get no early penalty: e5
        // (16, 39) + (13, 51), e4 (16, 39), a3 (16, 39).
        {"4k3/8/8/1p2P3/4P3/P7/8/4K3 w - - 0 1", {-61, -168}, {-16, -39}, "doubled, one fixed"},
        // Phalanxes further up: 48 x 3 = 144 (eg 108) and 87 x 3 = 261 (eg 261) per pawn.
        {"4k3/8/3PP3/8/8/8/8/4K3 w - - 0 1", {288, 216}, {0, 0}, "phalanx on the sixth"},
        {"8/3PP3/8/8/8/8/8/k3K3 w - - 0 1", {522, 522}, {0, 0}, "phalanx on the seventh"},
        // Eight opposed phalanx pawns on their second rank: 5 x 2 = 10, eg 10 x -1 / 4 = -2.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         {80, -16},
         {80, -16},
         "start position"},
    };
    for (const PawnScoreCase& c : cases) {
        TestPosition pos(c.fen);
        Pawns::Entry* e = Pawns::probe(*pos);
        EXPECT_EQ(halves(e->scores[WHITE]), c.white) << c.why << ": " << c.fen;
        EXPECT_EQ(halves(e->scores[BLACK]), c.black) << c.why << ": " << c.fen;
    }
}

TEST(Pawns, NoPawnsAtAll) {
    TestPosition pos("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    Pawns::Entry* e = Pawns::probe(*pos);
    for (Color c : {WHITE, BLACK}) {
        EXPECT_EQ(e->scores[c], SCORE_ZERO);
        EXPECT_EQ(e->passed_pawns[c], 0u);
        EXPECT_EQ(e->pawn_attacks[c], 0u);
        EXPECT_EQ(e->pawn_attacks_span[c], 0u);
    }
    EXPECT_EQ(e->blocked_count, 0);

    // Far from any pawn: six squares' worth of endgame penalty on top of the shelter.
    Score white = e->king_safety<WHITE>(*pos) - e->evaluate_shelter<WHITE>(*pos, SQ_E1);
    Score black = e->king_safety<BLACK>(*pos) - e->evaluate_shelter<BLACK>(*pos, SQ_E8);
    EXPECT_EQ(halves(white), Halves(0, -96));
    EXPECT_EQ(halves(black), Halves(0, -96));
}

struct ShelterCase {
    const char* fen;
    Halves whitePawns, blackPawns, whiteShelter, blackShelter;
    int blocked;
};

// Worked by hand from the shelter and storm tables, on the files around each king.
TEST(Pawns, KingShelterAndStorm) {
    const ShelterCase cases[] = {
        // Both may castle: g1/g8 shelter best (5 + 89 + 39 + 36 + 21, 5 - 10), one square from
        // the nearest pawn.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         {80, -16},
         {80, -16},
         {190, -21},
         {190, -21},
         0},
        {"6k1/5ppp/8/8/8/8/5PPP/6K1 w - - 0 1", {30, -6}, {30, -6}, {190, -21}, {190, -21}, 0},
        // g3 against g4: a blocked storm for each side, (-8, 16) and (-6, 6); f2 and h2
        // backward, g3 supported twice, g4 blocked on Black's fifth rank.
        {"6k1/5p1p/8/8/6p1/6P1/5P1P/6K1 w - - 0 1",
         {33, -44},
         {-17, -6},
         {192, -37},
         {127, -27},
         2},
        // Kings on b1 and b8 with open and half-open files beside them.
        {"1k6/p7/8/1p6/8/P7/2P5/1K6 w - - 0 1", {-19, -54}, {0, 0}, {58, -8}, {-41, -12}, 0},
    };
    for (const ShelterCase& c : cases) {
        TestPosition pos(c.fen);
        Pawns::Entry* e = Pawns::probe(*pos);
        EXPECT_EQ(halves(e->scores[WHITE]), c.whitePawns) << c.fen;
        EXPECT_EQ(halves(e->scores[BLACK]), c.blackPawns) << c.fen;
        EXPECT_EQ(halves(e->king_safety<WHITE>(*pos)), c.whiteShelter) << c.fen;
        EXPECT_EQ(halves(e->king_safety<BLACK>(*pos)), c.blackShelter) << c.fen;
        EXPECT_EQ(e->blocked_count, c.blocked) << c.fen;
        EXPECT_EQ(e->passed_pawns[WHITE] | e->passed_pawns[BLACK], 0u) << c.fen;
    }
}

// Reference values worked out independently from the shelter and storm tables; between them
// the positions use every reachable entry of those tables and of the king-file penalty.
TEST(Pawns, KingShelterCoversEveryTableEntry) {
    const std::pair<const char*, std::pair<Halves, Halves>> cases[] = {
        {"8/k7/8/pp6/2p5/P7/2K5/8 w - - 0 1", {{-141, -24}, {-17, -37}}},
        {"k7/1p6/p1p5/8/p1P5/pP6/Kp6/8 w - - 0 1", {{159, -8}, {115, -12}}},
        {"8/3k4/3P4/4pp2/2p5/8/2PpP3/3K4 w - - 0 1", {{-8, -21}, {-214, -37}}},
        {"8/kPP5/8/P1p5/1p6/1Kp5/1Pp5/8 w - - 0 1", {{-344, -21}, {-158, -24}}},
        {"4k3/8/6pP/6pp/2Pp1p2/3P1PpK/7P/8 w - - 0 1", {{-133, -37}, {-26, -35}}},
        {"8/5pPk/4pPpp/8/7P/3P2PP/5K2/8 w - - 0 1", {{53, -23}, {131, -99}}},
        {"8/1p1p3P/4p3/8/p6k/2pP2p1/2K4p/8 w - - 0 1", {{-239, -8}, {-90, -21}}},
        {"7k/1P5p/7p/3Pp1P1/4p1p1/3p4/3K3P/8 w - - 0 1", {{-163, -53}, {-16, -21}}},
        {"8/6P1/7p/6pP/6Pk/7P/4p1Kp/8 w - - 0 1", {{359, -31}, {-71, -21}}},
    };
    for (const auto& [fen, expected] : cases) {
        TestPosition pos(fen);
        Pawns::Entry* e = Pawns::probe(*pos);
        EXPECT_EQ(halves(e->king_safety<WHITE>(*pos)), expected.first) << fen;
        EXPECT_EQ(halves(e->king_safety<BLACK>(*pos)), expected.second) << fen;
    }
}

struct PassedCase {
    const char* fen;
    Bitboard white, black;
    const char* why;
};

TEST(Pawns, PassedPawnsAndCandidates) {
    TestSupport::init_evalcore(); // the expected sets below need the square tables
    const PassedCase cases[] = {
        {"4k3/8/8/3P4/8/8/8/4K3 w - - 0 1", square_bb(SQ_D5), 0, "no stoppers"},
        {"4k3/3p4/8/4P3/8/8/8/4K3 w - - 0 1", 0, 0, "each stops the other's push"},
        {"4k3/3p4/8/4PP2/8/8/8/4K3 w - - 0 1", SQ_E5 | SQ_F5, 0,
         "the phalanx outnumbers the stopper"},
        {"4k3/8/8/4P3/4P3/8/8/4K3 w - - 0 1", square_bb(SQ_E5), 0, "only the front pawn"},
        {"4k3/8/4p3/4P3/3P4/8/8/4K3 w - - 0 1", square_bb(SQ_E5), 0,
         "blocked, but its supporter can advance"},
        {"4k3/8/2p1p3/4P3/3P4/8/8/4K3 w - - 0 1", 0, 0,
         "blocked, and the supporter's advance is guarded twice"},
        {"4k3/8/4p3/8/4P3/8/8/4K3 w - - 0 1", 0, 0, "opposed pawns"},
        {"4k3/8/8/4p3/4P3/3P4/8/4K3 w - - 0 1", 0, 0, "blocked and supported, but too far back"},
        {"4k3/8/8/2p5/1P6/8/8/4K3 w - - 0 1", square_bb(SQ_B4), square_bb(SQ_C5),
         "levers: either may pass by capturing"},
        {"4k3/8/8/2p1p3/3P4/8/8/4K3 w - - 0 1", square_bb(SQ_D4), SQ_C5 | SQ_E5,
         "every stopper is a lever"},
    };
    for (const PassedCase& c : cases) {
        TestPosition pos(c.fen);
        Pawns::Entry* e = Pawns::probe(*pos);
        EXPECT_EQ(e->passed_pawns[WHITE], c.white) << c.why;
        EXPECT_EQ(e->passed_pawns[BLACK], c.black) << c.why;
    }
}

TEST(Pawns, AttackSpansSkipBackwardAndBlockedPawns) {
    // d3 is backward (e4 is ahead of it, c5 guards d4): it cannot extend the span.
    TestPosition pos("4k3/8/8/2p5/4P3/3P4/8/4K3 w - - 0 1");
    Pawns::Entry* e = Pawns::probe(*pos);
    Bitboard attacks = SQ_C4 | SQ_E4 | SQ_D5 | SQ_F5;
    EXPECT_EQ(e->pawn_attacks[WHITE], attacks);
    EXPECT_EQ(e->pawn_attacks_span[WHITE], attacks | pawn_attack_span(WHITE, SQ_E4));

    // A blocked pawn adds nothing either.
    TestPosition blocked("4k3/8/4p3/4P3/8/8/8/4K3 w - - 0 1");
    e = Pawns::probe(*blocked);
    EXPECT_EQ(e->pawn_attacks_span[WHITE], SQ_D6 | SQ_F6);
    EXPECT_EQ(e->pawn_attacks_span[BLACK], SQ_D5 | SQ_F5);

    // Blocked even with a supporter behind it: e5 adds nothing; d4, backward (e6 guards d5),
    // neither.
    TestPosition supported("4k3/8/4p3/4P3/3P4/8/8/4K3 w - - 0 1");
    e = Pawns::probe(*supported);
    EXPECT_EQ(e->pawn_attacks_span[WHITE], SQ_C5 | SQ_E5 | SQ_D6 | SQ_F6);

    // A neighbour level with it keeps e4 from being backward, though f6 guards e5.
    TestPosition phalanx("4k3/8/5p2/8/3PP3/8/8/4K3 w - - 0 1");
    e = Pawns::probe(*phalanx);
    EXPECT_EQ(e->pawn_attacks_span[WHITE],
              pawn_attack_span(WHITE, SQ_D4) | pawn_attack_span(WHITE, SQ_E4));
}

TEST(Pawns, BlockedCount) {
    // e4 and e5 block each other; c6 and e6 attack d5 twice, which fixes d4.
    EXPECT_EQ(Pawns::probe(*TestPosition("4k3/8/8/4p3/4P3/8/8/4K3 w - - 0 1"))->blocked_count, 2);
    EXPECT_EQ(Pawns::probe(*TestPosition("4k3/8/2p1p3/8/3P4/8/8/4K3 w - - 0 1"))->blocked_count, 1);
    EXPECT_EQ(Pawns::probe(*TestPosition("4k3/8/2p5/8/3P4/8/8/4K3 w - - 0 1"))->blocked_count, 0);
}

TEST(Pawns, ProbeHitsReuseTheEntryAndTablesArePerThread) {
    const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    // Private tables: this test tampers with an entry.
    auto mineOwner = std::make_unique<Eval::Context>(),
         otherOwner = std::make_unique<Eval::Context>();
    Eval::Context &mine = *mineOwner, &other = *otherOwner;
    TestPosition a(fen, mine);
    Pawns::Entry* e = Pawns::probe(*a);
    e->blocked_count = 12345; // a hit must not recompute
    EXPECT_EQ(Pawns::probe(*TestPosition(fen, mine)), e);
    EXPECT_EQ(e->blocked_count, 12345);

    TestPosition b(fen, other);
    Pawns::Entry* fresh = Pawns::probe(*b);
    EXPECT_NE(fresh, e);
    EXPECT_EQ(fresh->blocked_count, 2) << "computed afresh: e4 and e5 block each other";
}

TEST(Pawns, KingSafetyIsCachedUntilKingOrRightsChange) {
    const char* fen = "r3k2r/ppp2ppp/8/8/8/8/PPP2PPP/R3K2R w KQkq - 0 1";
    auto mineOwner =
        std::make_unique<Eval::Context>(); // private tables: this test tampers with the cache
    Eval::Context& mine = *mineOwner;
    TestPosition pos(fen, mine);
    Pawns::Entry* e = Pawns::probe(*pos);

    Score first = e->king_safety<WHITE>(*pos);
    const Score sentinel = make_score(777, -777);
    e->king_safety_scores[WHITE] = sentinel;
    EXPECT_EQ(e->king_safety<WHITE>(*pos), sentinel) << "nothing changed: cached";

    // Same pawns, so the same entry; one right fewer: recomputed.
    TestPosition lessRights("r3k2r/ppp2ppp/8/8/8/8/PPP2PPP/R3K2R w Kkq - 0 1", mine);
    ASSERT_EQ(Pawns::probe(*lessRights), e);
    EXPECT_NE(e->king_safety<WHITE>(*lessRights), sentinel);

    e->king_safety_scores[WHITE] = sentinel;
    TestPosition kingMoved("r3k2r/ppp2ppp/8/8/8/8/PPP2PPP/R2K3R w kq - 0 1", mine);
    ASSERT_EQ(Pawns::probe(*kingMoved), e);
    EXPECT_NE(e->king_safety<WHITE>(*kingMoved), sentinel);

    // Back to the start: the full computation agrees with the first answer.
    EXPECT_EQ(e->do_king_safety<WHITE>(*pos), first);
}

// The king may still castle: the best shelter among e1, g1 and c1 by middlegame value counts,
// whatever the endgame halves say.
TEST(Pawns, CastlingShelterChosenByMiddlegameHalf) {
    int seen = 0, mgOnly = 0;
    auto mineOwner = std::make_unique<Eval::Context>(); // calling do_king_safety directly leaves
                                                        // the cache for the caller to fill
    Eval::Context& mine = *mineOwner;
    for (const std::string& fen : TestSupport::sample_fens(600, 7)) {
        TestPosition pos(fen, mine);
        if (!pos->can_castle(WHITE_CASTLING)) continue;
        Pawns::Entry* e = Pawns::probe(*pos);
        Square ksq = pos->square<KING>(WHITE);

        Score best = e->evaluate_shelter<WHITE>(*pos, ksq);
        for (auto [right, to] : {std::pair{WHITE_OO, SQ_G1}, std::pair{WHITE_OOO, SQ_C1}})
            if (pos->can_castle(right)) {
                Score alt = e->evaluate_shelter<WHITE>(*pos, to);
                if (mg_value(alt) > mg_value(best)) {
                    mgOnly += eg_value(alt) < eg_value(best);
                    best = alt;
                }
            }
        Score safety = e->do_king_safety<WHITE>(*pos);
        EXPECT_EQ(mg_value(safety), mg_value(best)) << fen;
        // The rest is the pawn-distance term, a multiple of 16 in the endgame.
        EXPECT_EQ((eg_value(best) - eg_value(safety)) % 16, 0) << fen;
        ++seen;
    }
    EXPECT_GT(seen, 50);
    EXPECT_GT(mgOnly, 0) << "no sample exercised a better middlegame but worse endgame shelter";
}

TEST(Pawns, CastlingShelterReplacesOnlyWhenStrictlyBetter) {
    // e1 and g1 shelter alike in the middlegame: the king's own square is kept. The nearest
    // pawn, g2, is two squares away.
    TestPosition pos("4k3/8/8/8/3P4/8/6P1/4K2R w K - 0 1");
    Pawns::Entry* e = Pawns::probe(*pos);
    ASSERT_EQ(halves(e->evaluate_shelter<WHITE>(*pos, SQ_E1)), Halves(-62, 9));
    ASSERT_EQ(halves(e->evaluate_shelter<WHITE>(*pos, SQ_G1)), Halves(-62, 4));
    EXPECT_EQ(halves(e->do_king_safety<WHITE>(*pos)), Halves(-62, 9 - 32));
}

TEST(Pawns, ColourFlipSwapsEverySide) {
    for (const std::string& fen : TestSupport::sample_fens(400, 11)) {
        TestPosition pos(fen);
        TestPosition flipped(TestSupport::flipped_fen(fen));
        Pawns::Entry a = *Pawns::probe(*pos);
        Pawns::Entry* b = Pawns::probe(*flipped);

        for (Color c : {WHITE, BLACK}) {
            EXPECT_EQ(a.scores[c], b->scores[~c]) << fen;
            EXPECT_EQ(TestSupport::flip_ranks(a.passed_pawns[c]), b->passed_pawns[~c]) << fen;
            EXPECT_EQ(TestSupport::flip_ranks(a.pawn_attacks[c]), b->pawn_attacks[~c]) << fen;
            EXPECT_EQ(TestSupport::flip_ranks(a.pawn_attacks_span[c]), b->pawn_attacks_span[~c])
                << fen;
        }
        EXPECT_EQ(a.blocked_count, b->blocked_count) << fen;

        Pawns::Entry* e = Pawns::probe(*pos);
        Score white = e->king_safety<WHITE>(*pos), black = e->king_safety<BLACK>(*pos);
        b = Pawns::probe(*flipped);
        EXPECT_EQ(white, b->king_safety<BLACK>(*flipped)) << fen;
        EXPECT_EQ(black, b->king_safety<WHITE>(*flipped)) << fen;
    }
}

} // namespace
} // namespace Halvane
