/*
 * Drains move pickers over many positions and checks which moves come out, how often and in what
 * order. The fixture supplies positions from seeded random games and a loop that collects a
 * picker's moves until it answers no move, and each test builds its pickers on its own set of
 * statistics tables. Collected moves are then held against the legal move list, against a
 * separately sorted list of quiet moves, or against hand-made positions where the right order is
 * plain. The last two tests leave pickers aside and check the partial insertion sort that the
 * quiet-move test takes its expected order from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "search/movepick.h"
#include "support/board_tables.h"

using namespace Halvane;

namespace {

// Statistics tables for a picker, with the "no previous move" follow-ups a search starts with.
struct Tables {
    QuietHistory quiet;
    ShallowPlyHistory shallow;
    CaptureStats captures;
    FollowUpHistory followUps;
    const PieceToTable* slots[6];

    // Statistics start at zero, so a test that wants moves told apart by history has to write the
    // scores itself.
    Tables() {
        quiet.fill(0);
        shallow.fill(0);
        captures.fill(0);
        for (auto& a : followUps)
            for (auto& b : a)
                for (auto& c : b)
                    for (auto& table : c) table.fill(0);
        for (auto& s : slots) s = &followUps[0][0][NO_PIECE][SQ_A1];
        // Slots 0, 1, 3 and 5 share one zeroed table, while 2 and 4 are null, so a picker that
        // read either of those would dereference a null pointer.
        slots[2] = slots[4] = nullptr;
    }
};

class MovePickerTest : public ::testing::Test {
protected:
    // Runs once before the first test of the fixture. The sort tests at the end use no position
    // and are therefore plain tests outside it.
    static void SetUpTestSuite() { TestSupport::init_board_tables(); }

    // Positions from random games out of a few varied starts, in and out of check.
    std::vector<std::string> positions() {
        const char* starts[] = {
            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
            "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
            "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
            "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
        };
        std::vector<std::string> fens;
        // The fixed seed makes every call return the same list, so a failing position can be
        // reproduced. Four starts with eight games of at most 40 plies give at most 1280
        // positions.
        std::mt19937 rng(2024);
        for (const char* start : starts)
            for (int game = 0; game < 8; ++game) {
                // Each state must keep its address while later ones are added, since the position
                // goes on using the states it was given. A deque leaves existing elements in place
                // on emplace_back, where a vector could move them.
                std::deque<StateInfo> states(1);
                Position pos;
                pos.set(start, false, &states.back(), nullptr);
                for (int ply = 0; ply < 40; ++ply) {
                    MoveList<LEGAL> legal(pos);
                    // A finished game stops before its position is recorded, so every returned
                    // position has at least one legal move. Callers rely on this when they take a
                    // random number modulo the size of the legal list.
                    if (!legal.size()) break;
                    fens.push_back(pos.fen());
                    states.emplace_back();
                    pos.do_move(*(legal.begin() + rng() % legal.size()), states.back());
                }
            }
        return fens;
    }

    template <typename MakePicker>
    std::vector<Move> drain(MakePicker make, bool skipQuietsAfterRefutations = false) {
        // The factory is called once per drain, so each drain starts with a fresh picker at its
        // first stage.
        auto mp = make();
        std::vector<Move> out;
        // The loop ends at the first MOVE_NONE, which converts to false. With the flag set, the
        // first four calls pass false and the fifth and later ones pass true, because the size is
        // read before the new move is appended.
        for (Move m; (m = mp->next_move(skipQuietsAfterRefutations && out.size() > 3));)
            out.push_back(m);
        return out;
    }
};

// The picker may yield moves that are not legal, so these are dropped before a comparison with the
// legal list. A multiset keeps repeats, so a move yielded twice still shows up as a difference.
std::multiset<Move> legal_only(const Position& pos, const std::vector<Move>& moves) {
    std::multiset<Move> out;
    for (Move m : moves)
        if (pos.legal(m)) out.insert(m);
    return out;
}

} // namespace

TEST_F(MovePickerTest, MainPickerYieldsEveryLegalMoveOnce) {
    auto tables = std::make_unique<Tables>();
    Tables& t = *tables;
    std::mt19937 rng(5);
    for (const auto& fen : positions()) {
        StateInfo st;
        Position pos;
        pos.set(fen, false, &st, nullptr);
        MoveList<LEGAL> legal(pos);
        const std::multiset<Move> expected(legal.begin(), legal.end());

        // A legal table move, and killers and a counter move that may or may not be legal
        // here. They are never promotions: the search only records non-promoting quiet moves.
        auto random_non_promotion = [&] {
            // Bounded, because a position may have nothing but promotions to offer. After 20
            // misses the fallback h2h4 is used, whether or not it is legal here.
            for (int tries = 0; tries < 20; ++tries) {
                const Move m = *(legal.begin() + rng() % legal.size());
                if (type_of(m) != PROMOTION) return m;
            }
            return make_move(SQ_H2, SQ_H4);
        };
        // Drawn from the legal list without the promotion filter, so the table move may be a
        // promotion or a capture.
        const Move ttMove = *(legal.begin() + rng() % legal.size());
        Move killers[2] = {random_non_promotion(), make_move(SQ_A2, SQ_A3)};
        // Keeps the two killers distinct: if the random one happens to be a2a3, the second becomes
        // h2h3. The counter move below is not adjusted and may equal a killer or the table move.
        if (killers[0] == killers[1]) killers[1] = make_move(SQ_H2, SQ_H3);
        const Move counter = random_non_promotion();
        for (Depth depth : {1, 5, 12}) {
            const auto moves = drain([&] {
                return std::make_unique<MovePicker>(pos, ttMove, depth, &t.quiet, &t.shallow,
                                                    &t.captures, t.slots, counter, killers, 2);
            });
            const auto got = legal_only(pos, moves);
            std::string diff;
            // Collects moves whose counts disagree, first those yielded too often, then through
            // the second loop those missing altogether. A move present in both sets with different
            // counts is listed more than once, which only affects the message.
            for (Move m : got)
                if (got.count(m) != expected.count(m)) diff += " " + std::to_string(int(m));
            for (Move m : expected)
                if (got.count(m) != expected.count(m)) diff += " " + std::to_string(int(m));
            ASSERT_EQ(got, expected) << fen << " differing:" << diff;
            // The table move is legal, so the assertion above already guarantees that the list is
            // not empty when its front is read.
            ASSERT_EQ(moves.front(), ttMove) << fen;
        }
    }
}

// The quiet stage yields the generated quiet moves in the order of the partial insertion sort of
// their scores, a killer only once and before them; scores with many ties on both sides of the
// limit.
TEST_F(MovePickerTest, QuietMovesComeInTheOrderOfThePartialSort) {
    auto tables = std::make_unique<Tables>();
    Tables& t = *tables;
    std::mt19937 rng(17);
    for (auto& side : t.quiet)
        for (auto& entry : side) entry = int16_t(1000 * (int(rng() % 13) - 6));

    int compared = 0;
    for (const auto& fen : positions()) {
        StateInfo st;
        Position pos;
        pos.set(fen, false, &st, nullptr);
        // Positions in check are left to the evasion test below.
        if (pos.checkers()) continue;

        ExtMove quiets[MaxMoves];
        const int n = int(generate<QUIETS>(pos, quiets) - quiets);
        if (n < 3) continue;
        const Move killers[2] = {quiets[n / 2].move, MOVE_NONE};

        // The limit is -3000 times the depth. At depth 1 scores of -4000 and less stay unsorted at
        // the back; at depth 2 the limit of -6000 equals the lowest score, so everything is
        // sorted; at depth 12 the limit lies far below every score.
        for (Depth depth : {1, 2, 12}) {
            for (int i = 0; i < n; ++i)
                quiets[i].value = t.quiet[pos.side_to_move()][from_to(quiets[i])];
            std::vector<ExtMove> sorted(quiets, quiets + n);
            partial_insertion_sort(sorted.data(), sorted.data() + n, -3000 * depth);

            // The killer comes from the middle of the generated list and is skipped at its sorted
            // place, so yielding it a second time among the quiet moves would fail the comparison.
            std::vector<Move> expected = {killers[0]};
            for (const ExtMove& m : sorted)
                if (m.move != killers[0]) expected.push_back(m.move);

            const auto moves = drain([&] {
                return std::make_unique<MovePicker>(pos, MOVE_NONE, depth, &t.quiet, &t.shallow,
                                                    &t.captures, t.slots, MOVE_NONE, killers, 5);
            });
            // Captures are filtered out by membership in the generated list. Legality is checked
            // on neither side, and a repeated quiet move would be kept and noticed.
            std::vector<Move> got;
            for (Move m : moves)
                if (std::any_of(quiets, quiets + n, [&](const ExtMove& q) { return q.move == m; }))
                    got.push_back(m);
            ASSERT_EQ(got, expected) << fen << " depth " << depth;
            ++compared;
        }
    }
    // Guards against a test that passes because it skipped everything. Each position counts three
    // times, so at least 34 positions must have been compared.
    EXPECT_GT(compared, 100);
}

TEST_F(MovePickerTest, EvasionsPutEveryCaptureBeforeAnyQuietMove) {
    auto tables = std::make_unique<Tables>();
    Tables& t = *tables;
    const Move none[2] = {MOVE_NONE, MOVE_NONE};
    int checked = 0;
    for (const auto& fen : positions()) {
        StateInfo st;
        Position pos;
        pos.set(fen, false, &st, nullptr);
        if (!pos.checkers()) continue;
        ++checked;
        const auto moves = drain([&] {
            return std::make_unique<MovePicker>(pos, MOVE_NONE, 6, &t.quiet, &t.shallow,
                                                &t.captures, t.slots, MOVE_NONE, none, 0);
        });
        MoveList<LEGAL> legal(pos);
        ASSERT_EQ(legal_only(pos, moves), std::multiset<Move>(legal.begin(), legal.end()));
        // If there is no quiet move this is the end iterator, and the check below passes on an
        // empty range.
        const auto firstQuiet =
            std::find_if(moves.begin(), moves.end(), [&](Move m) { return !pos.capture(m); });
        EXPECT_TRUE(std::none_of(firstQuiet, moves.end(), [&](Move m) { return pos.capture(m); }))
            << fen;
    }
    EXPECT_GT(checked, 5);
}

TEST_F(MovePickerTest, LosingCapturesComeAfterQuietMoves) {
    auto tables = std::make_unique<Tables>();
    Tables& t = *tables;
    const Move none[2] = {MOVE_NONE, MOVE_NONE};
    // The queen takes a defended pawn: a losing capture.
    StateInfo st;
    Position pos;
    pos.set("4k3/8/2p5/3p4/8/8/3Q4/4K3 w - - 0 1", false, &st, nullptr);
    // The pawn on c6 recaptures, so the queen is given up for a pawn. It is the only capture in
    // the position, which lets the test expect it at the very end.
    const Move qxd5 = make_move(SQ_D2, SQ_D5);
    const auto moves = drain([&] {
        return std::make_unique<MovePicker>(pos, MOVE_NONE, 4, &t.quiet, &t.shallow, &t.captures,
                                            t.slots, MOVE_NONE, none, 0);
    });
    // Reading the back of an empty vector would be undefined, so the test stops here first.
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), qxd5);

    // With quiet moves skipped the bad capture still comes.
    const auto skipped = drain(
        [&] {
            return std::make_unique<MovePicker>(pos, MOVE_NONE, 4, &t.quiet, &t.shallow,
                                                &t.captures, t.slots, MOVE_NONE, none, 0);
        },
        true);
    EXPECT_EQ(skipped.back(), qxd5);
}

TEST_F(MovePickerTest, RefutationsAreTriedOnceAndNeverAsCaptures) {
    auto tables = std::make_unique<Tables>();
    Tables& t = *tables;
    StateInfo st;
    Position pos;
    pos.set("4k3/8/8/3p4/8/8/3Q4/4K3 w - - 0 1", false, &st, nullptr);
    const Move capture = make_move(SQ_D2, SQ_D5), quiet = make_move(SQ_D2, SQ_D3);
    // The quiet move is offered three ways, as first killer, as counter move and by generation;
    // the capture two ways, as second killer and by generation. Each must still come out once.
    const Move killers[2] = {quiet, capture};
    const auto moves = drain([&] {
        return std::make_unique<MovePicker>(pos, MOVE_NONE, 4, &t.quiet, &t.shallow, &t.captures,
                                            t.slots, quiet, killers, 0);
    });
    EXPECT_EQ(std::count(moves.begin(), moves.end(), quiet), 1);
    EXPECT_EQ(std::count(moves.begin(), moves.end(), capture), 1);
    // The winning capture first, then the killer.
    ASSERT_GE(moves.size(), 2u);
    // Nothing defends d5 here, unlike in the previous test, so the capture wins a pawn and
    // precedes the killer.
    EXPECT_EQ(moves[0], capture);
    EXPECT_EQ(moves[1], quiet);
}

TEST_F(MovePickerTest, QuiescenceDepthDecidesChecksAndRecaptures) {
    auto tables = std::make_unique<Tables>();
    Tables& t = *tables;
    StateInfo st;
    Position pos;
    // White can capture on d5 and on b5 and give quiet checks with the rook.
    pos.set("4k3/8/8/1p1p4/2P5/8/8/R3K3 w - - 0 1", false, &st, nullptr);
    // This constructor takes a target square instead of killers and a counter move. All three
    // depths use the same position and square, so differences between the lists come from the
    // depth alone.
    auto q = [&](Depth d) {
        return drain([&] {
            return std::make_unique<MovePicker>(pos, MOVE_NONE, d, &t.quiet, &t.captures, t.slots,
                                                SQ_D5);
        });
    };
    const auto at0 = q(0), at1 = q(-1), at5 = q(-5);
    auto checks = [&](const std::vector<Move>& ms) {
        return std::count_if(ms.begin(), ms.end(),
                             [&](Move m) { return !pos.capture(m) && pos.gives_check(m); });
    };
    // Depth 0 includes quiet checks such as the rook going to a8. Depth -1 leaves just the
    // captures on b5 and d5, and depth -5 just the one landing on d5.
    EXPECT_GT(checks(at0), 0);
    EXPECT_EQ(checks(at1), 0);
    EXPECT_EQ(at1.size(), 2u);
    ASSERT_EQ(at5.size(), 1u);
    EXPECT_EQ(to_sq(at5[0]), SQ_D5);
}

TEST(PartialInsertionSort, SortsTheMovesAboveTheLimitToTheFront) {
    ExtMove list[8];
    const int scores[8] = {5, -10, 30, 5, -20, 100, -3, 30};
    // Moves are numbered from 1 as identity tags. Five scores reach the limit 0, giving 100, 30,
    // 30, 5, 5 as moves 6, 3, 8, 1, 4; then -10, -20, -3 follow unsorted as moves 2, 5, 7.
    for (int i = 0; i < 8; ++i) list[i] = {Move(i + 1), scores[i]};
    partial_insertion_sort(list, list + 8, 0);
    // Scores >= 0 best first, equals in generation order; the others follow in theirs.
    const int expected[8] = {6, 3, 8, 1, 4, 2, 5, 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(int(list[i].move), expected[i]) << i;
}

// Against a stable partition followed by a stable sort of the front, on random lists with many
// equal scores, first elements on either side of the limit and limits beyond every score.
TEST(PartialInsertionSort, EqualsAStableSortOfTheFrontOverAStablePartition) {
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        const int n = 1 + int(rng() % 60);
        // Limits and scores both range from -10 to 10: a limit of -10 admits every entry, and a
        // limit of 10 often admits none in a short list.
        const int limit = int(rng() % 21) - 10;
        std::vector<ExtMove> list(n);
        for (int i = 0; i < n; ++i) list[i] = {Move(i + 1), int(rng() % 21) - 10};

        std::vector<ExtMove> expected = list;
        const auto front = std::stable_partition(
            expected.begin(), expected.end(), [&](const ExtMove& m) { return m.value >= limit; });
        // The comparison is strict, so equal scores count as equivalent and the stable sort leaves
        // them in generation order.
        std::stable_sort(expected.begin(), front,
                         [](const ExtMove& a, const ExtMove& b) { return a.value > b.value; });

        partial_insertion_sort(list.data(), list.data() + n, limit);
        // Moves are compared rather than scores, because two equal scores in the wrong order would
        // otherwise go unnoticed.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(int(list[i].move), int(expected[i].move)) << "round " << round << " at " << i;
    }
}
