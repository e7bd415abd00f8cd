// The tablebases as the console uses them.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "board/movegen.h"
#include "board/position.h"
#include "support/engine_session.h"
#include "tablebases/tbprobe.h"
#include "tb_support.h"

using namespace Halvane;
using namespace Halvane::TbTest;
using namespace Halvane::TestSupport;

namespace {

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::string word_after(const std::string& line, const std::string& key) {
    std::istringstream is(line);
    for (std::string w; is >> w;)
        if (w == key && is >> w) return w;
    return "";
}

bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

class ConsoleTablebases : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_TABLES();
        init_board();
        EXPECT_TRUE(s.send("uci"));
        bool ok = false;
        s.read_until_line("uciok", &ok);
        EXPECT_TRUE(ok);
        s.send("setoption name Use NNUE value false");
        s.send("setoption name SyzygyPath value " + syzygy_dir());
        found = s.sync(&ok);
        EXPECT_TRUE(ok);
    }

    std::vector<std::string> search(const std::string& fen, const std::string& go) {
        s.send("position fen " + fen);
        s.send(go);
        bool ok = false;
        auto lines = s.read_until([](const std::string& l) { return starts_with(l, "bestmove"); },
                                  &ok, Millis(30000));
        EXPECT_TRUE(ok);
        return lines;
    }

    EngineSession s;
    std::vector<std::string> found;
};

TEST_F(ConsoleTablebases, SettingThePathScansIt) {
    EXPECT_TRUE(contains(found, "info string Found 35 tablebases"));
    s.send("ucinewgame");
    EXPECT_TRUE(contains(s.sync(), "info string Found 35 tablebases"));
    s.send("setoption name SyzygyPath value <empty>");
    EXPECT_FALSE(contains(s.sync(), "Found"));
}

TEST_F(ConsoleTablebases, WonRootKeepsTheWinAndShowsTheTableScore) {
    const std::string fen = "8/8/8/3k4/8/8/8/KQ6 w - - 0 1";
    auto lines = search(fen, "go depth 8");
    std::string best = word_after(lines.back(), "bestmove");

    bool sawInfo = false;
    for (const auto& l : lines)
        if (starts_with(l, "info") && l.find(" pv ") != std::string::npos) {
            sawInfo = true;
            EXPECT_NE(l.find("score cp 15265"), std::string::npos) << l;
            EXPECT_GT(std::stoi(word_after(l, "tbhits")), 0) << l;
        }
    EXPECT_TRUE(sawInfo);

    // The chosen move keeps the win, as this process's own probe says.
    ::testing::internal::CaptureStdout();
    tables().init(syzygy_dir());
    ::testing::internal::GetCapturedStdout();
    StateInfo st, st2;
    Position pos;
    pos.set(fen, false, &st, nullptr);
    Move m = MOVE_NONE;
    for (const Move candidate : MoveList<LEGAL>(pos))
        if (best.size() >= 4 && from_sq(candidate) == Square((best[1] - '1') * 8 + best[0] - 'a') &&
            to_sq(candidate) == Square((best[3] - '1') * 8 + best[2] - 'a'))
            m = candidate;
    ASSERT_NE(m, MOVE_NONE) << best;
    pos.do_move(m, st2);
    Tablebases::ProbeState state;
    EXPECT_EQ(Tablebases::probe_wdl(tables(), pos, &state), Tablebases::WdlLoss) << best;
    tables().init("<empty>");
}

TEST_F(ConsoleTablebases, ProbeLimitZeroLeavesTheRootUnranked) {
    s.send("setoption name SyzygyProbeLimit value 0");
    auto lines = search("8/8/8/3k4/8/8/8/KQ6 w - - 0 1", "go depth 6");
    for (const auto& l : lines)
        if (starts_with(l, "info") && l.find(" pv ") != std::string::npos) {
            EXPECT_EQ(l.find("score cp 15265"), std::string::npos) << l;
            EXPECT_EQ(word_after(l, "tbhits"), "0") << l;
        }
}

// The root moves are ranked on the console's own position, which must then belong to the new
// thread 0, not to the one the pool destroyed (a sanitizer build sees the difference).
TEST_F(ConsoleTablebases, RootRankedAfterTheThreadPoolIsRebuilt) {
    s.send("position fen 8/8/8/3k4/8/8/8/KQ6 w - - 0 1");
    s.send("setoption name Threads value 2");
    s.send("go depth 4");
    bool ok = false;
    auto lines = s.read_until([](const std::string& l) { return starts_with(l, "bestmove"); }, &ok,
                              Millis(30000));
    EXPECT_TRUE(ok) << s.error_text();
    EXPECT_TRUE(contains(lines, "score cp 15265"));
}

TEST_F(ConsoleTablebases, SearchProbesBelowTheRoot) {
    // Five pieces at the root: no ranking, but captures lead into the tables.
    auto lines = search("8/8/8/3k4/8/2n5/1r6/KQ6 w - - 0 1", "go depth 8");
    bool probed = false;
    for (const auto& l : lines)
        if (starts_with(l, "info") && l.find(" pv ") != std::string::npos)
            probed = probed || word_after(l, "tbhits") != "0";
    EXPECT_TRUE(probed);
}

TEST_F(ConsoleTablebases, BoardPrintShowsTheProbes) {
    s.send("position fen 8/8/8/3k4/8/8/1r6/KQ6 w - - 0 1");
    s.send("d");
    auto lines = s.sync();
    EXPECT_TRUE(contains(lines, "Tablebases WDL:  Win (Best move zeroes DTZ)"));
    EXPECT_TRUE(contains(lines, "Tablebases DTZ:    1 (Best move zeroes DTZ)"));
}

TEST_F(ConsoleTablebases, PathChangesWaitForTheSearchToStop) {
    s.send("position fen 8/8/8/3k4/8/2n5/1r6/KQ6 w - - 0 1");
    s.send("go infinite");
    s.send("setoption name SyzygyPath value <empty>");
    bool ok = false;
    s.read_until([](const std::string& l) { return l.find("refused") != std::string::npos; }, &ok);
    EXPECT_TRUE(ok);
    s.send("stop");
    s.read_until([](const std::string& l) { return starts_with(l, "bestmove"); }, &ok);
    EXPECT_TRUE(ok);
    // The tables are still there.
    s.send("position fen 8/8/8/3k4/8/8/1r6/KQ6 w - - 0 1");
    s.send("d");
    EXPECT_TRUE(contains(s.sync(), "Tablebases WDL:  Win"));
}

// "stop" only asks the search to end: a path change sent right behind it must wait until the
// threads are idle, or it unmaps tables they are still probing.
TEST_F(ConsoleTablebases, PathChangeRightAfterStopNeverReachesARunningSearch) {
    // perft does not heed "stop" and may run for minutes, so a path change during one is refused
    // even after "stop", and the count comes through whole.
    s.send("position startpos");
    s.send_raw("go perft 5\nstop\nsetoption name SyzygyPath value " + syzygy_dir() + "\n");
    bool ok = false;
    auto lines = s.read_until(
        [](const std::string& l) { return l.find("Nodes searched: ") != std::string::npos; }, &ok,
        Millis(60000));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(contains(lines, "Nodes searched: 4865609"));
    EXPECT_TRUE(contains(lines, "refused: stop the search first"));
    EXPECT_FALSE(contains(lines, "Found 35 tablebases")) << "the path changed under perft";
    s.sync(&ok);
    ASSERT_TRUE(ok);

    // The same with searches that probe, ended at once; the engine must come through alive.
    s.send("setoption name Threads value 4");
    for (int round = 0; round < 12; ++round) {
        s.send("position fen 8/8/8/3kp3/8/3K4/1P2P3/8 w - - 0 1");
        s.send("go infinite");
        s.read_until([](const std::string& l) { return starts_with(l, "info depth"); }, &ok);
        ASSERT_TRUE(ok);
        s.send_raw("stop\nsetoption name SyzygyPath value " +
                   (round % 2 ? syzygy_dir() : std::string("<empty>")) + "\n");
        s.read_until([](const std::string& l) { return starts_with(l, "bestmove"); }, &ok);
        ASSERT_TRUE(ok) << "round " << round;
    }
    s.sync(&ok);
    EXPECT_TRUE(ok);
}

} // namespace
