#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include "board/position.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"
#include "support/board_tables.h"
#include "uci/engine.h"

using namespace Halvane;

namespace {

class ThreadPoolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestSupport::init_board_tables(); }
    // Gives thread i a single root move with a score and completed depth.
    void result(size_t i, Move m, int score, Depth depth) {
        Thread* th = pool[i];
        th->rootMoves.assign(1, Search::RootMove(m));
        th->rootMoves[0].score = Value(score);
        th->completedDepth = depth;
    }

    ThreadPool pool;
};

const Move e2e4 = make_move(SQ_E2, SQ_E4), d2d4 = make_move(SQ_D2, SQ_D4);

} // namespace

TEST_F(ThreadPoolTest, ResizingRebuildsAndClearsEverything) {
    pool.set(3, 16);
    ASSERT_EQ(pool.size(), 3u);
    EXPECT_EQ(pool[0], pool.main());
    EXPECT_EQ(pool.main()->index, 0u);
    EXPECT_EQ(pool[2]->index, 2u);

    pool[1]->quietHistory[WHITE][100].update(500);
    pool.set(2, 16);
    ASSERT_EQ(pool.size(), 2u);
    EXPECT_EQ(int(pool[1]->quietHistory[WHITE][100]), 0);
    // Replies to "no previous move" read -1, below every pruning threshold.
    EXPECT_EQ(int(pool[1]->followUpHistory[1][0][NO_PIECE][SQ_A1][W_KNIGHT][SQ_F3]), -1);
    EXPECT_EQ(int(pool[1]->followUpHistory[1][0][W_PAWN][SQ_E4][W_KNIGHT][SQ_F3]), 0);
    EXPECT_EQ(pool.tt.bucket_count(), 16u * 1024 * 1024 / 32);

    pool.set(0, 0);
    EXPECT_TRUE(pool.empty());
}

TEST_F(ThreadPoolTest, AgreeingThreadsOutvoteADeeperOne) {
    pool.set(3, 16);
    result(0, e2e4, 20, 10);
    result(1, e2e4, 20, 10);
    result(2, d2d4, 20, 15);
    EXPECT_EQ(pool.get_best_thread()->rootMoves[0].pv[0], e2e4);

    result(1, d2d4, 20, 10);
    EXPECT_EQ(pool.get_best_thread()->rootMoves[0].pv[0], d2d4);
}

TEST_F(ThreadPoolTest, TheShortestMateWinsOverAnyVote) {
    pool.set(4, 16);
    result(0, e2e4, 50, 20);
    result(1, e2e4, 50, 20);
    result(2, d2d4, mate_in(9), 5);
    result(3, make_move(SQ_G1, SQ_F3), mate_in(5), 3);
    EXPECT_EQ(pool.get_best_thread(), pool[3]);
}

TEST_F(ThreadPoolTest, OneThreadIsItsOwnBest) {
    pool.set(1, 16);
    result(0, e2e4, -300, 4);
    EXPECT_EQ(pool.get_best_thread(), pool.main());
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Each search thread needs some 20 MB of stack and tables: under a memory limit only some of a
// large pool can be made. Those are kept, and the option reads their number. Run in a child
// process, whose limit the rest of the suite does not inherit.
TEST_F(ThreadPoolTest, ThreadsTheSystemCannotMakeAreReportedAndLeftOut) {
    auto limitedPool = [] {
        std::ifstream statm("/proc/self/statm");
        size_t pages = 0;
        if (!(statm >> pages)) std::exit(2);
        const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(400) << 20);
        const rlimit limit{room, room};
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(3);

        Engine engine;
        std::istringstream is("name Threads value 200");
        UCI::setoption(engine.options, is);
        const size_t made = engine.threads.size();
        if (made < 1 || made >= 200) std::exit(4);
        if (size_t(engine.options["Threads"]) != made) std::exit(5);
        std::exit(0);
    };
    EXPECT_EXIT(limitedPool(), ::testing::ExitedWithCode(0), "");
}
#endif
