#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "support/engine_session.h"

using Halvane::TestSupport::EngineSession;
using Halvane::TestSupport::Millis;

namespace {
using Clock = std::chrono::steady_clock;
long long ms_since(Clock::time_point t) {
    return std::chrono::duration_cast<Millis>(Clock::now() - t).count();
}
} // namespace

// The helper itself, on ordinary programs that misbehave as an engine might.

TEST(EngineSession, ReadTimesOutOnASilentProgram) {
    EngineSession silent({"60"}, "/bin/sleep");
    ASSERT_TRUE(silent.running());
    silent.set_exit_grace(Millis(0));
    const auto start = Clock::now();
    EXPECT_FALSE(silent.read_line(Millis(100)));
    EXPECT_GE(ms_since(start), 100);
    // Far below the program's 60 s, however busy the machine.
    EXPECT_LT(ms_since(start), 20000);
    EXPECT_FALSE(silent.wait_exit(Millis(50)));
}

TEST(EngineSession, DestructorKillsAProgramThatIgnoresEndOfInput) {
    const auto start = Clock::now();
    pid_t pid;
    {
        EngineSession stubborn({"60"}, "/bin/sleep");
        pid = stubborn.pid();
        ASSERT_GT(pid, 0);
        stubborn.set_exit_grace(Millis(200));
    }
    EXPECT_LT(ms_since(start), 30000);
    EXPECT_NE(::kill(pid, 0), 0); // reaped, so the pid is gone
}

TEST(EngineSession, LargeInputWhileOutputPilesUpDoesNotDeadlock) {
    // cat echoes everything: neither pipe can hold 8 MB, so the helper must drain while writing.
    EngineSession echo({}, "/bin/cat");
    const std::string line(1023, 'x');
    std::string block;
    for (int i = 0; i < 8192; ++i) block += line + "\n";
    ASSERT_TRUE(echo.send_raw(block, Millis(30000)));
    echo.close_input();
    const auto lines = echo.read_all(Millis(30000));
    EXPECT_EQ(lines.size(), 8192u);
    EXPECT_EQ(lines.back(), line);
    EXPECT_EQ(echo.wait_exit(), 0);
}

TEST(EngineSession, ReportsExitStatusStderrAndAMissingProgram) {
    EngineSession failing({"-c", "echo out; echo err >&2; exit 3"}, "/bin/sh");
    EXPECT_EQ(failing.read_line(), "out");
    EXPECT_EQ(failing.wait_exit(), 3);
    EXPECT_EQ(failing.error_text(), "err\n");
    EXPECT_FALSE(failing.read_line(Millis(10)));

    EngineSession missing({}, "/nonexistent/orvek");
    EXPECT_FALSE(missing.running());
    EXPECT_FALSE(missing.send("uci"));
    EXPECT_FALSE(missing.read_line(Millis(10)));
}

TEST(EngineSession, WritingToAProgramThatHasEndedFails) {
    EngineSession gone({"-c", "exit 0"}, "/bin/sh");
    EXPECT_EQ(gone.wait_exit(), 0);
    EXPECT_FALSE(gone.send(std::string(1 << 20, 'x')));
}

TEST(EngineSession, TwoSessionsDoNotHoldEachOthersInputOpen) {
    EngineSession first({}, "/bin/cat");
    EngineSession second({}, "/bin/cat");
    first.close_input();
    // If the second child had inherited the first one's input pipe, this would time out.
    EXPECT_EQ(first.wait_exit(Millis(5000)), 0);
    second.send("hello");
    EXPECT_EQ(second.read_line(), "hello");
}
