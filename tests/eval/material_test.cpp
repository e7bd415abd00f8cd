/*
 * Checks what the material table stores for a balance of pieces: game phase, imbalance, a special
 * evaluation function, and a scaling function and fixed factor for each colour. Most tests build a
 * position from a FEN or from a code such as KRPKR, probe the table and compare the entry with
 * expected values or with the shared endgame objects. Codes are tried with White and then Black as
 * the strong side, so an error in one colour shows. Entries live in tables belonging to the
 * position's owner, which the last tests rely on.
 */
#include <memory>
#include <typeinfo>

#include <gtest/gtest.h>

#include "eval/endgame.h"
#include "eval/evalcore_support.h"
#include "eval/material.h"

namespace Halvane {
namespace {

using TestSupport::halves;
using TestSupport::TestPosition;

using Halves = std::pair<int, int>;

// Returns a copy, since the entry stays in the shared table, where a later probe may overwrite it.
// The function pointers in the copy point to objects outside the table, so they outlast the local
// position.
Material::Entry probe(const std::string& fen) {
    TestPosition pos(fen);
    return *Material::probe(*pos);
}

TEST(Material, StartPosition) {
    Material::Entry e = probe("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(e.game_phase, 128);
    EXPECT_EQ(e.imbalance, SCORE_ZERO);
    EXPECT_FALSE(e.specialized_eval_exists());
    EXPECT_EQ(e.scaling_function[WHITE], nullptr);
    EXPECT_EQ(e.scaling_function[BLACK], nullptr);
    EXPECT_EQ(e.factor[WHITE], 64);
    EXPECT_EQ(e.factor[BLACK], 64);
}

// The phase grows with the non-pawn material of both sides together and is truncated to a whole
// number from 0 to 128. The figures beside the cases are those totals: rook and bishop on each
// side make 2 * (1276 + 825) = 4202.
TEST(Material, GamePhase) {
    struct {
        const char* fen;
        int phase;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", 0},            // below the endgame limit
        {"rb2k3/8/8/8/8/8/8/RB2K3 w - - 0 1", 3},         // 4202
        {"qrb1k3/8/8/8/8/8/8/QRB1K3 w - - 0 1", 60},      // 9278
        {"rnbqkbnr/8/8/8/8/8/8/RNBQKBNR w - - 0 1", 128}, // clamped
        {"1nbqkbn1/8/8/8/8/8/8/1NBQKBN1 w - - 0 1", 85},  // 11500
    };
    for (auto& c : cases) EXPECT_EQ(probe(c.fen).game_phase, c.phase) << c.fen;
}

// Each side's sum depends on the enemy's pieces too: the knight counts -49 alone but -3 against
// the bishop pair. The difference is divided by 16 towards zero, so -62 / 16 gives -3 and not -4,
// which keeps the values of both colours exact opposites.
TEST(Material, ImbalanceWorkedValues) {
    // Knight alone: (-49, -62) / 16.
    EXPECT_EQ(halves(probe("4k3/8/8/8/8/8/8/4KN2 w - - 0 1").imbalance), Halves(-3, -3));
    // Bishop pair against a knight: ((1539, 1485) - (-3, -44)) / 16.
    EXPECT_EQ(halves(probe("4kn2/8/8/8/8/8/8/2B1KB2 w - - 0 1").imbalance), Halves(96, 95));
    // A queen against two rooks: ((543, 419) - (-984, -976)) / 16.
    EXPECT_EQ(halves(probe("3rkr2/8/8/8/8/8/8/3QK3 w - - 0 1").imbalance), Halves(95, 87));
    // The bishop pair and two pawns against a rook and a pawn:
    // ((2359, 2303) - (-167, -97)) / 16, truncated.
    EXPECT_EQ(halves(probe("4kr2/4p3/8/8/8/8/3PP3/2B1KB2 w - - 0 1").imbalance), Halves(157, 150));
    // And seen from the other colour.
    EXPECT_EQ(halves(probe("2b1kb2/8/8/8/8/8/8/4KN2 w - - 0 1").imbalance), Halves(-96, -95));
}

// Uneven middlegame material, chosen so that changing any coefficient of the two tables by one
// changes at least one of these results.
TEST(Material, ImbalanceOnMixedMaterial) {
    const std::pair<const char*, Halves> cases[] = {
        {"rnbqkb2/pppppppp/8/8/8/8/PPPP4/R1BQK2R w - - 0 1", {-521, -431}},
        {"r1b1k3/ppppp3/8/8/8/8/PPPPPP2/1NBQKB2 w - - 0 1", {416, 369}},
        {"rnbqkbn1/ppppp3/8/8/8/8/PPPPPPPP/R2QK2R w - - 0 1", {-520, -419}},
        {"rnb1kb1r/pp6/8/8/8/8/PPPPPPPP/RN1QK1N1 w - - 0 1", {230, 196}},
        {"rn1qk1nr/ppppp3/8/8/8/8/PPPPPPPP/1NB1KBN1 w - - 0 1", {397, 315}},
        {"1nb1kb2/pppppppp/8/8/8/8/PP6/R1BQK3 w - - 0 1", {-424, -351}},
    };
    // The expected pairs are exact results, so a deliberate change of a coefficient means working
    // them out again.
    for (const auto& [fen, expected] : cases)
        EXPECT_EQ(halves(probe(fen).imbalance), expected) << fen;
}

TEST(Material, LoneKingGetsTheMatingEvaluation) {
    for (Color c : {WHITE, BLACK})
        for (const char* code : {"KRK", "KQK", "KBBK", "KNNNK", "KRRPPK", "KQNPK"}) {
            std::mt19937 rng(1);
            Material::Entry e = probe(TestSupport::random_fen(code, c, rng));
            // Compares addresses: the entry must point to the shared object of the strong colour,
            // not just to one of the same kind. Pawns beside the pieces do not prevent this
            // choice.
            EXPECT_EQ(e.evaluation_function, &EvaluateKXK[c]) << code;
            EXPECT_EQ(e.imbalance, SCORE_ZERO);
        }
}

// The enemy king is bare here as well, but one bishop is too little for the mating evaluation.
// Both sides therefore end with factor 0 and no function.
TEST(Material, BareMinorPieceCannotWin) {
    for (Color c : {WHITE, BLACK}) {
        std::mt19937 rng(2);
        Material::Entry e = probe(TestSupport::random_fen("KBK", c, rng));
        EXPECT_FALSE(e.specialized_eval_exists());
        EXPECT_EQ(e.scaling_function[WHITE], nullptr);
        EXPECT_EQ(e.scaling_function[BLACK], nullptr);
        EXPECT_EQ(e.factor[WHITE], 0);
        EXPECT_EQ(e.factor[BLACK], 0);
    }
}

// A side with a pawn keeps 64. A side without one is scaled down when its lead in pieces is small
// or negative: 2538 - 2431 = 107 gives 14, while 888 is over the limit. The codes avoid registered
// endgames such as KRKB, which get a function of their own.
TEST(Material, FixedFactorsWithoutPawns) {
    struct {
        const char* code;
        int strong, weak; // factor of the strong side, of the weak side
    } cases[] = {
        {"KRKBP", 4, 64},  // a rook against a minor piece, the weak side keeps its pawn
        {"KRKNN", 14, 14}, // a rook against two knights: neither side is better off
        {"KNKP", 0, 64},   // a knight cannot win
        {"KQKRR", 14, 14}, // 2538 vs 2552
        {"KRRKQ", 14, 14},
        {"KQKBB", 64, 14},  // 2538 - 1650 = 888: too much to scale the queen down
        {"KQKBBN", 14, 14}, // 2538 against 2431
    };
    for (Color c : {WHITE, BLACK})
        for (auto& t : cases) {
            std::mt19937 rng(3);
            Material::Entry e = probe(TestSupport::random_fen(t.code, c, rng));
            EXPECT_EQ(e.factor[c], t.strong) << t.code;
            EXPECT_EQ(e.factor[~c], t.weak) << t.code;
        }
}

TEST(Material, RegistrySelectsByMaterialForBothColours) {
    struct {
        const char* code;
        bool value;
    } cases[] = {{"KPK", true},    {"KNNK", true},    {"KBNK", true},    {"KRKP", true},
                 {"KRKB", true},   {"KRKN", true},    {"KQKP", true},    {"KQKR", true},
                 {"KNNKP", true},  {"KRPKR", false},  {"KRPKB", false},  {"KBPKB", false},
                 {"KBPKN", false}, {"KBPPKB", false}, {"KRPPKRP", false}};
    for (Color c : {WHITE, BLACK})
        for (auto& t : cases) {
            std::mt19937 rng(4);
            // The position is kept instead of going through the probe helper, because its material
            // key is needed for the registry lookup below.
            TestPosition pos(TestSupport::random_fen(t.code, c, rng));
            Material::Entry e = *Material::probe(*pos);
            if (t.value) {
                // ASSERT, because the next line follows the pointer. A failure ends the whole
                // test, including the remaining codes.
                ASSERT_NE(e.evaluation_function, nullptr) << t.code;
                EXPECT_EQ(e.evaluation_function->strongSide, c) << t.code;
                EXPECT_EQ(e.evaluation_function, Endgames::probe<Value>(pos->material_key()));
            } else {
                EXPECT_FALSE(e.specialized_eval_exists()) << t.code;
                ASSERT_NE(e.scaling_function[c], nullptr) << t.code;
                EXPECT_EQ(e.scaling_function[c]->strongSide, c);
                // A registered scaling function serves the strong side only; the other colour gets
                // none.
                EXPECT_EQ(e.scaling_function[~c], nullptr) << t.code;
                EXPECT_EQ(e.scaling_function[c], Endgames::probe<ScaleFactor>(pos->material_key()));
            }
            EXPECT_EQ(e.imbalance, SCORE_ZERO) << t.code;
        }
}

TEST(Material, GenericScalingFunctions) {
    for (Color c : {WHITE, BLACK}) {
        std::mt19937 rng(5);
        auto entry = [&](const char* code) { return probe(TestSupport::random_fen(code, c, rng)); };

        // A bishop with pawns is still too little for the mating evaluation, so even against a
        // bare king the entry carries a scaling function.
        Material::Entry e = entry("KBPPK");
        EXPECT_EQ(e.scaling_function[c], &ScaleKBPsK[c]);
        EXPECT_EQ(e.scaling_function[~c], nullptr);
        EXPECT_EQ(e.factor[~c], 0) << "a bare king cannot win";

        // Both sides may have one.
        e = entry("KBPPKBP");
        EXPECT_EQ(e.scaling_function[c], &ScaleKBPsK[c]);
        EXPECT_EQ(e.scaling_function[~c], &ScaleKBPsK[~c]);

        e = entry("KQKRPP");
        EXPECT_EQ(e.scaling_function[c], &ScaleKQKRPs[c]);
        EXPECT_EQ(e.scaling_function[~c], nullptr);
        EXPECT_EQ(entry("KQPKRP").scaling_function[c], nullptr) << "not with a pawn of our own";
        EXPECT_EQ(entry("KQKRRP").scaling_function[c], nullptr) << "only against a single rook";
        EXPECT_EQ(entry("KQKRB").scaling_function[c], nullptr) << "only against rook and pawns";

        e = entry("KPPK");
        EXPECT_EQ(e.scaling_function[c], &ScaleKPsK[c]);
        EXPECT_EQ(e.scaling_function[~c], nullptr);

        // With one pawn each, either side may turn out to be the stronger, so both colours get the
        // function. One more pawn, as in KPPKP below, and neither does.
        e = entry("KPKP");
        EXPECT_EQ(e.scaling_function[c], &ScaleKPKP[c]);
        EXPECT_EQ(e.scaling_function[~c], &ScaleKPKP[~c]);

        e = entry("KPPKP");
        EXPECT_EQ(e.scaling_function[WHITE], nullptr);
        EXPECT_EQ(e.scaling_function[BLACK], nullptr);
    }
}

TEST(Material, ScaleFactorFallsBackToTheFixedFactor) {
    // Same-coloured bishops, defending king off the pawn's file: the function declines.
    TestPosition pos("8/8/5k2/3P4/8/8/1b6/2B1K3 w - - 0 1");
    Material::Entry* e = Material::probe(*pos);
    ASSERT_NE(e->scaling_function[WHITE], nullptr);
    // The function is called directly first, to show that it really declines. The next check then
    // proves that scale_factor replaces that answer with the stored factor of 64.
    EXPECT_EQ((*e->scaling_function[WHITE])(*pos), SCALE_FACTOR_NONE);
    EXPECT_EQ(e->scale_factor(*pos, WHITE), SCALE_FACTOR_NORMAL);
    // A registered endgame keeps the normal factors: its function knows better.
    EXPECT_EQ(e->scale_factor(*pos, BLACK), SCALE_FACTOR_NORMAL);

    // Opposite-coloured bishops: the function answers.
    TestPosition opposite("8/8/5k2/3P4/8/8/2b5/2B1K3 w - - 0 1");
    EXPECT_EQ(Material::probe(*opposite)->scale_factor(*opposite, WHITE), SCALE_FACTOR_DRAW);
}

TEST(Material, ProbeHitsReuseTheEntry) {
    const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    // Private tables: this test tampers with an entry.
    auto mineOwner = std::make_unique<Eval::Context>(),
         otherOwner = std::make_unique<Eval::Context>();
    Eval::Context &mine = *mineOwner, &other = *otherOwner;
    TestPosition pos(fen, mine);
    Material::Entry* e = Material::probe(*pos);
    // All pieces are on the board, so a fresh computation would give 128. The 99 therefore
    // survives only if the second probe returns the stored entry untouched.
    e->game_phase = 99; // a hit must not recompute
    EXPECT_EQ(Material::probe(*TestPosition(fen, mine)), e);
    EXPECT_EQ(e->game_phase, 99);

    TestPosition elsewhere(fen, other);
    // Another owner means another table: the same material gets its own entry there, computed
    // afresh and free of the planted 99.
    EXPECT_NE(Material::probe(*elsewhere), e);
    EXPECT_EQ(Material::probe(*elsewhere)->game_phase, 128);
}

TEST(Material, ColourFlipSwapsSides) {
    std::vector<std::string> fens = TestSupport::sample_fens(400, 13);
    std::mt19937 rng(6);
    // These codes make sure that scaling functions and reduced factors occur, whatever material
    // the random games happen to leave.
    for (const char* code : {"KRPPKRP", "KQKRPP", "KBPKBP", "KPPKP", "KRKNN", "KRKBP", "KQRKQ"})
        fens.push_back(TestSupport::random_fen(code, WHITE, rng));

    for (const std::string& fen : fens) {
        Material::Entry a = probe(fen);
        Material::Entry b = probe(TestSupport::flipped_fen(fen));
        EXPECT_EQ(halves(a.imbalance), halves(SCORE_ZERO - b.imbalance)) << fen;
        EXPECT_EQ(a.game_phase, b.game_phase) << fen;
        for (Color c : {WHITE, BLACK}) {
            EXPECT_EQ(a.factor[c], b.factor[~c]) << fen;
            EXPECT_EQ(bool(a.scaling_function[c]), bool(b.scaling_function[~c])) << fen;
            // The EXPECT above does not stop the test, so both pointers are checked again before
            // they are followed.
            if (a.scaling_function[c] && b.scaling_function[~c]) {
                // Each colour has its own object, so the addresses differ by design and only the
                // dynamic types can be compared.
                EXPECT_EQ(typeid(*a.scaling_function[c]), typeid(*b.scaling_function[~c]));
            }
        }
        EXPECT_EQ(bool(a.evaluation_function), bool(b.evaluation_function)) << fen;
    }
}

} // namespace
} // namespace Halvane
