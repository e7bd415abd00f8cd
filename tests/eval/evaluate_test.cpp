/*
 * Tests the entry point of the evaluation, which picks the classical evaluator or the network,
 * damps the result by the fifty-move counter and keeps it within a bound. The helpers write out
 * the selection rule and the network formula on their own, and the tests compare Eval::evaluate
 * with them. Positions go through add, which also sets the node count that the choice depends on.
 * The tables, the loaded network and Eval::useNNUE are shared by the whole process, so a test that
 * changes the network has to load the typical one again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "classical_fixture.h"
#include "eval/classical.h"
#include "eval/evaluate.h"
#include "eval/nnue/network_file.h"
#include "eval/nnue/network_generator.h"
#include "eval/trace.h"

namespace Halvane {
namespace {

using Eval::NNUE::Generator::NetworkRecipe;
using Eval::NNUE::Generator::Style;
using Testing::PositionSet;

constexpr const char* StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Generates a network file in memory and loads it in place of the current network. A failed ASSERT
// leaves only this function, so the caller still runs on.
void load_network(Style style) {
    NetworkRecipe recipe;
    recipe.seed = 99;
    recipe.style = style;
    std::istringstream stream(Eval::NNUE::Generator::network_bytes(recipe));
    ASSERT_TRUE(Eval::NNUE::load_eval("entry-test", stream));
}

// The network path of the entry, written out from its definition.
int network_path(const Position& pos) {
    // The scale rises with the material of both sides and drops by 4 for each step of the counter.
    // Two knights and two pawns give (504 + 1562) / 32 + 641 = 705 at counter 0 and 505 at counter
    // 50.
    const int scale =
        (252 * pos.count<PAWN>() + pos.non_pawn_material()) / 32 - 4 * pos.rule50_count() + 641;
    int v = scale * Eval::NNUE::evaluate(pos) / 1024 + 28;
    return pos.is_chess960() ? v + Eval::fix_FRC(pos) : v;
}

// Multiplies first and truncates towards zero: -55 at counter 50 becomes -27. Above 100 the factor
// would be negative, so callers stay within 0 to 100.
int damped(int v, int r50) { return v * (100 - r50) / 100; }

// The bar rises with the counter, so an imbalance can stop being lopsided after enough quiet
// moves. With a single rook it is 682 + 1276 / 64 = 701 at counter 0 and twice that at counter 16.
bool lopsided(const Position& pos) {
    const int w = 16 + pos.rule50_count();
    return 16 * std::abs(eg_value(pos.psq_score())) > (682 + pos.non_pawn_material() / 64) * w;
}

class EvaluationEntry : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Testing::init_engine_tables();
        load_network(Style::Typical);
    }
    void SetUp() override { Eval::useNNUE = true; }
    void TearDown() override { Eval::useNNUE = false; }

    // Node counts whose bits 0, 1 and 3 are not all clear keep sampling out of the way.
    Position& add(const std::string& fen, uint64_t nodes = 1, bool chess960 = false) {
        // The count belongs to the owner, not to the position, so the latest add decides it.
        // Evaluate a position before adding one with another count.
        set.owner().nodes = nodes;
        return set.add(fen, chess960);
    }

    PositionSet set;
};

TEST_F(EvaluationEntry, SwitchedOffIsTheDampedClassicalValue) {
    Eval::useNNUE = false;
    for (const char* board : {"r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -",
                              "8/5k2/3p4/1p1Pp2p/pP2Pp1P/P4P1K/8/8 b - -"})
        for (int r50 : {0, 50, 100}) {
            const Position& pos = add(std::string(board) + " " + std::to_string(r50) + " 40");
            EXPECT_EQ(Eval::evaluate(pos), damped(Eval::classical_evaluate(pos), r50)) << pos.fen();
        }
}

TEST_F(EvaluationEntry, StartPositionUsesTheScaledNetwork) {
    const Position& pos = add(StartFen, 0);
    const int net = Eval::NNUE::evaluate(pos);
    ASSERT_NE(net, 0);
    // The scale for the full board: 16 pawns give 4032, the pieces 16604, and 20636 / 32 + 641 =
    // 1285. Node count 0 does not lead to the classical value here, because the position is
    // balanced.
    EXPECT_EQ(Eval::evaluate(pos), 1285 * net / 1024 + 28);
}

TEST_F(EvaluationEntry, ChoosesBetweenTheEvaluators) {
    enum Expected { Classical, Network };
    struct Case {
        const char* fen;
        uint64_t nodes;
        Expected expected;
        const char* why;
    };
    // Sampling looks at the count masked with 11: 0 and 4 leave nothing and are sampled, while 1,
    // 2 and 8 each leave a bit. The same two-pawn position is repeated so that the count alone
    // changes the outcome.
    const Case cases[] = {
        {"4k3/8/3n4/8/8/3N4/3P4/4K3 w - - 0 1", 1, Classical, "bare: little material, one pawn"},
        {"4k3/1p6/8/8/8/8/8/R3K3 w - - 0 1", 1, Classical, "bare: rook against one pawn"},
        {"4k3/8/3n4/8/8/3N4/2PP4/4K3 w - - 0 1", 1, Network, "two pawns are not bare"},
        {"4k3/8/3n4/8/8/3N4/2PP4/4K3 w - - 0 1", 0, Classical, "sampled node"},
        {"4k3/8/3n4/8/8/3N4/2PP4/4K3 w - - 0 1", 4, Classical, "sampled node (bit 2 is free)"},
        {"4k3/8/3n4/8/8/3N4/2PP4/4K3 w - - 0 1", 2, Network, "node not sampled"},
        {"4k3/8/3n4/8/8/3N4/2PP4/4K3 w - - 0 1", 8, Network, "node not sampled"},
        {"k7/8/8/P7/P7/8/4K3/2B5 w - - 0 1", 1, Network, "lopsided but classically drawn"},
    };

    for (const Case& c : cases) {
        const Position& pos = add(c.fen, c.nodes);
        const int classical = Eval::classical_evaluate(pos);
        const int net = network_path(pos);
        ASSERT_NE(classical, net) << c.why << ": the evaluators must differ to tell them apart";
        EXPECT_EQ(Eval::evaluate(pos), c.expected == Classical ? classical : net) << c.why;
    }
}

TEST_F(EvaluationEntry, LopsidedPositionWithClearClassicalValueStaysClassical) {
    // Rook against two pawns: not bare, lopsided, and far from the re-check threshold.
    const Position& pos = add("4k3/1pp5/8/8/8/8/8/R3K3 w - - 0 1", 0);
    ASSERT_TRUE(lopsided(pos));
    const int classical = Eval::classical_evaluate(pos);
    // At counter 0 both sides carry the weight 16, so this asks for a classical value of at least
    // 176 in size. Below that the entry would switch to the network.
    ASSERT_GE(16 * std::abs(classical), 176 * 16);
    EXPECT_EQ(Eval::evaluate(pos), classical);
}

TEST_F(EvaluationEntry, OppositeBishopsReCheckUsesTheNetworkOnSampledNodes) {
    const char* fen = "4k3/8/2b5/8/1P6/P1P5/1BP1K3/8 w - - 0 1";
    for (uint64_t nodes : {0, 1}) {
        const Position& pos = add(fen, nodes);
        ASSERT_TRUE(pos.opposite_bishops());
        ASSERT_TRUE(lopsided(pos));
        const int classical = Eval::classical_evaluate(pos);
        // Two bishops make this (682 + 1650 / 64) * 16 = 707 * 16. The classical value must lie
        // from 176 to 706 for the node count to decide.
        const int threshold = (682 + pos.non_pawn_material() / 64) * 16;
        ASSERT_GE(16 * std::abs(classical), 176 * 16) << classical;
        ASSERT_LT(16 * std::abs(classical), threshold) << classical;
        EXPECT_EQ(Eval::evaluate(pos), nodes == 0 ? network_path(pos) : classical) << nodes;
    }
}

// The counter acts twice on this path: it lowers the scale inside network_path and then damps the
// whole value. Damping alone would not match at 50.
TEST_F(EvaluationEntry, FiftyMoveCounterDampsTheNetworkValue) {
    for (int r50 : {0, 50, 100}) {
        const Position& pos =
            add("4k3/8/3n4/8/8/3N4/2PP4/4K3 w - - " + std::to_string(r50) + " 60", 1);
        ASSERT_FALSE(lopsided(pos));
        EXPECT_EQ(Eval::evaluate(pos), damped(network_path(pos), r50)) << r50;
    }
}

// A counter past a hundred (possible from a FEN) must not turn the damping into a sign flip.
TEST_F(EvaluationEntry, CountersPastAHundredGiveZero) {
    for (bool network : {false, true}) {
        Eval::useNNUE = network;
        for (int r50 : {101, 150}) {
            const Position& pos =
                add("4k3/8/3n4/8/8/3N4/2PP4/4K3 w - - " + std::to_string(r50) + " 90", 1);
            // Without a nonzero value before damping, the zero expected below would prove nothing
            // about the counter.
            ASSERT_NE(network ? network_path(pos) : Eval::classical_evaluate(pos), 0) << r50;
            EXPECT_EQ(Eval::evaluate(pos), 0) << r50 << (network ? " network" : " classical");
        }
    }
}

TEST_F(EvaluationEntry, NetworkValueCarriesNoContempt) {
    const Position& pos =
        add("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
    set.owner().contempt = SCORE_ZERO;
    const Value classicalWithout = Eval::classical_evaluate(pos);
    const Value without = Eval::evaluate(pos);
    set.owner().contempt = make_score(300, 150);
    // A control: contempt does reach the classical value, so the unchanged result of the entry
    // means that the network path leaves it out.
    ASSERT_NE(Eval::classical_evaluate(pos), classicalWithout);
    EXPECT_EQ(Eval::evaluate(pos), without);
    EXPECT_EQ(without, damped(network_path(pos), 4));
}

TEST_F(EvaluationEntry, ResultsNeverReachTheMateRange) {
    load_network(Style::Extreme);
    for (const Testing::FenCase& c : Testing::root_positions())
        for (uint64_t nodes : {0, 1}) {
            const Position& pos = add(c.fen, nodes, c.chess960);
            if (pos.checkers()) continue;
            EXPECT_LE(std::abs(Eval::evaluate(pos)), 31507) << c.fen;
        }

    // Any file is accepted, so the network value itself may be far beyond any score.
    for (int32_t bias : {1 << 30, -(1 << 30)}) {
        Eval::NNUE::network->biases[0] = bias;
        for (const char* fen : {StartFen, "4k3/8/3n4/8/8/3N4/2PP4/4K3 b - - 37 60"}) {
            const Position& pos = add(fen, 1);
            // The bound has to come after the damping. The second position has counter 37, and
            // limiting first would give 31507 * 63 / 100 = 19849.
            EXPECT_EQ(Eval::evaluate(pos), bias > 0 ? 31507 : -31507) << fen;
        }
    }
    // Later tests in the suite expect the typical network. The checks above are EXPECTs, so a
    // failure there still gets to this line.
    load_network(Style::Typical);
}

// A bishop in its own side's corner behind a friendly pawn costs 200 when the square in front of
// that pawn is occupied and 150 when it is empty. The sum is taken from the side to move, and the
// Chess960 flag is not needed for a direct call.
TEST_F(EvaluationEntry, CorneredBishopCorrection) {
    struct Case {
        const char* fen;
        int expected;
    };
    const Case cases[] = {
        {"2b1k3/1p6/1n6/8/8/1N6/1P6/B3K3 w - - 0 1", -200}, // b3 occupied
        {"2b1k3/1p6/1n6/8/8/8/1P6/B3K3 w - - 0 1", -150},   // b3 empty
        {"2b1k3/1p6/1n6/8/8/1N6/1P6/B3K3 b - - 0 1", 200},  // Black's view
        {"4k2b/6p1/8/8/8/8/6P1/4K2B w - - 0 1", 0},         // both sides shut in: cancels
        {"4k2b/6p1/6n1/8/8/8/6P1/4K2B w - - 0 1", 50},      // 150 against 200
        {"b3k3/1p6/8/8/8/8/1p6/B3K3 w - - 0 1", 150},       // a1 bishop, enemy pawn on b2
        {"4k3/8/8/8/8/8/1P6/1B2K3 w - - 0 1", 0},           // no bishop in a corner
        {"4k3/8/8/8/8/8/1P6/b3K3 w - - 0 1", 0},            // a black bishop on a1
    };
    for (const Case& c : cases) EXPECT_EQ(Eval::fix_FRC(add(c.fen)), c.expected) << c.fen;
}

TEST_F(EvaluationEntry, Chess960NetworkPathAddsTheCorrection) {
    for (const char* fen :
         {"2b1k3/1p6/1n6/8/8/1N6/1P6/B3K3 w - - 0 1", "2b1k3/1p6/1n6/8/8/1N6/1P6/B3K3 b - - 0 1"}) {
        const Position& standard = add(fen, 1, false);
        const Position& chess960 = add(fen, 1, true);
        ASSERT_FALSE(lopsided(standard));
        // The correction is added after scaling, and at counter 0 damping leaves it whole, so the
        // difference is exactly -200 for White to move and 200 for Black.
        EXPECT_EQ(Eval::evaluate(chess960) - Eval::evaluate(standard), Eval::fix_FRC(standard))
            << fen;
    }
}

std::string pawns_text(int v) {
    char text[32];
    // A pawn is 208 units here: 208 prints as 1.00 and -104 as -0.50.
    std::snprintf(text, sizeof(text), "%.2f", double(v) / 208.0);
    return text;
}

TEST_F(EvaluationEntry, TraceShowsTheNetworkAndTheFinalValue) {
    const Position& pos = add("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", 0);
    const int net = Eval::NNUE::evaluate(pos);
    const std::string text = Eval::trace(pos);
    // The evaluators answer for the side to move, which is Black, while the trace prints White's
    // view; hence the minus signs.
    EXPECT_NE(text.find("\nNNUE evaluation:      " + pawns_text(-net) + " (white side)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nFinal evaluation:     " + pawns_text(-(1285 * net / 1024 + 28)) +
                        " (white side)\n"),
              std::string::npos)
        << text;

    Eval::useNNUE = false;
    EXPECT_EQ(Eval::trace(pos).find("NNUE evaluation"), std::string::npos);
}

} // namespace
} // namespace Halvane
