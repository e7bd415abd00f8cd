#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "eval/nnue/network_generator.h"
#include "support/engine_session.h"
#include "support/scratch_dir.h"

namespace {

using Halvane::TestSupport::EngineSession;
using Halvane::TestSupport::Millis;

std::string scratch_dir() { return Halvane::TestSupport::scratch_dir(); }

std::string generated_network(const std::string& name) {
    const std::string path = scratch_dir() + "/" + name;
    Halvane::Eval::NNUE::Generator::NetworkRecipe recipe;
    recipe.seed = 5;
    EXPECT_TRUE(Halvane::Eval::NNUE::Generator::write_network(path, recipe));
    return path;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

TEST(NetworkInTheEngine, MissingNetworkEndsTheFirstSearchWithFiveErrorLines) {
    EngineSession engine;
    const std::string missing = scratch_dir() + "/no-such.nnue";
    engine.send("setoption name EvalFile value " + missing);
    engine.send("go depth 1");
    const std::vector<std::string> lines = engine.read_all();
    std::vector<std::string> errors;
    for (const std::string& line : lines)
        if (starts_with(line, "info string ERROR: ")) errors.push_back(line);

    ASSERT_EQ(errors.size(), 5u);
    EXPECT_EQ(errors[1], "info string ERROR: The option is set to true, but the network file " +
                             missing + " was not loaded successfully.");
    EXPECT_TRUE(starts_with(errors[3], "info string ERROR: The default net can be downloaded "
                                       "from: "));
    EXPECT_EQ(errors[4], "info string ERROR: The engine will be terminated now.");
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                             [](const std::string& l) { return starts_with(l, "bestmove"); }));
    EXPECT_EQ(engine.wait_exit(), 1);
}

TEST(NetworkInTheEngine, SearchesWithALoadedNetworkOrTheClassicalEvaluation) {
    const std::string path = generated_network("engine.nnue");
    EngineSession engine;
    engine.send("setoption name EvalFile value " + path);
    engine.send("go depth 4");
    bool found = false;
    auto lines =
        engine.read_until([](const std::string& l) { return starts_with(l, "bestmove"); }, &found);
    ASSERT_TRUE(found);
    EXPECT_TRUE(contains(lines, "info string NNUE evaluation using " + path + " enabled"));

    engine.send("setoption name Use NNUE value false");
    engine.send("go depth 4");
    lines =
        engine.read_until([](const std::string& l) { return starts_with(l, "bestmove"); }, &found);
    ASSERT_TRUE(found);
    EXPECT_TRUE(contains(lines, "info string classical evaluation enabled"));

    // Back on with the same file: nothing to reload, the network is still there.
    engine.send("setoption name Use NNUE value true");
    engine.send("go depth 4");
    lines =
        engine.read_until([](const std::string& l) { return starts_with(l, "bestmove"); }, &found);
    ASSERT_TRUE(found);
    EXPECT_TRUE(contains(lines, "info string NNUE evaluation using " + path + " enabled"));
}

TEST(NetworkInTheEngine, BareFileNameIsFoundNextToTheProgram) {
    // The program is started through a link in a folder that also holds the network, from a
    // working directory that does not.
    const std::string folder = scratch_dir() + "/program";
    std::system(("mkdir -p '" + folder + "'").c_str());
    const std::string program = folder + "/orvek";
    unlink(program.c_str());
    ASSERT_EQ(symlink(Halvane::TestSupport::engine_path().c_str(), program.c_str()), 0);
    generated_network("program/beside.nnue");

    EngineSession engine({}, program);
    engine.send("setoption name EvalFile value beside.nnue");
    engine.send("go depth 2");
    bool found = false;
    const auto lines =
        engine.read_until([](const std::string& l) { return starts_with(l, "bestmove"); }, &found);
    ASSERT_TRUE(found);
    EXPECT_TRUE(contains(lines, "info string NNUE evaluation using beside.nnue enabled"));
}

// The error ends the process from the search thread while the console thread still works on the
// thread pool and the position's records; exit handlers freed both under it (seen by the address
// sanitizer in most runs of a burst of option changes, in one of six one-shot searches).
TEST(NetworkInTheEngine, MissingNetworkEndsCleanlyWhateverTheConsoleDoes) {
    const auto expect_clean_end = [](EngineSession& engine, const std::string& what) {
        const std::vector<std::string> lines = engine.read_all();
        EXPECT_EQ(std::count_if(
                      lines.begin(), lines.end(),
                      [](const std::string& l) { return starts_with(l, "info string ERROR: "); }),
                  5)
            << what;
        EXPECT_EQ(engine.wait_exit(), 1) << what;
        EXPECT_EQ(engine.error_text(), "") << what;
    };

    for (int run = 0; run < 5; ++run) {
        EngineSession engine;
        std::string burst = "setoption name EvalFile value " + scratch_dir() + "/none.nnue\n";
        burst += "go depth 5\n";
        for (int i = 0; i < 300; ++i) burst += "setoption name Contempt value 5\n";
        engine.send_raw(burst);
        expect_clean_end(engine, "burst of options, run " + std::to_string(run));
    }

    // One-shot commands read the default name, looked for in the working folder and next to the
    // program: a link in an empty folder has none beside it.
    if (std::ifstream("nn-62ef826d1a6d.nnue"))
        GTEST_SKIP() << "a default network in the working folder";
    const std::string folder = scratch_dir() + "/no_network";
    std::system(("mkdir -p '" + folder + "'").c_str());
    const std::string program = folder + "/orvek";
    unlink(program.c_str());
    ASSERT_EQ(symlink(Halvane::TestSupport::engine_path().c_str(), program.c_str()), 0);
    const std::vector<std::vector<std::string>> commands = {
        {"go", "depth", "3"}, {"go", "infinite"}, {"go", "nodes", "1"}};
    for (const auto& args : commands)
        for (int run = 0; run < 4; ++run) {
            EngineSession engine(args, program);
            expect_clean_end(engine, args[1] + ", run " + std::to_string(run));
        }
}

} // namespace
