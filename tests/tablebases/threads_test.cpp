/*
 * Checks that tables give the same answers when several threads probe them first at the same
 * moment. The positions are drawn beforehand, then the registry is set up again so that nothing is
 * mapped when the threads start. Afterwards a single thread repeats the probes, and its answers
 * are the yardstick.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "board/position.h"
#include "tablebases/tbprobe.h"
#include "tb_support.h"

using namespace Halvane;
using namespace Halvane::Tablebases;
using namespace Halvane::TbTest;

namespace {

struct Answer {
    int wdl, wdlState, dtz, dtzState;
    bool operator==(const Answer& a) const {
        return wdl == a.wdl && wdlState == a.wdlState && dtz == a.dtz && dtzState == a.dtzState;
    }
};

// Position and StateInfo are local, so threads calling this share the registry and nothing of the
// board.
Answer probe_fen(const std::string& fen) {
    StateInfo st;
    Position pos;
    pos.set(fen, false, &st, nullptr);
    ProbeState wdlState, dtzState;
    int wdl = probe_wdl(tables(), pos, &wdlState);
    int dtz = probe_dtz(tables(), pos, &dtzState);
    return {wdl, wdlState, dtz, dtzState};
}

TEST(TablebaseThreads, FirstProbesFromManyThreadsAgree) {
    init_board();
    SKIP_WITHOUT_TABLES();

    std::mt19937_64 rng(5);
    std::vector<std::string> fens;
    // Four rounds in a row go through the combinations of strong side and side to move.
    for (int i = 0; i < 10; ++i)
        for (const std::string& material : all_materials())
            fens.push_back(random_fen(material, Color(i % 2), Color(i / 2 % 2), rng));

    // Nothing is mapped yet, so the threads race for every first mapping.
    ::testing::internal::CaptureStdout();
    tables().init(syzygy_dir());
    ::testing::internal::GetCapturedStdout();

    constexpr int Threads = 4;
    // Sized before the threads start. Each thread writes to its own row, so no lock is needed.
    std::vector<std::vector<Answer>> answers(Threads, std::vector<Answer>(fens.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            // Each thread walks the list from a different starting point.
            for (size_t k = 0; k < fens.size(); ++k) {
                // With 350 positions the four threads start at 0, 87, 175 and 262 and wrap around
                // at the end.
                size_t i = (k + size_t(t) * fens.size() / Threads) % fens.size();
                answers[t][i] = probe_fen(fens[i]);
            }
        });
    for (auto& th : threads) th.join();

    for (size_t i = 0; i < fens.size(); ++i) {
        Answer expected = probe_fen(fens[i]);
        EXPECT_NE(expected.wdlState, ProbeFailed) << fens[i];
        for (int t = 0; t < Threads; ++t)
            EXPECT_TRUE(answers[t][i] == expected) << fens[i] << " thread " << t;
    }
    tables().init("<empty>");
}

} // namespace
