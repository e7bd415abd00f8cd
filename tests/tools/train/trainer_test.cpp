#include "tools/train/trainer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "support/board_tables.h"
#include "support/scratch_dir.h"
#include "tools/train/training_data.h"

namespace Halvane::Training {
namespace {

const char* const Games =
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3;"
    "f1b5 35 a7a6 -30 b5a4 33 g8f6 -28 e1g1 30 f8e7 -25 f1e1 31 b7b5 -24 a4b3 30 d7d6 -22;1\n"
    "8/5k2/8/3K4/8/8/4P3/8 w - - 0 1;e2e4 150 f7e7 -160 d5c6 170 e7e6 -175 c6c5 180;0\n"
    "not a game\n"
    "4k3/8/8/8/8/8/3PP3/4K3 w - - 0 1;e1f2 90 e8e7 -95 f2e3 100 e7e6 -99 e3f4 110 e6f6 -105 "
    "d2d4 120 f6e6 -121 e2e4 140 e6d6 -150;1\n";

struct SmallSet {
    SampleSet train, validation;
    ReadStats stats;

    SmallSet() {
        TestSupport::init_board_tables();
        ExtractOptions options;
        options.validationEvery = 0;
        options.reportedErrors = 0;
        options.threads = 2;
        extract_samples(Games, options, train, validation, stats);
    }
};

TEST(TrainingData, ReplaysGamesCountingWhatItSkips) {
    SmallSet set;
    EXPECT_EQ(set.stats.games, 4u);
    EXPECT_EQ(set.stats.malformed, 1u);
    EXPECT_EQ(set.stats.positions, 10u + 5u + 10u);
    EXPECT_EQ(set.stats.kept, set.train.size());
    EXPECT_EQ(set.stats.kept + set.stats.skippedCheck + set.stats.skippedTactical +
                  set.stats.skippedScore + set.stats.skippedOpening,
              set.stats.positions);
    EXPECT_TRUE(set.validation.samples.empty());

    // Every sample has one feature per non-king piece and perspective.
    for (const Sample& s : set.train.samples) EXPECT_GE(s.count, 1);
    // The first position: Bb5 by White, +35 UCI centipawns and -30 for Black after it, so
    // +32 between them; White won.
    EXPECT_EQ(set.train.samples[0].score, internal_units((35 + 30) / 2));
    EXPECT_EQ(set.train.samples[0].result, 1);
    EXPECT_EQ(set.train.samples[0].count, 30);
    // The next one is Black's, scored and won from Black's side.
    EXPECT_EQ(set.train.samples[1].score, internal_units((-30 - 33) / 2));
    EXPECT_EQ(set.train.samples[1].result, -1);
}

TEST(TrainingData, ScoresAreSmoothedOnlyBetweenOrdinaryNeighbours) {
    TestSupport::init_board_tables();
    const struct {
        int smoothing;
        const char* game;
        std::vector<int> scores; // UCI centipawns of the positions kept
    } cases[] = {
        {0, "8/5k2/8/3K4/8/8/4P3/8 w - - 0 1;e2e4 150 f7e7 -160 d5c6 170;0", {150, -160, 170}},
        {1, "8/5k2/8/3K4/8/8/4P3/8 w - - 0 1;e2e4 150 f7e7 -160 d5c6 170;0", {155, -165, 170}},
        // (2 * -160 - 150 - 170) / 4 = -160; the ends have one neighbour.
        {2, "8/5k2/8/3K4/8/8/4P3/8 w - - 0 1;e2e4 150 f7e7 -160 d5c6 170;0", {155, -160, 165}},
        // Beyond the score limit a neighbour is left out, and such a position is not kept.
        {2, "8/5k2/8/3K4/8/8/4P3/8 w - - 0 1;e2e4 150 f7e7 -31990 d5c6 170;0", {150, 170}},
    };
    for (const auto& c : cases) {
        SampleSet train, validation;
        ReadStats stats;
        ExtractOptions options;
        options.validationEvery = 0;
        options.filters.smoothing = c.smoothing;
        extract_samples(c.game, options, train, validation, stats);
        std::vector<int> scores;
        for (const Sample& s : train.samples) scores.push_back(s.score);
        std::vector<int> expected;
        for (int cp : c.scores) expected.push_back(internal_units(cp));
        EXPECT_EQ(scores, expected) << c.game;
    }
}

TEST(TrainingData, AnIllegalMoveSkipsTheWholeGame) {
    TestSupport::init_board_tables();
    SampleSet train, validation;
    ReadStats stats;
    ExtractOptions options;
    options.reportedErrors = 0;
    extract_samples("8/5k2/8/3K4/8/8/4P3/8 w - - 0 1;e2e4 150 f7e7 -160 e4e6 170;0\n", options,
                    train, validation, stats);
    EXPECT_EQ(stats.malformed, 1u);
    EXPECT_EQ(train.size() + validation.size(), 0u);
}

TEST(TrainingData, ReadsCompressedFilesWhateverTheirName) {
    if (std::system("xz --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xz program";
    // Blanks, quotes and shell characters in the name are just part of it.
    const std::string simple = TestSupport::scratch_dir() + "/games.txt";
    std::ofstream(simple) << Games;
    ASSERT_EQ(std::system(("xz -kf '" + simple + "'").c_str()), 0);
    const std::string plain = TestSupport::scratch_dir() + "/games ';$(touch x)'.txt";
    std::filesystem::rename(simple + ".xz", plain + ".xz");

    std::string text, error;
    ASSERT_TRUE(read_game_file(plain + ".xz", text, error)) << error;
    EXPECT_EQ(text, Games);
    EXPECT_FALSE(read_game_file(plain + ".missing.xz", text, error));
    EXPECT_FALSE(error.empty());
}

TEST(Trainer, StepsLowerTheLossAndACheckpointResumesExactly) {
    SmallSet set;
    FloatNetwork net;
    net.init_random(11);
    TrainOptions options;
    options.k = 250;
    options.batchSize = 32; // the whole set: one step an epoch
    options.threads = 2;
    Trainer trainer(net, options);

    const double before = trainer.loss(set.train);
    std::mt19937_64 rng(1);
    // Adam moves each weight by about the learning rate per step: it takes a few hundred.
    for (int epoch = 0; epoch < 150; ++epoch) trainer.train_epoch(set.train, rng);
    const double after = trainer.loss(set.train);
    EXPECT_LT(after, 0.7 * before);

    const std::string path = TestSupport::scratch_dir() + "/checkpoint.bin";
    std::string error;
    ASSERT_TRUE(trainer.save_checkpoint(path, 150, error)) << error;
    FloatNetwork other;
    other.init_random(12);
    Trainer resumed(other, options);
    int epoch = 0;
    ASSERT_TRUE(resumed.load_checkpoint(path, epoch, error)) << error;
    EXPECT_EQ(epoch, 150);
    EXPECT_EQ(resumed.loss(set.train), after);

    // The same next steps from both.
    std::mt19937_64 rngA(2), rngB(2);
    trainer.train_epoch(set.train, rngA);
    resumed.train_epoch(set.train, rngB);
    EXPECT_NEAR(resumed.loss(set.train), trainer.loss(set.train), 1e-9);

    // A cut checkpoint is refused and changes nothing.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 4);
    EXPECT_FALSE(resumed.load_checkpoint(path, epoch, error));
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
    EXPECT_NEAR(resumed.loss(set.train), trainer.loss(set.train), 1e-9);
}

} // namespace
} // namespace Halvane::Training
