#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "board/movegen.h"
#include "board/position.h"
#include "tablebases/tbprobe.h"
#include "tb_support.h"

using namespace Halvane;
using namespace Halvane::Tablebases;
using namespace Halvane::TbTest;

namespace {

int sign_of(int v) { return (v > 0) - (v < 0); }

// The values one move can give the side making it, as a range: distances stored in full moves
// leave the fifty-move boundary uncertain by one ply.
struct MoveValue {
    int low, high; // result for the mover, -2 .. 2
    int distance;  // plies to the next zeroing move (or mate) along this move
};

class Consistency : public WithRealTables {
protected:
    // Checks the position's results against those of its moves; counts what it saw.
    void check(Position& pos);
    void check_flip_symmetry(Position& pos);

    int positions = 0, offByOne = 0, failures = 0;
};

MoveValue move_value(Position& pos, Move m, int& failures) {
    bool zeroing = pos.capture(m) || type_of(pos.moved_piece(m)) == PAWN;
    StateInfo st;
    ProbeState state;

    pos.do_move(m, st);
    bool mate = is_checkmate(pos);
    WDLScore wdl = probe_wdl(tables(), pos, &state);
    failures += state == ProbeFailed;
    int dtz = probe_dtz(tables(), pos, &state);
    failures += state == ProbeFailed;
    pos.undo_move(m);

    int mover = -wdl;
    if (zeroing || mate) return {mover, mover, std::abs(mover) == 2 ? 1 : 101};

    int distance = std::abs(dtz) + 1;
    MoveValue v{mover, mover, distance};
    // Plain loss or win for the opponent: whether the winner still zeroes in time.
    if (wdl == WdlLoss) {
        v.low = distance <= 99 ? 2 : 1;
        v.high = distance <= 101 ? 2 : 1;
    } else if (wdl == WdlWin) {
        v.low = dtz <= 98 ? -2 : -1;
        v.high = dtz <= 100 ? -2 : -1;
    }
    return v;
}

void Consistency::check(Position& pos) {
    SCOPED_TRACE(pos.fen());
    ++positions;

    ProbeState state;
    WDLScore wdl = probe_wdl(tables(), pos, &state);
    ASSERT_NE(state, ProbeFailed);
    int dtz = probe_dtz(tables(), pos, &state);
    ASSERT_NE(state, ProbeFailed);

    MoveList<LEGAL> moves(pos);
    if (moves.size() == 0) {
        EXPECT_EQ(wdl, pos.checkers() ? WdlLoss : WdlDraw);
        EXPECT_EQ(dtz, pos.checkers() ? -1 : 0);
        return;
    }

    MoveValue values[MaxMoves];
    int low = -2, high = -2, n = 0;
    for (const Move m : moves) {
        values[n] = move_value(pos, m, failures);
        low = std::max(low, values[n].low);
        high = std::max(high, values[n].high);
        ++n;
    }
    ASSERT_EQ(failures, 0);

    // The position is worth the best of its moves.
    EXPECT_LE(low, wdl);
    EXPECT_GE(high, wdl);

    if (wdl == WdlDraw) {
        EXPECT_EQ(dtz, 0);
        return;
    }
    EXPECT_EQ(sign_of(dtz), sign_of(wdl));
    EXPECT_EQ(std::abs(dtz) > 100, std::abs(wdl) == 1);

    // The winner takes the quickest way to zero that keeps the result, the loser the longest.
    int expected = wdl > 0 ? 1 << 30 : 0;
    for (int i = 0; i < n; ++i)
        if (values[i].low <= wdl && wdl <= values[i].high)
            expected = wdl > 0 ? std::min(expected, values[i].distance)
                               : std::max(expected, values[i].distance);

    int diff = std::abs(dtz) - expected;
    EXPECT_TRUE(diff == 0 || diff == 1 || diff == -1) << "dtz " << dtz << " expected " << expected;
    offByOne += diff != 0;
}

void Consistency::check_flip_symmetry(Position& pos) {
    SCOPED_TRACE(pos.fen());
    ProbeState state;
    WDLScore wdl = probe_wdl(tables(), pos, &state);
    int dtz = probe_dtz(tables(), pos, &state);

    StateInfo st;
    Position flipped;
    flipped.set(pos.fen(), false, &st, nullptr);
    flipped.flip();
    EXPECT_EQ(probe_wdl(tables(), flipped, &state), wdl);
    EXPECT_EQ(probe_dtz(tables(), flipped, &state), dtz);
}

TEST_F(Consistency, EveryMaterialAgreesWithItsMoves) {
    std::mt19937_64 rng(42);
    for (const std::string& material : all_materials()) {
        SCOPED_TRACE(material);
        for (int i = 0; i < 240 && !HasFailure(); ++i) {
            StateInfo st;
            Position pos;
            pos.set(random_fen(material, Color(i % 2), Color(i / 2 % 2), rng), false, &st, nullptr);
            check(pos);
            check_flip_symmetry(pos);
        }
    }
    EXPECT_EQ(positions, 240 * int(all_materials().size()));
    // Distances stored in full moves read as the odd number of plies, one short of an even
    // truth; that stays the exception.
    EXPECT_LT(offByOne, positions / 20);
    std::cout << "positions " << positions << ", distances off by one ply " << offByOne << "\n";
}

TEST_F(Consistency, EnPassantRightsAreSearched) {
    std::mt19937_64 rng(7);
    int checked = 0;
    for (const std::string& material : all_materials()) {
        SCOPED_TRACE(material);
        for (int i = 0; i < 200 && !HasFailure(); ++i) {
            std::string fen = random_ep_fen(material, Color(i % 2), Color(i / 2 % 2), rng);
            if (fen.empty()) break;
            StateInfo st;
            Position pos;
            pos.set(fen, false, &st, nullptr);
            ASSERT_NE(pos.ep_square(), SQ_NONE);
            check(pos);
            check_flip_symmetry(pos);
            ++checked;
        }
    }
    EXPECT_GE(checked, 200);
}

} // namespace
