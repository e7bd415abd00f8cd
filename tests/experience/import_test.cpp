// What the search takes from the experience store, seen in the transposition table.

#include <gtest/gtest.h>

#include <deque>

#include "board/position.h"
#include "eval/bitbase.h"
#include "eval/endgame.h"
#include "eval/nnue/evaluate_nnue.h"
#include "experience/exp_support.h"
#include "experience/experience.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "support/board_tables.h"

using namespace Halvane;
using ExpTest::entry;

namespace {

class ExperienceImport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestSupport::init_board_tables();
        Bitbases::init();
        Endgames::init();
    }
    void TearDown() override {
        ExpTest::captured([this] {
            threads.set(0, 0);
            experience.unload();
        });
    }

    // A fixed-depth search of `fen` by one thread, with `file` as the experience.
    void search(const std::string& fen, const std::string& file, int depth) {
        ExpTest::captured([&] {
            Eval::NNUE::init(false, "");
            Experience::Settings s;
            s.file = file;
            s.readonly = true;
            experience.set_settings(s);
            experience.init();
            threads.experience = &experience;
            threads.set(1, 16);
            threads.new_game();

            states = std::make_unique<std::deque<StateInfo>>(1);
            std::string error;
            ASSERT_TRUE(root.set(fen, false, &states->back(), threads.main(), error)) << error;
            Search::LimitsType limits;
            limits.depth = depth;
            limits.startTime = now();
            threads.begin_search(root, states, limits, Search::Settings(), false);
            threads.main()->wait_until_idle();
        });
    }

    Position root;
    StateListPtr states;
    Experience::EngineExperience experience;
    ThreadPool threads;
};

TEST_F(ExperienceImport, MateFromTheFileIsStoredRelativeToItsPosition) {
    // The store says that after 1. Nh3 Black mates in three moves (five plies from there).
    const std::string fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    StateInfo st;
    Position child;
    std::string error;
    ASSERT_TRUE(child.set(fen, false, &st, nullptr, error));
    StateInfo st2;
    child.do_move(make_move(SQ_G1, SQ_H3), st2);
    const Key childKey = child.table_key();
    const Value blackMates = mate_in(5);

    const std::string file = ExpTest::fresh_dir() + "/mate.exp";
    ExpTest::write_bytes(file, ExpTest::v2_file({entry(childKey, SQ_E7, SQ_E5, blackMates, 40)}));
    search(fen, file, 3);

    // The node one ply from the root imported it: the table holds the mate as seen from the
    // position itself, the way every later probe at any ply converts it back.
    auto [slot, found] = threads.tt.lookup(childKey);
    ASSERT_TRUE(found);
    EXPECT_EQ(slot->depth(), 40);
    EXPECT_EQ(slot->value(), blackMates);
    EXPECT_EQ(slot->move(), make_move(SQ_E7, SQ_E5));
}

} // namespace
