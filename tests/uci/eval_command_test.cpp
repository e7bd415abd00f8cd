#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_session.h"

using Halvane::TestSupport::EngineSession;

namespace {

// The output of "eval" without the network status lines that may come first.
std::vector<std::string> eval(EngineSession& engine) {
    auto lines = engine.run("eval");
    while (!lines.empty() && lines.front().rfind("info string ", 0) == 0)
        lines.erase(lines.begin());
    return lines;
}

struct EvalCommand : testing::Test {
    // The classical evaluation alone: no network file is needed.
    void SetUp() override {
        // No network ships with the tests; the trace would otherwise end the engine.
        engine.send("setoption name Use NNUE value false");
        bool ok = false;
        engine.sync(&ok);
        ASSERT_TRUE(ok) << engine.error_text();
        engine.run("setoption name Use NNUE value false");
    }
    EngineSession engine;
};

TEST_F(EvalCommand, PrintsTheTraceAfterAnEmptyLine) {
    const auto lines = eval(engine);
    ASSERT_GE(lines.size(), 22u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "     Term    |    White    |    Black    |    Total   ");
    EXPECT_EQ(lines[18], "       Total |  ----  ---- |  ----  ---- |  0.00  0.00");
    EXPECT_EQ(lines[20], "Classical evaluation: 0.13 (white side)");
    EXPECT_EQ(lines[22], "Final evaluation:     0.13 (white side)");
}

TEST_F(EvalCommand, FollowsThePositionAndFlip) {
    engine.run("position startpos moves e2e4");
    auto lines = eval(engine);
    ASSERT_GE(lines.size(), 23u);
    const std::string black = lines[22];

    engine.run("flip");
    lines = eval(engine);
    ASSERT_GE(lines.size(), 23u);
    // Mirrored colours, so the same value from the other side.
    ASSERT_EQ(black.rfind("Final evaluation:     ", 0), 0u);
    EXPECT_EQ(lines[22], "Final evaluation:     -" + black.substr(22));
}

TEST_F(EvalCommand, InCheckIsOneLine) {
    engine.run("position startpos moves e2e4 f7f6 d2d4 g7g5 d1h5");
    EXPECT_EQ(eval(engine), (std::vector<std::string>{"", "Final evaluation: none (in check)"}));
}

} // namespace
