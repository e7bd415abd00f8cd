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

// One condition per case, each on the side of its boundary that a slip would cross.
TEST(ClassicalTerms, ConditionBoundaries) {
    const TermCase cases[] = {
        // Passed pawns. b4, on its fourth rank, already counts kings and path: w = 2, so
        // (17, 40) + (0, 2 x (23 - 10)) - (0, 2 x 5) + 36 x (2, 2) - (11, 8).
        {"7k/8/8/8/1P4n1/8/8/6NK w - - 0 1", Trace::PASSED, WHITE, 78, 120},
        // c5 (w = 7, kings (0, 91) - (0, 35), file (22, 16)) with the path unsafe at:
        // d6 only, from the bishop, and c5 guards it itself: k = 30;
        {"5b1k/8/8/2P5/8/8/8/6NK w - - 0 1", Trace::PASSED, WHITE, 252, 321},
        // d6 and d8, from the knight, off the pawn's file; our e6 knight guards d8, but only
        // pawns count here: k = 17;
        {"7k/5n2/4N3/2P5/8/8/8/7K w - - 0 1", Trace::PASSED, WHITE, 161, 230},
        // c7 and d6, from the e8 knight, but not c6: k = 7;
        {"4n2k/8/8/2P5/8/8/8/6NK w - - 0 1", Trace::PASSED, WHITE, 91, 160},
        // c7, where an enemy knight stands though nothing attacks it: k = 7;
        {"7k/2n5/8/2P5/8/8/8/6NK w - - 0 1", Trace::PASSED, WHITE, 91, 160},
        // d6 and d8 again, with our b4 knight on c6: k = 17 + 5.
        {"7k/5n2/8/2P5/1N6/8/8/7K w - - 0 1", Trace::PASSED, WHITE, 196, 265},
        // d5, blocked by d6, stays a passer while a neighbour can push beside it, on either
        // side: (64, 71) + (0, 7 x (19 - 10)) - (0, 7 x 5) - (33, 24).
        {"7k/8/3p4/3P4/2P5/8/8/7K w - - 0 1", Trace::PASSED, WHITE, 31, 75},
        {"7k/8/3p4/3P4/4P3/8/8/7K w - - 0 1", Trace::PASSED, WHITE, 31, 75},
        // ... also when Black hits c5 twice, as long as we guard it.
        {"7k/1n6/3p4/3P4/N1P5/8/8/7K w - - 0 1", Trace::PASSED, WHITE, 31, 75},

        // Space. Sixteen blocked pawns count as nine: 8 safe squares plus 6 of them behind the
        // chain, weight 16 - 3 + 9: 14 x 22^2 / 16.
        {"rnbqkbnr/8/p1p1p1p1/PpPpPpPp/1P1P1P1P/8/8/RNBQKBNR w KQkq - 0 1", Trace::SPACE, WHITE,
         423, 0},
        // 6 safe squares; of d2, d3, e2 and e3 behind the pawns, the h6 bishop hits d2 and e3:
        // 8 x 17^2 / 16.
        {"rnbqk1nr/ppp2ppp/7b/3pp3/3PP3/8/PPP2PPP/RNBQKBNR w KQkq - 0 1", Trace::SPACE, WHITE, 144,
         0},

        // Threats. The king hits the loose e5 pawn: (24, 89) and hanging (69, 36); d4 and f4 are
        // contested but the pawn holds them.
        {"7k/8/8/4p3/4K3/8/8/N6n w - - 0 1", Trace::THREAT, WHITE, 93, 125},
        // d5, hit twice and held once, is weak: (5, 32) by the knight, (3, 44) by the rook, but
        // not hanging, being a pawn; 4 contested squares.
        {"r5k1/8/5n2/3p4/8/2N5/8/3R2K1 w - - 0 1", Trace::THREAT, WHITE, 36, 104},
        // The d5 knight, held only by its queen: (55, 41) and (14, 0); 6 contested squares.
        {"3q2k1/8/8/3n4/8/8/6B1/Q5K1 w - - 0 1", Trace::THREAT, WHITE, 111, 83},
        // e4 hits the knight from a square only Black attacks: no safe pawn threat; the knight
        // hangs (69, 36); 1 contested square.
        {"4r1k1/8/8/3n4/4P3/8/8/R5KN w - - 0 1", Trace::THREAT, WHITE, 76, 43},
        // d3-d4 would hit the knight, but d4 is the rook's: no push threat; 3 contested squares.
        {"3r2k1/8/8/2n5/8/3P4/8/4R1K1 w - - 0 1", Trace::THREAT, WHITE, 21, 21},
        // d2-d4 hits it in one go, past d3, which the knight holds: (48, 39); 2 contested.
        {"6k1/8/8/2n5/8/8/3P4/4R1K1 w - - 0 1", Trace::THREAT, WHITE, 62, 53},
        // d4-d5 would hit the e6 knight, but c6 guards d5: no push threat; 1 contested.
        {"3r2k1/8/2p1n3/8/3PP3/8/8/4R1K1 w - - 0 1", Trace::THREAT, WHITE, 7, 7},
        // Our own pawn on b6 leaves the knight only c7 to hit the queen from: (16, 11) x 2,
        // and c7 contested.
        {"qk6/8/1P6/3N4/8/6PP/4PPPP/6K1 w - - 0 1", Trace::THREAT, WHITE, 39, 29},
        // The bishop reaches a5 and h4 on the queen's diagonals, each only once: no slider
        // threat; 8 contested squares.
        {"3q2k1/8/8/8/8/8/8/1Q2B1K1 w - - 0 1", Trace::THREAT, WHITE, 56, 56},
        // After the pieces the score is 1115 from balance, one over 1102 + 825 / 64: threats
        // and space are skipped.
        {"3k4/8/8/8/Kp6/8/8/5b2 b - - 0 1", Trace::THREAT, BLACK, 0, 0},

        // Pieces. A wing outpost with only the enemy king on its half: (1, 10) x 3 pawns of
        // both colours on files a-d, minus 5 x (8, 9);
        {"2k5/3p4/8/1N6/P1P5/8/8/6K1 w - - 0 1", KNIGHT, WHITE, -37, -15},
        // attacking the c7 knight, it is an ordinary outpost: (57, 38) - 5 x (8, 9).
        {"6k1/2n5/8/1N6/P1P5/8/8/6K1 w - - 0 1", KNIGHT, WHITE, 17, -7},
        // The outpost it reaches holds our own bishop: only 4 x (8, 9).
        {"7k/8/8/3B4/4P3/2N5/8/n5K1 w - - 0 1", KNIGHT, WHITE, -32, -36},
        // a5, shielded by the a6 pawn, is an outpost it reaches: (31, 22) - 4 x (8, 9).
        {"6k1/8/P1N5/8/8/8/K7/8 w - - 0 1", KNIGHT, WHITE, -1, -14},
        // A black knight right behind a white pawn: outpost (57, 38), (18, 3), 3 x (8, 9).
        {"8/6k1/8/8/3n4/3PK3/4B3/8 w - - 0 1", KNIGHT, BLACK, 51, 14},
        // a3 and h4 on the bishop's colour, h4 blocked but off the centre files: (3, 9) x 2 x
        // (0 + 1); long diagonal (45, 0); 5 x (6, 9).
        {"6k1/8/8/7p/7P/P7/1B6/6K1 w - - 0 1", BISHOP, WHITE, 9, -63},
        // Guarded by b2, it pays nothing for b2 and h4: (45, 0) - 4 x (6, 9).
        {"6k1/8/8/7p/7P/2B5/1P6/6K1 w - - 0 1", BISHOP, WHITE, 21, -36},
        // From b1 it sees one central square only, e4: no long diagonal bonus.
        {"6k1/8/8/8/8/8/8/1B4K1 w - - 0 1", BISHOP, WHITE, -30, -45},
        // The rook's pawn is blocked by our own bishop: (10, 5).
        {"rn4k1/8/8/8/8/4B3/4P3/4R1K1 w - - 0 1", ROOK, WHITE, -10, -5},
        // Shut in with exactly 3 squares (h2, g1, f1) and no castling: trapped twice over.
        {"1k1r4/ppp5/8/8/8/7P/5PP1/4K2R w - - 0 1", ROOK, WHITE, -110, -26},
        // With 4 (h2, h3, g1, f1; h5 blocks h4) it is free, and pays for the blocked pawn.
        {"1k1r4/ppp5/8/7p/7P/8/5PP1/4K2R w - - 0 1", ROOK, WHITE, -10, -5},
        // Two pieces between the queen and the rook: no pin.
        {"q2rk3/8/8/3N4/3N4/8/8/3QK3 w - - 0 1", QUEEN, WHITE, 0, 0},

        // Mobility. The d3 pawn is still on its third rank, so its square does not count:
        // a2 and c2 only.
        {"8/8/4k3/8/8/3P4/8/1B4K1 w - - 0 1", Trace::MOBILITY, WHITE, 14, -8},
        // The white king on h6 stands between the h8 rook and the black king: a blocker, so
        // the g6 rook counts 13 squares, not 14.
        {"7R/8/6rK/8/8/8/7k/8 w - - 0 1", Trace::MOBILITY, BLACK, 58, 170},

        // King danger, each case turning on one input of it. g3, guarded by two pawns, leaves
        // the ring: the h5 knight is no attacker;
        {"q5k1/8/8/7n/8/8/5P1P/1Q4K1 w - - 0 1", KING, WHITE, -180, -51},
        // without them, a king on g1 has the ring of g2, g3 included;
        {"q5k1/8/8/7n/8/8/8/1Q4K1 w - - 0 1", KING, WHITE, -1193, -304},
        // g3, held by king and pawn, is defended twice, so not weak;
        {"q5k1/8/8/7n/8/8/5PK1/1Q6 w - - 0 1", KING, WHITE, -1861, -173},
        // squares held only by our queen are still weak;
        {"1K6/8/5Q2/r7/8/8/4k1p1/8 w - - 0 1", KING, WHITE, -575, -250},
        // a bishop "check" from the square of the black king is no safe check;
        {"8/1b6/k7/8/8/8/4K3/8 w - - 0 1", KING, WHITE, -92, -182},
        // no queen checks from squares our queen covers;
        {"1K6/2q5/8/2k5/8/8/8/1Q6 w - - 0 1", KING, WHITE, -1262, -308},
        // no queen checks where a rook check is counted;
        {"8/5k2/1Q6/3n4/6b1/8/1R6/1K1n4 w - - 0 1", KING, BLACK, -1437, -324},
        // no bishop checks where a queen check is counted;
        {"7k/1Q5p/8/8/6p1/6K1/q7/6b1 w - - 0 1", KING, WHITE, -2068, -260},
        // one of two knight checks is safe: the single-check weight;
        {"8/5k2/3n3K/8/8/8/8/8 w - - 0 1", KING, WHITE, -516, -252},
        // two unsafe bishop checks, 148 each;
        {"8/8/8/8/1k6/8/2K1b3/8 b - - 0 1", KING, WHITE, -304, -216},
        // the pinned b3 rook is a blocker, 98;
        {"3k4/8/8/8/8/rR5K/8/8 w - - 0 1", KING, WHITE, -258, -212},
        // the d1 knight guards next to the king, -100;
        {"5b2/8/8/8/8/2k5/8/2KN4 b - - 0 1", KING, WHITE, -432, -240},
        // 1114^2 / 4096 = 302.
        {"8/8/1k6/8/8/3n4/8/3K4 b - - 0 1", KING, WHITE, -426, -251},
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
        {"1n6/6pp/8/5k2/8/3K4/5PPP/1N6 w - - 0 1",
         "outflanking exactly 0 (two files, two ranks back): not almost unwinnable", -50, 49},
        {"4k3/5ppp/8/8/8/8/4PPPP/4K3 w - - 0 1",
         "pawns only: 84 - 63 outflanking + 51 without pieces - 43 almost unwinnable", -81, 56},
        {"4k3/5ppp/8/3K4/8/8/4PPPP/8 w - - 0 1", "the white king on the fifth rank: infiltration",
         -12, 56},
        {"4k3/5ppp/8/8/3K4/8/4PPPP/8 w - - 0 1", "on the fourth rank it is not", -45, 56},
        {"r5k1/6p1/8/8/8/8/5PPP/R5K1 w - - 0 1",
         "rook endgame two pawns up: the general 36 + 21 - 4 - 4", -168, 49},
        {"r1k5/5ppp/8/8/8/4P3/5PPP/3R2K1 w - - 0 1",
         "rook endgame, the defending king away from its pawns: 36 + 28 - 4 - 4", -96, 56},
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
