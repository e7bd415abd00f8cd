/*
 * Checks how table results turn into ranks and scores for root moves: first the arithmetic on bare
 * numbers, then the probing functions on small endings, then rank_root_moves, which picks between
 * distance and WDL ranking and tells the search how far to probe. The fixture loads the real
 * tables before a test and empties the registry after it, because some tests swap in a folder with
 * fewer files. root_moves puts the shared position on a FEN and lists its legal moves. result_of
 * then plays a move on that same position to get an independent answer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "board/movegen.h"
#include "board/position.h"
#include "search/search.h"
#include "search/tb_ranking.h"
#include "tablebases/tbprobe.h"
#include "tb_support.h"

using namespace Halvane;
using namespace Halvane::Tablebases;
using namespace Halvane::TbTest;

namespace {

class RootRanking : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_board(); }

    void SetUp() override { use_tables(syzygy_dir()); }
    void TearDown() override { tables().init("<empty>"); }

    // The scan prints a report, so stdout is captured to keep it out of the test log.
    static void use_tables(const std::string& paths) {
        ::testing::internal::CaptureStdout();
        tables().init(paths);
        ::testing::internal::GetCapturedStdout();
    }

    // Leaves pos on this FEN. Later probes and result_of work on pos, so moves must come from the
    // latest call.
    Search::RootMoves root_moves(const std::string& fen) {
        pos.set(fen, false, &st, nullptr);
        Search::RootMoves moves;
        for (const Move m : MoveList<LEGAL>(pos)) moves.emplace_back(m);
        return moves;
    }

    // The result for the side to move after making m.
    WDLScore result_of(Move m) {
        StateInfo st2;
        ProbeState state;
        pos.do_move(m, st2);
        // After do_move the opponent is to move and the probe speaks for that side, hence the
        // minus: a loss for the opponent is a win for the player of m.
        WDLScore wdl = WDLScore(-probe_wdl(tables(), pos, &state));
        pos.undo_move(m);
        EXPECT_NE(state, ProbeFailed);
        return wdl;
    }

    // Handed to pos.set by address, so it is a member and lives as long as the fixture's position.
    StateInfo st;
    Position pos;
    Tablebases::Settings settings; // the defaults of the options
    SearchProbes probes;           // what the last ranking lets the search probe
};

TEST_F(RootRanking, RanksAndScoresOfDistances) {
    struct Case {
        int dtz, rule50;
        bool repeated;
        int rank, bound;
        Value score;
    } cases[] = {
        {5, 90, false, 1000, 900, TbWinScore},    // 5 + 90 <= 99
        {10, 90, false, 900, 900, TbWinScore},    // just at the bound
        {15, 90, false, 895, 900, Value(98)},     // (95 * 208) / 200
        {101, 0, false, 899, 900, Value(102)},    // a cursed win
        {15, 90, false, 895, 1, TbWinScore},      // without the fifty-move rule
        {-30, 50, false, -920, 900, -TbWinScore}, // 2 * 30 + 50 >= 100
        {-20, 50, false, -1000, 900, -TbWinScore},
        {-101, 0, false, -899, 900, Value(-102)}, // a blessed loss
        {5, 10, true, 985, 900, TbWinScore},      // after a repetition
        {150, 0, false, 850, 900, Value(52)},
        {199, 0, false, 801, 900, Value(3)}, // never shown as less than 3
        {0, 40, false, 0, 900, VALUE_DRAW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dtz " << c.dtz << " rule50 " << c.rule50);
        // A win that fits the rule ranks 1000, otherwise 1000 - (dtz + rule50): 15 + 90 gives 895.
        // A repetition takes away the flat 1000, so 5 + 10 gives 985. Losses mirror this: -30 at
        // 50 gives -1000 + 80 = -920, while -20 stays at -1000 because 2 * 20 + 50 is below 100.
        EXPECT_EQ(dtz_rank(c.dtz, c.rule50, c.repeated), c.rank);
        // Ranks at or above the bound score as a full table win. Below it, the part over 800 is
        // scaled: 850 gives 50 * 208 / 200 = 52, and 801 is first lifted from 1 to 3.
        EXPECT_EQ(rank_score(c.rank, c.bound), c.score);
    }
}

TEST_F(RootRanking, DistanceRankingKeepsTheWin) {
    SKIP_WITHOUT_TABLES();
    Search::RootMoves moves = root_moves("8/8/8/3k4/8/8/8/KQ6 w - - 0 1");
    ASSERT_TRUE(root_probe(tables(), pos, moves, true));
    // The probe must hand the position back unchanged, since result_of plays its moves from it.
    EXPECT_EQ(pos.fen(), "8/8/8/3k4/8/8/8/KQ6 w - - 0 1");
    int wins = 0;
    for (const auto& m : moves) {
        WDLScore wdl = result_of(m.pv[0]);
        // A lone king cannot win, so White's moves either keep the win or throw it away, as Qe4
        // does by letting the king take the queen.
        ASSERT_TRUE(wdl == WdlWin || wdl == WdlDraw);
        EXPECT_EQ(m.tbRank, wdl == WdlWin ? 1000 : 0);
        EXPECT_EQ(m.tbScore, wdl == WdlWin ? TbWinScore : VALUE_DRAW);
        wins += wdl == WdlWin;
    }
    // Guards against a loop that passes because nearly everything was a draw.
    EXPECT_GT(wins, 10);
}

TEST_F(RootRanking, MateIsAsQuickAsAZeroingMove) {
    SKIP_WITHOUT_TABLES();
    // At counter 97 only a mate (distance 1) still wins within the rule: 1 + 97 <= 99.
    Search::RootMoves moves = root_moves("k7/8/1K6/8/8/8/7Q/8 w - - 97 80");
    ASSERT_TRUE(root_probe(tables(), pos, moves, true));
    for (const auto& m : moves) {
        SCOPED_TRACE(int(m.pv[0]));
        // Qh8 is the one mate in one. A slower win needs at least 3 plies, and 3 + 97 = 100 is
        // over the limit, so its rank drops below 1000.
        if (m.pv[0] == make_move(SQ_H2, SQ_H8))
            EXPECT_EQ(m.tbRank, 1000);
        else
            EXPECT_LT(m.tbRank, 1000);
    }
}

TEST_F(RootRanking, WdlRanking) {
    SKIP_WITHOUT_TABLES();
    for (const bool rule50 : {true, false}) {
        Search::RootMoves moves = root_moves("8/8/8/3k4/8/8/8/KQ6 w - - 0 1");
        // KQvK is won long before the fifty-move rule matters, so the ranks must be the same with
        // and without it.
        ASSERT_TRUE(root_probe_wdl(tables(), pos, moves, rule50));
        for (const auto& m : moves) {
            WDLScore wdl = result_of(m.pv[0]);
            EXPECT_EQ(m.tbRank, wdl == WdlWin ? 1000 : 0);
            EXPECT_EQ(m.tbScore, wdl == WdlWin ? TbWinScore : VALUE_DRAW);
        }
    }

    // The losing side: every move loses.
    Search::RootMoves moves = root_moves("8/8/8/3k4/8/8/8/KQ6 b - - 0 1");
    ASSERT_TRUE(root_probe_wdl(tables(), pos, moves, false));
    for (const auto& m : moves) {
        EXPECT_EQ(m.tbRank, -1000);
        EXPECT_EQ(m.tbScore, -TbWinScore);
    }
}

TEST_F(RootRanking, RankingSortsAndStopsProbingInTheSearch) {
    SKIP_WITHOUT_TABLES();
    Search::RootMoves moves = root_moves("8/8/8/3k4/8/8/8/KQ6 w - - 0 1");
    // The moves arrive in generator order, so the sorting checked below is the work of this call.
    probes = rank_root_moves(&tables(), pos, moves, settings);
    EXPECT_TRUE(probes.rootInTB);
    // A root ranked by distance needs no more probing in the search, so the cardinality is
    // switched to 0.
    EXPECT_EQ(probes.cardinality, 0);
    EXPECT_EQ(probes.probeDepth, 0); // the limit 7 was above the tables
    EXPECT_TRUE(probes.useRule50);
    EXPECT_TRUE(std::is_sorted(moves.begin(), moves.end(),
                               [](const auto& a, const auto& b) { return a.tbRank > b.tbRank; }));
    EXPECT_EQ(moves.front().tbRank, 1000);
    EXPECT_EQ(moves.back().tbRank, 0);
}

TEST_F(RootRanking, WithoutDistanceTablesTheWdlRankingIsUsed) {
    SKIP_WITHOUT_TABLES();
    ScratchFolder dir;
    // Links the WDL files and leaves out the distance files, which makes root_probe fail and
    // forces the fallback.
    for (const std::string& m : all_materials())
        std::filesystem::create_symlink(syzygy_dir() + "/" + m + ".rtbw", dir.file(m + ".rtbw"));
    use_tables(dir.path());

    Search::RootMoves moves = root_moves("8/8/8/3k4/8/8/8/KQ6 w - - 0 1");
    EXPECT_FALSE(root_probe(tables(), pos, moves, true));
    probes = rank_root_moves(&tables(), pos, moves, settings);
    EXPECT_TRUE(probes.rootInTB);
    EXPECT_EQ(moves.front().tbRank, 1000);
    // WDL ranks give all winning moves the same 1000 and do not show which one makes progress.
    EXPECT_EQ(probes.cardinality, 4); // winning: the search keeps probing

    // King and knight cannot beat a bare king, so there is no win to make progress with.
    moves = root_moves("8/8/8/3k4/8/8/8/KN6 w - - 0 1");
    probes = rank_root_moves(&tables(), pos, moves, settings);
    EXPECT_TRUE(probes.rootInTB);
    EXPECT_EQ(probes.cardinality, 0); // not winning
}

TEST_F(RootRanking, UnrankedRoots) {
    SKIP_WITHOUT_TABLES();
    struct Case {
        const char* fen;
        int limit;
        int cardinality;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", 7, 4},    // a castling right remains
        {"8/8/8/3k4/8/8/1r6/KQ4N1 w - - 0 1", 7, 4}, // more pieces than the tables
        {"8/8/8/3k4/8/8/8/KQ6 w - - 0 1", 0, 0},     // probing switched off
        {"8/8/8/3k4/8/8/8/KQ6 w - - 0 1", 2, 2},     // below the piece count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        settings.probeLimit = c.limit;
        Search::RootMoves moves = root_moves(c.fen);
        // Starts from a nonzero rank, so the zeros checked below prove that the call resets it.
        for (auto& m : moves) m.tbRank = 7;
        probes = rank_root_moves(&tables(), pos, moves, settings);
        EXPECT_FALSE(probes.rootInTB);
        // The limit is capped by the largest table, so 7 becomes 4. A limit of 2 stays 2, which is
        // less than the three pieces on the board.
        EXPECT_EQ(probes.cardinality, c.cardinality);
        for (const auto& m : moves) EXPECT_EQ(m.tbRank, 0);
    }
}

TEST_F(RootRanking, MissingTablesLeaveTheRootUnranked) {
    SKIP_WITHOUT_TABLES();
    ScratchFolder dir;
    // KRvK is there for the replies Rxb1, so KQvK is the table that is lacking.
    std::filesystem::create_symlink(syzygy_dir() + "/KRvK.rtbw", dir.file("KRvK.rtbw"));
    std::filesystem::create_symlink(syzygy_dir() + "/KQvKR.rtbw", dir.file("KQvKR.rtbw"));
    use_tables(dir.path());
    // Qxb2 leads to KQvK, which is missing.
    Search::RootMoves moves = root_moves("8/8/8/3k4/8/8/1r6/KQ6 w - - 0 1");
    probes = rank_root_moves(&tables(), pos, moves, settings);
    EXPECT_FALSE(probes.rootInTB);
    // One move without an answer drops the whole ranking; no move may keep a partial rank.
    for (const auto& m : moves) EXPECT_EQ(m.tbRank, 0);
}

} // namespace
