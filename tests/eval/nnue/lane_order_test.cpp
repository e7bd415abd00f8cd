#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/lane_order.h"
#include "eval/nnue/network_file.h"
#include "nnue_test_support.h"

namespace Halvane::Eval::NNUE {
namespace {

using NnueTest::Game;
using NnueTest::StartPositions;

bool load_shipped() {
    std::ifstream stream(std::string(ORVEK_SOURCE_DIR "/networks/") + DefaultEvalFile,
                         std::ios::binary);
    return stream && load_eval(DefaultEvalFile, stream);
}

// The order in use is a reordering of all lanes, and the one found again from the parameters.
TEST(LaneOrder, TheLoaderKeepsEveryLaneWhereTheClusteringPutsIt) {
    NnueTest::init_board_once();
    ASSERT_TRUE(load_shipped());
    const LaneOrder order = cluster_lanes(*feature_transformer);
    std::vector<int> placed(HalfDimensions, 0);
    for (IndexType k = 0; k < HalfDimensions; ++k) {
        ++placed[order[k]];
        EXPECT_EQ(feature_transformer->place_of_lane(order[k]), k);
    }
    EXPECT_EQ(std::count(placed.begin(), placed.end(), 1), int(HalfDimensions));
}

// What the order is for: over random games, fewer groups of four activations hold a nonzero
// one than in the file's order of the lanes, the same activations in both.
TEST(LaneOrder, FewerGroupsOfFourHoldANonzeroActivation) {
    NnueTest::init_board_once();
    ASSERT_TRUE(load_shipped());
    const auto cache = std::make_unique<RefreshCache>();
    long inUse = 0, inFileOrder = 0;
    for (size_t g = 0; g < StartPositions.size(); ++g) {
        Game game(StartPositions[g], 300 + g);
        for (int ply = 0; ply < 40 && game.play_random(false); ++ply) {
            TransformedFeatureType out[TransformedDimensions], file[TransformedDimensions];
            feature_transformer->transform<PlainKernels>(game.pos(), out, *cache);
            for (IndexType half = 0; half < TransformedDimensions; half += HalfDimensions)
                for (IndexType j = 0; j < HalfDimensions; ++j)
                    file[half + j] = out[half + feature_transformer->place_of_lane(j)];
            for (IndexType i = 0; i < TransformedDimensions; i += 4) {
                inUse += (out[i] | out[i + 1] | out[i + 2] | out[i + 3]) != 0;
                inFileOrder += (file[i] | file[i + 1] | file[i + 2] | file[i + 3]) != 0;
            }
        }
    }
    EXPECT_GT(inFileOrder, 0);
    EXPECT_LT(inUse * 10, inFileOrder * 9) << inUse << " groups against " << inFileOrder;
}

} // namespace
} // namespace Halvane::Eval::NNUE
