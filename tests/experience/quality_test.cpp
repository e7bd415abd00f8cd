/*
 * Checks how ExpEntryEx::quality() rates a stored move by following the line that the store knows
 * after it. Each test sets up a position with Game, fills a store with entries under the keys of
 * the positions it needs, probes the root and asks for the quality at several weights k. The
 * result is a pair, the rating and a flag for moves that draw. The call receives the test's own
 * position, so two tests also compare the FEN afterwards to see that it was restored.
 */
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "board/position.h"
#include "experience/exp_support.h"
#include "experience/store.h"
#include "support/board_tables.h"

using namespace Halvane;
using Experience::ExpEntryEx;
using Experience::ExperienceData;
using ExpTest::entry;

namespace {

const char* StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// A game position with its history, so that repetitions count.
class Game {
public:
    // The board tables must be set up before the position is, and the position needs a state to
    // write into, so the order of these steps matters. Moves given here are really played, so they
    // count towards repetitions.
    explicit Game(const std::string& fen, const std::vector<Move>& moves = {}) {
        TestSupport::init_board_tables();
        states.emplace_back();
        std::string error;
        EXPECT_TRUE(pos.set(fen, false, &states.back(), nullptr, error)) << error;
        for (Move m : moves) play(m);
    }
    // A new state is added before the move because do_move() fills it in. It has to live until the
    // move is undone.
    void play(Move m) {
        states.emplace_back();
        pos.do_move(m, states.back());
    }
    // Gives the key under which an entry for a later position has to be stored. The line is
    // played, the key taken, and the moves undone last to first, each state being removed only
    // after its move is undone. The position ends as it began.
    Key key_after(std::initializer_list<Move> line) {
        for (Move m : line) play(m);
        const Key k = pos.table_key();
        for (size_t i = 0; i < line.size(); ++i) {
            pos.undo_move(*(std::rbegin(line) + i));
            states.pop_back();
        }
        return k;
    }

    Position pos;

private:
    // The position keeps pointers to these states. A deque does not move its elements when one is
    // added or removed at the end, whereas a vector could reallocate and leave the pointers
    // dangling.
    std::deque<StateInfo> states;
};

constexpr Move E2E4 = make_move(SQ_E2, SQ_E4), E7E5 = make_move(SQ_E7, SQ_E5),
               G1F3 = make_move(SQ_G1, SQ_F3), G8F6 = make_move(SQ_G8, SQ_F6),
               F3G1 = make_move(SQ_F3, SQ_G1), F6G8 = make_move(SQ_F6, SQ_G8);

// Returns the head of the chain of entries for the key, which is the whole chain in the tests that
// use it, as they store one move per position.
const ExpEntryEx* only(const ExperienceData& store, Key key) {
    const ExpEntryEx* e = store.probe(key);
    EXPECT_NE(e, nullptr);
    return e;
}

TEST(ExperienceQuality, FollowsTheKnownLine) {
    Game g(StartFEN);
    const Key root = g.pos.table_key();
    ExperienceData store;
    store.add_entry(entry(root, SQ_E2, SQ_E4, 10, 20, 4));
    // Their reply, then ours valued 40 above the first entry; the store knows nothing after.
    store.add_entry(entry(g.key_after({E2E4}), SQ_E7, SQ_E5, -7, 20, 2));
    store.add_entry(entry(g.key_after({E2E4, E7E5}), SQ_G1, SQ_F3, 50, 20, 1));

    const std::string fenBefore = g.pos.fen();
    const ExpEntryEx* e = only(store, root);
    // The weight k runs from 0 to 10 and shifts the rating from the entry's own count to the
    // average over the line. With k = 0 it is (10 x 4) / 10 = 4, and with k = 10 it is (10 x 44 /
    // 2) / 10 = 22.
    struct Case {
        int k;
        int quality;
    };
    // K = 5: S = 4 + 40, N = 2: (5 x 4 + 5 x 44 / 2) / 10 = 13.
    for (const Case& c : {Case{5, 13}, Case{0, 4}, Case{10, 22}}) {
        const auto [quality, draw] = e->quality(g.pos, c.k, &store);
        EXPECT_EQ(quality, c.quality) << "k " << c.k;
        EXPECT_FALSE(draw);
    }
    EXPECT_EQ(g.pos.fen(), fenBefore);
    EXPECT_EQ(g.pos.table_key(), root);
}

TEST(ExperienceQuality, WithoutAKnownReplyIsTheCount) {
    Game g(StartFEN);
    ExperienceData store;
    store.add_entry(entry(g.pos.table_key(), SQ_D2, SQ_D4, 35, 20, 7));
    // With no reply to follow, the weight has no effect, and passing no store at all gives the
    // same result as a store that knows nothing further.
    for (int k : {0, 3, 10}) {
        EXPECT_EQ(only(store, g.pos.table_key())->quality(g.pos, k, &store).first, 7) << k;
        EXPECT_EQ(only(store, g.pos.table_key())->quality(g.pos, k, nullptr).first, 7) << k;
    }
}

TEST(ExperienceQuality, IllegalMovesAreNeverMade) {
    Game g(StartFEN);
    const Key root = g.pos.table_key();
    const std::string fenBefore = g.pos.fen();
    ExperienceData store;
    // e2e5 is no move in the start position.
    store.add_entry(entry(root, SQ_E2, SQ_E5, 100, 30, 50));
    // Both weights are tried because the entry's count of 50 would dominate at k = 0. The legality
    // check must come first in either case.
    for (int k : {0, 5}) {
        const auto [quality, draw] = only(store, root)->quality(g.pos, k, &store);
        EXPECT_EQ(quality, 0);
        EXPECT_TRUE(draw) << "an illegal entry is never chosen";
    }

    // A legal entry whose known reply is illegal: the line ends before it.
    ExperienceData line;
    line.add_entry(entry(root, SQ_E2, SQ_E4, 10, 20, 6));
    line.add_entry(entry(g.key_after({E2E4}), SQ_E2, SQ_E4, 900, 40, 9)); // e2 is empty now
    // The full weight is on the line here, so a reply valued 900 would change the rating if it
    // were used. The result stays at 6, the count of the first move.
    const auto [quality, draw] = only(line, root)->quality(g.pos, 10, &line);
    EXPECT_EQ(quality, 6);
    EXPECT_FALSE(draw);
    EXPECT_EQ(g.pos.fen(), fenBefore);
}

TEST(ExperienceQuality, FlagsMovesThatDraw) {
    // Knights out and back twice: f6g8 repeats the start position a third time.
    Game g(StartFEN, {G1F3, G8F6, F3G1, F6G8, G1F3, G8F6, F3G1});
    ExperienceData store;
    store.add_entry(entry(g.pos.table_key(), SQ_F6, SQ_G8, 0, 20, 3));
    store.add_entry(entry(g.pos.table_key(), SQ_E7, SQ_E5, 0, 20, 3));
    for (int k : {0, 5}) {
        // Both entries belong to one position and are chained through next, in an order the test
        // does not rely on, so the flags are collected by move.
        std::map<uint32_t, bool> draws;
        for (const ExpEntryEx* e = store.probe(g.pos.table_key()); e; e = e->next)
            draws[e->move] = e->quality(g.pos, k, &store).second;
        EXPECT_TRUE(draws[F6G8]) << k;
        EXPECT_FALSE(draws[E7E5]) << k;
    }

    // Fifty moves without a capture or pawn move.
    Game fifty("8/8/8/4k3/8/8/3QK3/8 w - - 99 120");
    ExperienceData quiet;
    quiet.add_entry(entry(fifty.pos.table_key(), SQ_D2, SQ_D3, 500, 20, 3));
    EXPECT_TRUE(only(quiet, fifty.pos.table_key())->quality(fifty.pos, 5, &quiet).second);
}

} // namespace
