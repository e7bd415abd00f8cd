// The "info" line of a principal variation, as a strict reader of the protocol parses it.

#include <gtest/gtest.h>

#include <string>

#include "board/position.h"
#include "search/report.h"
#include "search/thread.h"
#include "support/board_tables.h"

using namespace Halvane;

namespace {

class PvReport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestSupport::init_board_tables(); }
    void SetUp() override {
        pool.set(1, 16);
        Thread* th = pool.main();
        th->rootPos.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false,
                        &th->rootState, th);
        th->rootMoves.assign(1, Search::RootMove(make_move(SQ_E2, SQ_E4)));
        th->rootMoves[0].score = Value(104);
        th->pvIndex = 0;
    }
    std::string line(Value alpha, Value beta) const {
        return UCI::pv(*pool.main(), 5, alpha, beta);
    }

    ThreadPool pool;
};

} // namespace

// The bound word follows the score value, before the win/draw/loss figures: a reader that finds
// "wdl" after the value takes the score as exact and never sees the bound.
TEST_F(PvReport, BoundFollowsTheScoreValueWithOrWithoutWdl) {
    struct Case {
        Value alpha, beta;
        const char* bound; // "" for an exact score
    };
    const Case cases[] = {
        {Value(104), Value(200), " upperbound"},
        {Value(0), Value(104), " lowerbound"},
        {Value(0), Value(200), ""},
    };
    for (bool wdl : {false, true}) {
        pool.settings.showWDL = wdl;
        for (const Case& c : cases) {
            const std::string text = line(c.alpha, c.beta);
            const std::string score =
                std::string(" score cp 50") + c.bound + (wdl ? " wdl " : " nodes ");
            EXPECT_NE(text.find(score), std::string::npos) << text;
            EXPECT_EQ(text.find("bound") == std::string::npos, *c.bound == '\0') << text;
            EXPECT_EQ(text.find(" wdl ") != std::string::npos, wdl) << text;
        }
    }
}
