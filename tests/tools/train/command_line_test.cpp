/*
 * Runs the training tool as a separate process and judges it by exit status, error text and what
 * it leaves on disk. The tests follow the order of its checks: flags are parsed first, then the
 * output folder is made, and only then are games opened. Every run here is meant to stop before
 * any training.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/engine_session.h"
#include "support/flag_fuzz.h"
#include "support/scratch_dir.h"

using namespace Halvane::TestSupport;

namespace {

// One well-formed game: start position, moves each followed by a score, and the result. With good
// data at hand, a refusal has to come from the flag.
const char* const Game =
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1;e2e4 30 e7e5 -25 g1f3 28;0\n";

FinishedRun train(const std::vector<std::string>& args) {
    return run_to_end(args, ORVEK_TOOL_PATH);
}

} // namespace

// A value that does not fit its flag once wrapped to zero epochs and wrote an untrained
// network over the last one.
TEST(TrainCommandLine, RefusesNumbersThatDoNotFitTheirFlagAndWritesNothing) {
    ScratchFolder out;
    const std::string games = out.file("games.txt");
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // tool starts.
    std::ofstream(games) << Game;
    std::ofstream(out.file("network.nnue")) << "the last network";
    std::ofstream(out.file("checkpoint.bin")) << "the last checkpoint";
    // The values fail in different ways: 3000000000 is above 2147483647, the largest 32-bit int,
    // 1e400 overflows a double, 2.5 is not whole, and 0.5:2 has a good first half and a bad
    // second.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--epochs", "3000000000"},
        {"--epochs", "1e20"},
        {"--epochs", "0"},
        {"--epochs", "2.5"},
        {"--max-score", "1e20"},
        {"--skip-plies", "1e20"},
        {"--threads", "1e20"},
        {"--threads", "0"},
        {"--epoch-size", "-1"},
        {"--batch", "40000"},
        {"--seed", "-1"},
        {"--validation-every", "1"},
        {"--smooth", "3"},
        {"--mirror", "2"},
        {"--lr", "nan"},
        {"--k", "inf"},
        {"--minutes", "1e400"},
        {"--decay", "1.5"},
        {"--row-decay", "-0.1"},
        {"--max-export-error", ""},
        {"--lambda", "0.5:2"},
        {"--lambda", "x"},
    };
    for (const auto& [flag, value] : cases) {
        const FinishedRun run = train({"--out", out.path(), flag, value, "--", games});
        // Status 2 marks a refused command line; failures later in the run, as in the next test,
        // give 1.
        EXPECT_EQ(run.status, 2) << flag << " " << value << ": " << run.errors;
        EXPECT_NE(run.errors.find(flag + " takes"), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("'" + value + "'"), std::string::npos) << run.errors;
    }
    EXPECT_EQ(file_text(out.file("network.nnue")), "the last network");
    EXPECT_EQ(file_text(out.file("checkpoint.bin")), "the last checkpoint");
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(out.path()))
        ++files;
    // Just the three files made above may remain, so a leftover temporary file fails the test too.
    EXPECT_EQ(files, 3u);
}

// Hours of reading and training must not end in a folder that cannot take the network: the
// game file named here does not exist, so a run that read games first would say so instead.
TEST(TrainCommandLine, ChecksTheOutputFolderBeforeReadingAnyGame) {
    ScratchFolder scratch;
    std::ofstream(scratch.file("plain-file")) << "x";
    const std::string missingGames = scratch.file("no-games.txt");

    // No folder can be made below a plain file, whatever rights the user has, so this does not
    // depend on permissions.
    const FinishedRun blocked =
        train({"--out", scratch.file("plain-file/out"), "--", missingGames});
    EXPECT_EQ(blocked.status, 1) << blocked.errors;
    EXPECT_NE(blocked.errors.find("cannot make the output folder"), std::string::npos)
        << blocked.errors;

    // A missing folder is made, and only then are the games read.
    const std::string fresh = scratch.file("new/deeper");
    const FinishedRun made = train({"--out", fresh, "--", missingGames});
    EXPECT_EQ(made.status, 1) << made.errors;
    EXPECT_NE(made.errors.find("cannot open " + missingGames), std::string::npos) << made.errors;
    EXPECT_TRUE(std::filesystem::is_directory(fresh));
    EXPECT_TRUE(std::filesystem::is_empty(fresh));
}

TEST(TrainCommandLine, RandomNumericFlagsAreTakenOrRefusedByName) {
    ScratchFolder out;
    // The path stays absent as long as no run gets past its flags, which the last check relies on.
    const std::string unmade = out.file("unmade");
    // With no game file named, a run whose flags are all accepted still ends with this message
    // instead of training.
    FlagFuzzTarget target{ORVEK_TOOL_PATH,
                          {"--out", unmade},
                          "no game files given",
                          {{"--epochs", "3"},
                           {"--epoch-size", "1000"},
                           {"--minutes", "0.5"},
                           {"--lambda", "0.5:1"},
                           {"--k", "255.1"},
                           {"--lr", "1e-3"},
                           {"--decay", "0.92"},
                           {"--smooth", "2"},
                           {"--mirror", "0"},
                           {"--row-decay", "0.01"},
                           {"--batch", "4096"},
                           {"--threads", "2"},
                           {"--seed", "7"},
                           {"--skip-plies", "4"},
                           {"--max-score", "2000"},
                           {"--validation-every", "20"},
                           {"--max-export-error", "0.2"}}};
    fuzz_numeric_flags(target, 6, 20261225);
    EXPECT_FALSE(std::filesystem::exists(unmade));
}
