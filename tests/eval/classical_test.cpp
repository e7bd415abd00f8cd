#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "board/position.h"
#include "classical_fixture.h"
#include "eval/classical.h"
#include "eval/material.h"
#include "eval/trace.h"

namespace Halvane {
namespace {

using Eval::classical_evaluate;
using Eval::classical_evaluate_traced;
using Testing::PositionSet;
namespace Trace = Eval::Trace;

constexpr int Tempo = 28;

struct TermCase {
    const char* fen;
    int term;
    Color side;
    int mg, eg;
};

Value trace_of(const Position& pos) {
    Trace::clear();
    return classical_evaluate_traced(pos);
}

Score term(int t, Color c) { return Trace::scores[t][c]; }

::testing::AssertionResult same_score(Score actual, int mg, int eg) {
    if (mg_value(actual) == mg && eg_value(actual) == eg) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << mg_value(actual) << ", " << eg_value(actual)
                                         << ") instead of (" << mg << ", " << eg << ")";
}

int sign(int x) { return (x > 0) - (x < 0); }

// The evaluation of a position and of its colour flip agree from the side to move's view, and
// every traced term moves to the other side (single-valued terms change sign).
TEST(ClassicalSymmetry, FlippedPositionsEvaluateAlike) {
    const auto corpus = Testing::position_corpus();
    ASSERT_GT(corpus.size(), 1000u);

    const int perSideTerms[] = {PAWN, KNIGHT,          BISHOP,        ROOK,          QUEEN,
                                KING, Trace::MOBILITY, Trace::THREAT, Trace::PASSED, Trace::SPACE};
    const int whiteOnlyTerms[] = {Trace::MATERIAL, Trace::IMBALANCE, Trace::WINNABLE, Trace::TOTAL};

    PositionSet set;
    for (const auto& c : corpus) {
        const Position& pos = set.add(c.fen, c.chess960);
        const Position& flipped = set.add_flipped(pos);
        SCOPED_TRACE(c.fen);

        const Value v = classical_evaluate(pos);
        ASSERT_EQ(v, classical_evaluate(flipped));

        Score original[Trace::TERM_NB][COLOR_NB];
        ASSERT_EQ(trace_of(pos), v) << "traced and plain evaluations differ";
        std::copy(&Trace::scores[0][0], &Trace::scores[0][0] + Trace::TERM_NB * COLOR_NB,
                  &original[0][0]);
        trace_of(flipped);

        for (int t : perSideTerms) {
            EXPECT_EQ(original[t][WHITE], term(t, BLACK)) << "term " << t;
            EXPECT_EQ(original[t][BLACK], term(t, WHITE)) << "term " << t;
        }
        for (int t : whiteOnlyTerms) EXPECT_EQ(original[t][WHITE], -term(t, WHITE)) << "term " << t;
    }
}

// Values are multiples of 16 before the tempo; specialised endgames speak for themselves.
TEST(ClassicalValue, RoundedToSixteenPlusTempoUnlessSpecialised) {
    int specialised = 0;
    PositionSet set;
    for (const auto& c : Testing::position_corpus()) {
        const Position& pos = set.add(c.fen, c.chess960);
        const Value v = classical_evaluate(pos);
        Material::Entry* me = Material::probe(pos);
        if (me->specialized_eval_exists()) {
            EXPECT_EQ(v, me->evaluate(pos)) << c.fen;
            ++specialised;
        } else
            EXPECT_EQ((v - Tempo) % 16, 0) << c.fen << " gives " << v;
    }
    EXPECT_GT(specialised, 0);
}

TEST(ClassicalValue, RegisteredEvaluatorGetsNoTempoNorRounding) {
    PositionSet set;
    // Rook against king: material plus edge and closeness bonuses plus the known win.
    const Position& pos = set.add("8/8/4k3/8/3K4/8/3R4/8 w - - 0 1");
    EXPECT_EQ(classical_evaluate(pos), 11421);
    const Position& blackToMove = set.add("8/8/4k3/8/3K4/8/3R4/8 b - - 0 1");
    EXPECT_EQ(classical_evaluate(blackToMove), Material::probe(blackToMove)->evaluate(blackToMove));
}

// With a full board the phase is 128 and only the middlegame half counts; with bare rooks the
// phase is 0 and only the scaled endgame half counts.
TEST(ClassicalValue, PhaseBlendAtTheExtremes) {
    PositionSet set;
    const Position& full =
        set.add("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10");
    Value v = trace_of(full);
    EXPECT_EQ(v, mg_value(term(Trace::TOTAL, WHITE)) / 16 * 16 + Tempo);

    const Position& rooks = set.add("8/pp2r1k1/2p1p3/3pP2p/1P1P1P1P/P5KR/8/8 w - - 0 1");
    v = trace_of(rooks);
    EXPECT_EQ(v, eg_value(term(Trace::TOTAL, WHITE)) / 16 * 16 + Tempo);

    const Position& blackToMove = set.add("8/pp2r1k1/2p1p3/3pP2p/1P1P1P1P/P5KR/8/8 b - - 0 1");
    v = trace_of(blackToMove);
    EXPECT_EQ(v, -(eg_value(term(Trace::TOTAL, WHITE)) / 16 * 16) + Tempo);
}

TEST(ClassicalValue, OwnerContemptEntersTheScore) {
    PositionSet set;
    const Position& pos = set.add("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(classical_evaluate(pos), Tempo);

    set.owner().contempt = make_score(100, 50);
    // The endgame half gains the start position's complexity of 40; the phase is 128.
    EXPECT_EQ(trace_of(pos), 96 + Tempo);
    EXPECT_TRUE(same_score(term(Trace::TOTAL, WHITE), 100, 90));
}

// Hand-computed terms, each in a position built to isolate it.
TEST(ClassicalTerms, WorkedNumbers) {
    const TermCase cases[] = {
        // Knight on d5 held by e4, out of reach of any enemy pawn: (57, 38) for the outpost,
        // minus (8, 9) per square to its king on g1 (distance 4).
        {"6k1/8/8/3N4/4P3/8/8/6K1 w - - 0 1", KNIGHT, WHITE, 25, 2},
        // Lone knight on a wing outpost, no enemy piece on its half: (1, 10) per pawn on the
        // half (a4, c4), minus 5 squares to its king.
        {"6k1/8/8/1N6/P1P5/8/8/6K1 w - - 0 1", KNIGHT, WHITE, -38, -25},
        // Rook shut in on h1 with its king on e1: (55, 13), doubled without castling rights.
        {"1k1r4/ppp5/8/8/8/8/5PPP/4K2R w K - 0 1", ROOK, WHITE, -55, -13},
        {"1k1r4/ppp5/8/8/8/8/5PPP/4K2R w - - 0 1", ROOK, WHITE, -110, -26},
        // The standard trapped case: rook h1, king g1, no rights, own pawn on the file.
        {"1k1r4/ppp5/8/8/8/8/6PP/6KR w - - 0 1", ROOK, WHITE, -110, -26},
        // A rook on its own king's file is not counted as shut in.
        {"1k1r4/ppp5/8/8/8/6P1/5PRP/6K1 w - - 0 1", ROOK, WHITE, 0, 0},
        // A rook on the file of the enemy king ring, blocked by its own pawn: (16, 0); the
        // black rook on an open file: (47, 26).
        {"r3k3/8/8/8/8/8/4P3/4R1K1 w - - 0 1", ROOK, WHITE, 16, 0},
        {"r3k3/8/8/8/8/8/4P3/4R1K1 w - - 0 1", ROOK, BLACK, 47, 26},
        // A bishop eyeing the king ring through its own knight: x-ray (24, 0), long diagonal
        // (45, 0), five squares from its king.
        {"r5k1/8/8/8/3N4/8/1B6/6K1 w - - 0 1", BISHOP, WHITE, 39, -45},
        // A pinned rook moves only along the pin: 6 squares; the pinning rook has 11.
        {"4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", Trace::MOBILITY, WHITE, 20, 102},
        {"4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", Trace::MOBILITY, BLACK, 45, 160},
        // A single piece between the queen and an enemy rook on its file.
        {"q2rk3/8/8/8/3N4/8/8/3QK3 w - - 0 1", QUEEN, WHITE, -56, -15},
        {"q2rk3/8/8/8/3N4/8/8/3QK3 w - - 0 1", QUEEN, BLACK, 0, 0},
        // Free passers far from both kings: b6 (w = 12) and b7 (w = 17, no look two ahead).
        {"7k/8/1P6/8/6n1/8/8/6NK w - - 0 1", Trace::PASSED, WHITE, 591, 694},
        {"7k/1P6/8/8/6n1/8/8/6NK w - - 0 1", Trace::PASSED, WHITE, 879, 1087},
        // The same b6 passer with an enemy rook behind it: its whole path counts as unsafe.
        {"7k/8/1P6/8/6n1/8/8/1r4NK w - - 0 1", Trace::PASSED, WHITE, 159, 262},
        // Start position: 8 safe squares, weight 16 - 3.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", Trace::SPACE, WHITE, 84, 0},
        // A closed centre: 4 blocked pawns raise the weight to 17 for both sides.
        {"rnbqkbnr/ppp2ppp/4p3/3pP3/3P4/8/PPP2PPP/RNBQKBNR w KQkq - 0 3", Trace::SPACE, WHITE, 180,
         0},
        {"rnbqkbnr/ppp2ppp/4p3/3pP3/3P4/8/PPP2PPP/RNBQKBNR w KQkq - 0 3", Trace::SPACE, BLACK, 108,
         0},
        // Queen and knight against a king behind its pawns: a safe double queen check, two
        // attackers with weight 91, 4 attacks next to the king, 11 flank attacks, 12 flank
        // defences and a shelter of (113, -12) give a king danger of 1912.
        {"k7/p7/8/8/6nq/8/5PPP/Q5K1 w - - 0 1", KING, WHITE, -867, -131},
        {"k7/p7/8/8/6nq/8/5PPP/Q5K1 w - - 0 1", Trace::MOBILITY, WHITE, 74, 147},
        {"k7/p7/8/8/6nq/8/5PPP/Q5K1 w - - 0 1", Trace::MOBILITY, BLACK, 80, 114},
        // A loose rook hit by a knight: minor threat, hanging, and two contested squares;
        // Black has only the two contested squares.
        {"7k/p7/8/3r4/8/2N5/7P/K7 w - - 0 1", Trace::THREAT, WHITE, 172, 169},
        {"7k/p7/8/3r4/8/2N5/7P/K7 w - - 0 1", Trace::THREAT, BLACK, 14, 14},
        // Too little material for space to count.
        {"r3k3/pppppppp/8/8/8/8/PPPPPPPP/R3K3 w - - 0 1", Trace::SPACE, WHITE, 0, 0},
        {"r3k3/pppppppp/8/8/8/8/PPPPPPPP/R3K3 w - - 0 1", Trace::SPACE, BLACK, 0, 0},
        // The king danger threshold, from both sides. King d2 against a bishop on f2: attacker
        // 1 x 52, 2 weak ring squares x 183, 2 unsafe bishop checks x 148, 2 attacks next to the
        // king x 69, 5 flank attacks (75 / 8 = 9), mobility 69, no queen -873, shelter -51
        // (+38), 8 flank defences (-32) and 37: exactly 100, so no quadratic penalty. Shelter
        // (-51, -87), bare flank (17, 95), flank attacks 5 x (8, 0).
        {"8/8/6k1/8/8/8/3K1b2/8 b - - 0 1", KING, WHITE, -108, -182},
        // King f2 against a bishop on d3 and a pawn on d4: 2 attackers x 52, 3 weak ring squares
        // x 183, 2 attacks next to the king x 69, 6 flank attacks (108 / 8 = 13), mobility 83,
        // no queen -873, shelter -115 (+86), 9 flank defences (-36) and 37: 101, just over, so
        // (101^2 / 4096, 101 / 16) = (2, 6) on top of the shelter (-115, -23) and 6 x (8, 0).
        {"8/k7/8/7p/3p3P/3b4/5K2/8 b - - 0 1", KING, WHITE, -165, -29},
        // Doubled rooks see through each other: a1 reaches a2-a8 and b1-f1 (12 squares, where
        // it would have 6 if a2 stopped it), a2 reaches a1, a3-a8 and b2-e2 (11).
        {"1r4k1/3r1ppp/8/8/8/8/R4PPP/R5K1 w - - 0 1", Trace::MOBILITY, WHITE, 102, 325},
        // The knight on d5 can reach b6 and c7, both safe squares from which it would attack
        // the lone queen on a8: 2 x (16, 11), doubled as White has no queen. Also c7, hit by
        // the knight and the black king, is a contested square: (7, 7).
        {"qk6/8/8/3N4/8/6PP/4PPPP/6K1 w - - 0 1", Trace::THREAT, WHITE, 71, 51},
    };

    for (const auto& c : cases) {
        PositionSet set;
        trace_of(set.add(c.fen));
        EXPECT_TRUE(same_score(term(c.term, c.side), c.mg, c.eg)) << c.fen << ", term " << c.term;
    }
}

TEST(ClassicalTerms, CorneredBishopCostsOnlyInChess960) {
    const char* fen = "bnrkqbrn/pppppppp/8/8/8/1N6/PPPPPPPP/B1RKQBRN w - - 0 1";
    PositionSet set;
    trace_of(set.add(fen, false));
    const Score standardWhite = term(BISHOP, WHITE), standardBlack = term(BISHOP, BLACK);
    trace_of(set.add(fen, true));
    // White's a1 bishop is behind b2 with b3 occupied; Black's a8 bishop behind b7, b6 empty.
    EXPECT_TRUE(same_score(term(BISHOP, WHITE) - standardWhite, -200, -200));
    EXPECT_TRUE(same_score(term(BISHOP, BLACK) - standardBlack, -150, -150));
}

bool is_zero_row(int t) { return term(t, WHITE) == SCORE_ZERO && term(t, BLACK) == SCORE_ZERO; }

int lazy_margin(Score s) { return std::abs(mg_value(s) + eg_value(s)) / 2; }

TEST(ClassicalLazyExits, FirstExitSkipsEveryAttackTerm) {
    PositionSet set;
    const Position& pos = set.add("3qk3/8/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1");
    trace_of(pos);
    const Score early = term(Trace::MATERIAL, WHITE) + term(Trace::IMBALANCE, WHITE) +
                        term(PAWN, WHITE) - term(PAWN, BLACK);
    ASSERT_GT(lazy_margin(early), 1565 + pos.non_pawn_material() / 64);

    for (int t : {int(KNIGHT), int(BISHOP), int(ROOK), int(QUEEN), int(KING), int(Trace::MOBILITY),
                  int(Trace::THREAT), int(Trace::PASSED), int(Trace::SPACE)})
        EXPECT_TRUE(is_zero_row(t)) << "term " << t;
    EXPECT_FALSE(is_zero_row(PAWN));
    EXPECT_NE(term(Trace::TOTAL, WHITE), SCORE_ZERO);
}

TEST(ClassicalLazyExits, SecondExitSkipsThreatsAndSpace) {
    PositionSet set;
    // A rook and a pawn down: close enough to build the attack maps, too far for the rest.
    const Position& pos = set.add("1nbqkbnr/1ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQk - 0 1");
    trace_of(pos);
    const int npmBonus = pos.non_pawn_material() / 64;
    const Score early = term(Trace::MATERIAL, WHITE) + term(Trace::IMBALANCE, WHITE) +
                        term(PAWN, WHITE) - term(PAWN, BLACK);
    Score middle = early + term(Trace::MOBILITY, WHITE) - term(Trace::MOBILITY, BLACK);
    for (int t : {int(KNIGHT), int(BISHOP), int(ROOK), int(QUEEN), int(KING), int(Trace::PASSED)})
        middle += term(t, WHITE) - term(t, BLACK);
    ASSERT_LE(lazy_margin(early), 1565 + npmBonus);
    ASSERT_GT(lazy_margin(middle), 1102 + npmBonus);

    EXPECT_FALSE(is_zero_row(KNIGHT));
    EXPECT_FALSE(is_zero_row(Trace::MOBILITY));
    // White's space would be (84, 0) here, as in the start position.
    EXPECT_TRUE(is_zero_row(Trace::SPACE));
    EXPECT_TRUE(is_zero_row(Trace::THREAT));
}

struct WinnableCase {
    const char* fen;
    const char* what;
    int complexity;
    int scaleFactor;
};

// The trace keeps the incoming score (total minus the winnable correction), so the expected
// correction and scaling follow from the hand-computed complexity and scale factor.
TEST(ClassicalWinnable, ComplexityAndScaleFactor) {
    const WinnableCase cases[] = {
        {"2b1k3/p7/8/8/8/8/3BPP2/4K3 w - - 0 1",
         "lone opposite bishops: 18 + 4 per passer; the bishop scaler declines", -89, 26},
        {"2b1k3/8/8/8/8/8/3BPP2/4K3 w - - 0 1",
         "the same on one wing, where the two-pawn scaler declines too: 18 + 8 - 4", -174, 22},
        {"2r1k3/p6p/2b5/8/8/8/PP1B1P2/4K2R w - - 0 1",
         "opposite bishops with rooks: 22 + 3 per piece", -74, 40},
        {"r5k1/5ppp/8/8/8/4P3/5PPP/3R2K1 w - - 0 1",
         "rook endgame, pawns on one wing, defending king by its pawns: 36 - 4", -132, 32},
        {"r3kb2/pp4pp/8/8/8/8/PP4PP/3QK3 w - - 0 1",
         "single queen: 37 + 3 per minor of the other side", -56, 40},
        {"1n2k3/5ppp/8/8/8/8/4PPPP/1N2K3 w - - 0 1", "general case on one wing: 36 + 28 - 4 - 4",
         -132, 56},
        {"r3k3/8/8/8/8/8/8/1N2K2R w - - 0 1", "fixed factor of a pawnless side", -216, 14},
    };

    for (const auto& c : cases) {
        PositionSet set;
        trace_of(set.add(c.fen));
        SCOPED_TRACE(c.what);
        const Score winnable = term(Trace::WINNABLE, WHITE);
        const Score total = term(Trace::TOTAL, WHITE);
        const int mg = mg_value(total) - mg_value(winnable);
        const int eg = eg_value(total) - eg_value(winnable);

        const int u = sign(mg) * std::clamp(c.complexity + 50, -std::abs(mg), 0);
        const int egAdjusted = eg + sign(eg) * std::max(c.complexity, -std::abs(eg));
        ASSERT_GT(egAdjusted, 0) << "White must be the stronger side here";
        EXPECT_EQ(mg_value(winnable), u);
        EXPECT_EQ(eg_value(total), egAdjusted * c.scaleFactor / 64);
    }
}

} // namespace
} // namespace Halvane
