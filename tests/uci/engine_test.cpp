// The engine object: its option handlers act on its own parts.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/network_generator.h"
#include "support/scratch_dir.h"
#include "uci/engine.h"

using namespace Halvane;

namespace {

void setoption(Engine& engine, const std::string& args) {
    std::istringstream is(args);
    UCI::setoption(engine.options, is);
}

} // namespace

TEST(EngineOptions, NetworkOptionsLoadAndSwitchTheNetwork) {
    Engine engine;
    setoption(engine, "name Experience Enabled value false");
    Eval::NNUE::Generator::NetworkRecipe recipe;
    recipe.seed = 4;
    const std::string path = TestSupport::scratch_dir() + "/by-option.nnue";
    ASSERT_TRUE(Eval::NNUE::Generator::write_network(path, recipe));

    setoption(engine, "name EvalFile value " + path);
    EXPECT_TRUE(Eval::useNNUE);
    EXPECT_EQ(Eval::eval_file_loaded, path);

    setoption(engine, "name Use NNUE value false");
    EXPECT_FALSE(Eval::useNNUE);
    EXPECT_EQ(Eval::eval_file_loaded, path);
}
