#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/network_file.h"
#include "support/engine_session.h"
#include "support/scratch_dir.h"

namespace Halvane::Eval::NNUE {
namespace {

const std::string ShippedPath = std::string(ORVEK_SOURCE_DIR "/networks/") + DefaultEvalFile;

TEST(ShippedNetwork, IsTheOnlyNetworkInTheTreeAndLoads) {
    int networks = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ORVEK_SOURCE_DIR "/networks"))
        networks += entry.path().extension() == ".nnue";
    EXPECT_EQ(networks, 1);

    std::ifstream stream(ShippedPath, std::ios::binary);
    ASSERT_TRUE(stream) << ShippedPath;
    EXPECT_TRUE(load_eval(DefaultEvalFile, stream));
}

// Started from another folder with the default options, the engine finds the network next to
// itself and plays.
TEST(ShippedNetwork, DefaultSettingsPlayFromAnyFolder) {
    // The build's own program, not a session's private link to it, which has no network beside.
    const std::filesystem::path built = TestSupport::engine_path();
    const std::string program = (built.parent_path() / "." / built.filename()).string();
    const std::string before = std::filesystem::current_path();
    ASSERT_EQ(chdir(TestSupport::scratch_dir().c_str()), 0);
    TestSupport::EngineSession engine({}, program);
    ASSERT_EQ(chdir(before.c_str()), 0);

    // Its experience stays out of the build folder.
    engine.send("setoption name Experience File value " + TestSupport::scratch_dir() +
                "/shipped.exp");
    engine.send("position startpos moves e2e4");
    engine.send("go depth 6");
    bool found = false;
    const auto lines = engine.read_until(
        [](const std::string& l) { return l.rfind("bestmove ", 0) == 0; }, &found);
    ASSERT_TRUE(found) << engine.error_text();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  std::string("info string NNUE evaluation using ") + DefaultEvalFile + " enabled"),
        lines.end());
}

} // namespace
} // namespace Halvane::Eval::NNUE
