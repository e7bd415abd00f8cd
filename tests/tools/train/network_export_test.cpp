#include "tools/train/network_export.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "board/position.h"
#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/network_generator.h"
#include "support/board_tables.h"
#include "support/scratch_dir.h"

namespace Halvane::Training {
namespace {

const char* const Fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
    "8/2k5/3p4/p2P1p2/P2P1P2/8/3K4/8 w - - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 b - - 0 1",
    "4k3/8/8/3q4/8/8/3Q4/4K3 w - - 0 1",
};

// A network in the shape training leaves, with every weight already on the file's grid, so
// that only the engine's rounding of activations separates it from the float model.
FloatNetwork network_on_the_grid(uint64_t seed) {
    FloatNetwork net;
    std::mt19937_64 rng(seed);
    auto fill = [&](std::vector<float>& v, float lo, float hi, float scale) {
        std::uniform_real_distribution<float> d(lo, hi);
        for (float& x : v) x = std::round(d(rng) * scale) / scale;
    };
    fill(net.ftWeights, -0.15f, 0.15f, 127);
    // The factor rows are zero so that the sum of the two stays on the grid.
    std::fill(net.ftWeights.begin() + size_t(InputDimensions) * HalfDimensions, net.ftWeights.end(),
              0.0f);
    fill(net.ftBiases, 0.2f, 0.6f, 127);
    fill(net.w1, -0.5f, 0.5f, 64);
    fill(net.b1, -0.2f, 0.4f, 127 * 64);
    fill(net.w2, -1.0f, 1.0f, 64);
    fill(net.b2, -0.2f, 0.4f, 127 * 64);
    fill(net.w3, -1.6f, 1.6f, 9600.0f / 127);
    fill(net.b3, -0.2f, 0.2f, 9600);
    return net;
}

TEST(NetworkExport, EngineEvaluatesTheExportLikeTheFloatModel) {
    TestSupport::init_board_tables();
    const FloatNetwork net = network_on_the_grid(7);
    const std::string path = TestSupport::scratch_dir() + "/export.nnue";
    std::string error;
    ASSERT_TRUE(write_network_file(path, net, "test export", error)) << error;

    const ExportCheck check = check_export(net, path, {std::begin(Fens), std::end(Fens)});
    ASSERT_TRUE(check.error.empty()) << check.error;
    EXPECT_EQ(check.positions, std::size(Fens));

    // Each hidden activation is rounded to 1/127; through the two layers above it that moves
    // the value by a few hundredths of its size at most.
    for (const char* fen : Fens) {
        StateInfo st;
        Position pos;
        pos.set(fen, false, &st, nullptr);
        const float expected = float_network_value(net, pos);
        EXPECT_NEAR(float(Eval::NNUE::evaluate(pos)), expected, 8 + 0.02f * std::abs(expected))
            << fen;
    }
}

TEST(NetworkExport, FileHasTheLayoutTheEngineReads) {
    const std::string bytes = network_file_bytes(FloatNetwork(), "Orvek");
    EXPECT_EQ(bytes.size(), Eval::NNUE::FileSizeWithoutArchitecture + 5);
    EXPECT_EQ(bytes.substr(12, 5), "Orvek");
}

TEST(NetworkExport, ClipsWeightsBeyondTheFileRange) {
    TestSupport::init_board_tables();
    FloatNetwork net = network_on_the_grid(9);
    FloatNetwork clipped = net;
    for (float& w : net.w1) w *= 40; // far beyond a signed byte
    for (float& w : clipped.w1) w = std::clamp(w * 40, -128.0f / 64, 127.0f / 64);
    EXPECT_EQ(network_file_bytes(net, ""), network_file_bytes(clipped, ""));
}

const std::string ShippedPath =
    std::string(ORVEK_SOURCE_DIR "/networks/") + Eval::NNUE::DefaultEvalFile;

// Fine-tuning starts from a network file: read back and exported untrained, it must be the
// same file, both for pseudo-random weights and for the shipped network.
TEST(NetworkImport, ExportOfALoadedFileGivesItsBytesBack) {
    namespace Gen = Eval::NNUE::Generator;
    const std::string generated = TestSupport::scratch_dir() + "/generated.nnue";
    Gen::NetworkRecipe recipe;
    recipe.seed = 5;
    ASSERT_TRUE(Gen::write_network(generated, recipe));

    for (const std::string& path : {generated, ShippedPath}) {
        FloatNetwork net;
        std::string description, error;
        ASSERT_TRUE(read_network_file(path, net, description, error)) << error;
        EXPECT_EQ(network_file_bytes(net, description), TestSupport::file_text(path)) << path;
    }
}

// The float model of the shipped file, evaluated like the engine evaluates the file: only the
// engine's rounding of activations between the layers separates them.
TEST(NetworkImport, FloatModelOfTheShippedFileEvaluatesLikeTheEngine) {
    TestSupport::init_board_tables();
    FloatNetwork net;
    std::string description, error;
    ASSERT_TRUE(read_network_file(ShippedPath, net, description, error)) << error;
    EXPECT_EQ(description.rfind("Orvek network: ", 0), 0u) << description;

    const ExportCheck check = check_export(net, ShippedPath, {std::begin(Fens), std::end(Fens)});
    ASSERT_TRUE(check.error.empty()) << check.error;
    EXPECT_EQ(check.positions, std::size(Fens));
    EXPECT_LT(check.largestDifference, 8 + 0.02 * check.meanMagnitude);
}

TEST(NetworkImport, RefusesFilesTheEngineRefusesAndKeepsTheModel) {
    namespace Gen = Eval::NNUE::Generator;
    const FloatNetwork before = network_on_the_grid(3);
    const std::string path = TestSupport::scratch_dir() + "/flawed.nnue";
    for (Gen::Flaw flaw :
         {Gen::Flaw::WrongVersion, Gen::Flaw::WrongNetworkHash, Gen::Flaw::WrongTransformerHash,
          Gen::Flaw::WrongDenseHash, Gen::Flaw::Truncated, Gen::Flaw::ExtraByte,
          Gen::Flaw::OversizedArchitecture}) {
        Gen::NetworkRecipe recipe;
        recipe.flaw = flaw;
        ASSERT_TRUE(Gen::write_network(path, recipe));
        FloatNetwork net = before;
        std::string description = "kept", error;
        EXPECT_FALSE(read_network_file(path, net, description, error)) << Gen::flaw_name(flaw);
        EXPECT_FALSE(error.empty()) << Gen::flaw_name(flaw);
        EXPECT_EQ(description, "kept");
        EXPECT_EQ(net.ftWeights, before.ftWeights) << Gen::flaw_name(flaw);
        EXPECT_EQ(net.w1, before.w1) << Gen::flaw_name(flaw);
    }
    FloatNetwork net;
    std::string description, error;
    EXPECT_FALSE(read_network_file(path + ".absent", net, description, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

} // namespace
} // namespace Halvane::Training
