/*
 * Compares probe results with answers obtained in other ways: known positions, a simple rule for
 * queen against king, and a brute-force mate search for two knights. The fixture holds one
 * position, its state and the status of the last probe, and set() replaces the position for each
 * case. Tests that empty the registry must call SetUpTestSuite() before they end, because the
 * tests after them rely on the real tables.
 */
#include <gtest/gtest.h>

#include <random>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "tablebases/decode.h"
#include "tablebases/tbprobe.h"
#include "tb_support.h"

using namespace Halvane;
using namespace Halvane::Tablebases;
using namespace Halvane::TbTest;

namespace {

class Probe : public WithRealTables {
protected:
    Position& set(const std::string& fen) { return pos.set(fen, false, &st, nullptr); }

    // set() makes pos point at this state, so it has to live as long as pos does.
    StateInfo st;
    Position pos;
    // Starts as a failure so that a probe which forgot to report its status could not pass for a
    // success.
    ProbeState state = ProbeFailed;
};

// The side to move can force mate within the given number of plies.
bool forces_mate(Position& pos, int plies) {
    // Plies count the moves of both sides: 1 allows only an immediate mate, 3 allows a move, a
    // reply and the mate. An even count finds no more than the odd one below it.
    if (plies <= 0) return false;
    StateInfo st;
    for (const Move m : MoveList<LEGAL>(pos)) {
        pos.do_move(m, st);
        bool mates = is_checkmate(pos);
        // The size check keeps a stalemating move from counting as a mate: with no replies the
        // loop below would not run and mates would stay true.
        if (!mates && plies > 2 && MoveList<LEGAL>(pos).size() > 0) {
            mates = true;
            StateInfo st2;
            for (const Move reply : MoveList<LEGAL>(pos)) {
                pos.do_move(reply, st2);
                // Each reply must run into a mate, so one escape settles the move. The reply is
                // taken back before the break, which leaves the position right on both ways out.
                mates = forces_mate(pos, plies - 2);
                pos.undo_move(reply);
                if (!mates) break;
            }
        }
        pos.undo_move(m);
        if (mates) return true;
    }
    return false;
}

// The side to move is mated, or every move lets the other side force mate within plies.
bool gets_mated(Position& pos, int plies) {
    if (is_checkmate(pos)) return true;
    MoveList<LEGAL> moves(pos);
    // Stalemate is not a loss, and with fewer than two plies there is no room for a move and the
    // mating answer.
    if (moves.size() == 0 || plies < 2) return false;
    StateInfo st;
    for (const Move m : moves) {
        pos.do_move(m, st);
        // The move just made uses up one ply, so 4 here leaves the other side 3: two moves of its
        // own with one reply between.
        bool mated = forces_mate(pos, plies - 1);
        pos.undo_move(m);
        if (!mated) return false;
    }
    return true;
}

TEST_F(Probe, BareKingsAreADrawWithoutAnyTable) {
    tables().init("<empty>");
    set("8/8/3k4/8/8/8/8/K7 w - - 0 1");
    EXPECT_EQ(probe_wdl(tables(), pos, &state), WdlDraw);
    EXPECT_EQ(state, ProbeOk);
    EXPECT_EQ(probe_dtz(tables(), pos, &state), 0);
    EXPECT_EQ(state, ProbeOk);
    // Registers the real tables again for the tests that follow.
    SetUpTestSuite();
}

TEST_F(Probe, OnlyCapturesAreValuedByTheCapturesAlone) {
    // Kxb7 is the only move; no table is needed to see the draw.
    tables().init("<empty>");
    set("k7/1Q6/8/8/8/8/8/7K b - - 0 1");
    EXPECT_EQ(probe_wdl(tables(), pos, &state), WdlDraw);
    // ProbeZeroingBest instead of ProbeOk shows that the value came from the capture and not from
    // a table.
    EXPECT_EQ(state, ProbeZeroingBest);
    SetUpTestSuite();
}

TEST_F(Probe, WinningZeroingMovesHaveDistanceOne) {
    const char* fens[] = {
        "8/8/8/3k4/8/8/1r6/KQ6 w - - 0 1", // Kxb2 or Qxb2
        "8/4P3/8/8/8/2k5/8/K7 w - - 0 1",  // e8=Q
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        set(fen);
        EXPECT_EQ(probe_wdl(tables(), pos, &state), WdlWin);
        EXPECT_EQ(probe_dtz(tables(), pos, &state), 1);
        EXPECT_EQ(state, ProbeZeroingBest);
        EXPECT_EQ(pos.fen(), fen);
    }
}

TEST_F(Probe, MateInOneHasDistanceOneFromEitherStoredSide) {
    const char* fens[] = {
        "k7/8/1K6/8/8/8/7Q/8 w - - 0 1",  // Qh8 mate
        "k7/8/1K6/8/8/8/8/7R w - - 0 1",  // Rh8 mate
        "7k/8/6K1/8/8/8/8/1Q6 w - - 0 1", // Qb8 mate, mirrored corner
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        set(fen);
        EXPECT_EQ(probe_wdl(tables(), pos, &state), WdlWin);
        // None of these mates captures or moves a pawn, yet the distance is 1: a mating move
        // counts like a zeroing one.
        EXPECT_EQ(probe_dtz(tables(), pos, &state), 1);
        EXPECT_NE(state, ProbeFailed);
    }
}

TEST_F(Probe, QueenAgainstKingWinsUnlessStalemateOrLostQueen) {
    std::mt19937_64 rng(1);
    for (int i = 0; i < 2000; ++i) {
        // Four successive values of i cover the pairings of strong side and side to move: i = 1
        // gives the second colour the queen and the first colour the move, i = 2 the reverse.
        Color strong = Color(i % 2), stm = Color(i / 2 % 2);
        set(random_fen("KQvK", strong, stm, rng));
        SCOPED_TRACE(pos.fen());

        WDLScore expected = WdlWin;
        if (stm != strong) {
            Square queen = lsb(pos.pieces(QUEEN));
            // The bare king can take the queen only if it stands next to her and the other king
            // does not guard her; the capture leaves two bare kings.
            bool queenFalls = (pos.attackers_to(queen) & pos.pieces(stm)) &&
                              !(pos.attackers_to(queen) & pos.pieces(strong));
            // Stalemate and a lost queen are the only draws. What remains, checkmate included, is
            // lost for the bare king.
            expected = MoveList<LEGAL>(pos).size() == 0 && !pos.checkers() ? WdlDraw
                       : queenFalls                                        ? WdlDraw
                                                                           : WdlLoss;
        }
        EXPECT_EQ(probe_wdl(tables(), pos, &state), expected);
        EXPECT_NE(state, ProbeFailed);
    }
}

TEST_F(Probe, TwoKnightsOnlyWinWhenTheDefenderIsForcedIntoMate) {
    std::mt19937_64 rng(2);
    int decisive = 0;
    for (int i = 0; i < 3000; ++i) {
        Color strong = Color(i % 2), stm = Color(i / 2 % 2);
        set(random_fen("KNNvK", strong, stm, rng));
        SCOPED_TRACE(pos.fen());

        WDLScore wdl = probe_wdl(tables(), pos, &state);
        ASSERT_NE(state, ProbeFailed);
        // Only the rare decisive results go on to the mate search, which would be slow for all
        // 3000 positions.
        if (wdl == WdlDraw) continue;
        ++decisive;
        if (stm == strong) {
            EXPECT_EQ(wdl, WdlWin);
            // Five plies are three moves by the knights' side with two replies between. The
            // defender's case below gets four, two moves for each side.
            EXPECT_TRUE(forces_mate(pos, 5));
        } else {
            EXPECT_EQ(wdl, WdlLoss);
            EXPECT_TRUE(gets_mated(pos, 4));
        }
    }
    EXPECT_LT(decisive, 30);
}

TEST_F(Probe, SingleValuePartsHoldTheirValueEverywhere) {
    PairsData d;
    d.flags = SingleValue;
    // A single-value part keeps its value in minCodeLength. The index plays no part, which is why
    // no data pointers need to be set.
    d.minCodeLength = 3;
    for (uint64_t idx : {0ull, 1ull, 12345ull, 1ull << 40}) EXPECT_EQ(decompress_pairs(d, idx), 3);
}

TEST_F(Probe, ProbesLeaveThePositionUnchanged) {
    std::mt19937_64 rng(3);
    for (const std::string& material : all_materials()) {
        std::string fen = random_fen(material, WHITE, BLACK, rng);
        set(fen);
        Key key = pos.key();
        probe_wdl(tables(), pos, &state);
        probe_dtz(tables(), pos, &state);
        EXPECT_EQ(pos.fen(), fen);
        EXPECT_EQ(pos.key(), key);
        // Each do_move puts a new state on the position and undo_move brings the old one back, so
        // this pointer shows that the two were paired.
        EXPECT_EQ(pos.state(), &st);
    }
}

} // namespace
