/*
 * Calls init and verify on small generated network files and checks the global state they leave:
 * the useNNUE switch, the requested name in fileName, the name of the network in memory in
 * eval_file_loaded, and the feature_transformer object. That state outlives a single test, so the
 * fixture resets the switch and the loaded name before each one. Files are written to the scratch
 * directory, and a test that needs a failed load names a path there that was not written.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/network_file.h"
#include "eval/nnue/network_generator.h"
#include "support/scratch_dir.h"
#include "util/paths.h"

namespace Halvane::Eval::NNUE {
namespace {

std::string temp_dir() { return Halvane::TestSupport::scratch_dir(); }

// A failed write is only recorded and the path is still returned: the fatal ASSERT macros need a
// function returning void. The seed goes into the recipe.
std::string write_test_network(const std::string& name, uint64_t seed) {
    Generator::NetworkRecipe recipe;
    recipe.seed = seed;
    const std::string path = temp_dir() + "/" + name;
    EXPECT_TRUE(Generator::write_network(path, recipe));
    return path;
}

// getline drops the newline, so a trailing one adds no empty element: "a\nb\n" gives two lines,
// not three.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream is(text);
    for (std::string line; std::getline(is, line);) lines.push_back(line);
    return lines;
}

class NetworkSettings : public ::testing::Test {
protected:
    // With the loaded name empty, init cannot take a network from an earlier test for the one
    // requested. The feature_transformer object is not reset here.
    void SetUp() override {
        eval_file_loaded.clear();
        useNNUE = false;
    }
};

TEST_F(NetworkSettings, LoadsOnceAndSkipsTheNameAlreadyLoaded) {
    const std::string a = write_test_network("a.nnue", 1);
    init(true, a);
    EXPECT_TRUE(useNNUE);
    EXPECT_EQ(eval_file_loaded, a);
    const FeatureTransformer* loaded = feature_transformer.get();

    // The same name again does not touch the file.
    std::remove(a.c_str());
    init(true, a);
    EXPECT_EQ(eval_file_loaded, a);
    EXPECT_EQ(feature_transformer.get(), loaded);
}

TEST_F(NetworkSettings, FailedLoadKeepsThePreviousNetworkInUseAndNamed) {
    const std::string a = write_test_network("keep-a.nnue", 2);
    init(true, a);
    ASSERT_EQ(eval_file_loaded, a);
    const FeatureTransformer* transformerA = feature_transformer.get();
    // One parameter is kept as well as the pointer, because a load that overwrote the parameters
    // in place would leave the address unchanged.
    const int16_t weight = feature_transformer->weight(777, 7);

    init(true, temp_dir() + "/missing.nnue");
    EXPECT_EQ(eval_file_loaded, a);
    // The two names part after a failed load: fileName holds what was asked for, eval_file_loaded
    // what is still in memory.
    EXPECT_EQ(fileName, temp_dir() + "/missing.nnue");

    // Back to A: nothing reloads, and A's parameters are still the ones in use.
    init(true, a);
    EXPECT_EQ(eval_file_loaded, a);
    EXPECT_EQ(feature_transformer.get(), transformerA);
    EXPECT_EQ(feature_transformer->weight(777, 7), weight);
}

TEST_F(NetworkSettings, SwitchedOffLoadsNothing) {
    init(false, temp_dir() + "/never-written.nnue");
    EXPECT_FALSE(useNNUE);
    EXPECT_TRUE(eval_file_loaded.empty());
}

TEST_F(NetworkSettings, BareNameIsFoundNextToTheProgram) {
    write_test_network("beside-program.nnue", 3);
    // myFolder is global, so it is put back at the end. The checks in between are EXPECT, not
    // ASSERT, so a failing one does not return before the restore.
    const std::string savedFolder = Utility::myFolder;
    Utility::myFolder = temp_dir();

    // The working directory does not hold the file; the program's directory does.
    init(true, "beside-program.nnue");
    EXPECT_EQ(eval_file_loaded, "beside-program.nnue");

    // A name with a directory part is taken only as given.
    init(true, "sub/beside-program.nnue");
    EXPECT_EQ(eval_file_loaded, "beside-program.nnue");
    Utility::myFolder = savedFolder;
}

TEST_F(NetworkSettings, VerifyReportsTheEvaluationInUse) {
    testing::internal::CaptureStdout();
    // SetUp left useNNUE false, so the name passed here does not have to match anything.
    verify("nothing-loaded.nnue");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "info string classical evaluation enabled\n");

    const std::string path = write_test_network("verified.nnue", 5);
    init(true, path);
    testing::internal::CaptureStdout();
    verify(path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "info string NNUE evaluation using " + path + " enabled\n");
}

TEST_F(NetworkSettings, VerifyEndsTheProgramWhenTheNamedFileIsNotLoaded) {
    const std::string out = temp_dir() + "/verify-output.txt";
    init(true, temp_dir() + "/absent.nnue");

    // The statement runs in a child process, which keeps both the exit and the redirected stdout
    // away from the test runner. EXPECT_EXIT itself only looks at stderr, so the messages come
    // back through a file.
    EXPECT_EXIT(
        {
            if (!std::freopen(out.c_str(), "w", stdout)) std::abort();
            verify(temp_dir() + "/absent.nnue");
        },
        ::testing::ExitedWithCode(1), "");

    std::ifstream file(out);
    std::stringstream text;
    text << file.rdbuf();
    const std::vector<std::string> expected = {
        "info string ERROR: If the UCI option \"Use NNUE\" is set to true, network evaluation "
        "parameters compatible with the engine must be available.",
        "info string ERROR: The option is set to true, but the network file " + temp_dir() +
            "/absent.nnue was not loaded successfully.",
        "info string ERROR: The UCI option EvalFile might need to specify the full path, "
        "including the directory name, to the network file.",
        "info string ERROR: The default net can be downloaded from: " +
            std::string(DefaultNetLocation) + DefaultEvalFile,
        "info string ERROR: The engine will be terminated now."};
    EXPECT_EQ(lines_of(text.str()), expected);
}

} // namespace
} // namespace Halvane::Eval::NNUE
