/*
 * Checks the text added to the board print for tablebase results: a WDL line and a DTZ line, each
 * with a value and the probe's state, or nothing at all. A test first chooses the registered
 * directories with use_tables, then compares what tablebase_lines returns for a FEN. The order
 * matters, since the lines depend on the tables registered at that moment.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "board/position.h"
#include "search/thread.h"
#include "tablebases/print.h"
#include "tablebases/tbprobe.h"
#include "tb_support.h"

using namespace Halvane;
using namespace Halvane::Tablebases;
using namespace Halvane::TbTest;

namespace {

class BoardPrint : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_board(); }
    // The registry outlives the fixture, so it is emptied here and not left filled for the next
    // test.
    void TearDown() override { tables().init("<empty>"); }

    void use_tables(const std::string& paths) {
        ::testing::internal::CaptureStdout();
        tables().init(paths);
        ::testing::internal::GetCapturedStdout();
    }

    // The lines that follow the checkers line of the board print.
    std::string tablebase_lines(const std::string& fen) {
        StateInfo st;
        Position pos;
        pos.set(fen, false, &st, nullptr);
        std::ostringstream os;
        print_tablebase_lines(os, tables(), pos);
        return os.str();
    }
};

TEST_F(BoardPrint, ShowsBothProbes) {
    SKIP_WITHOUT_TABLES();
    use_tables(syzygy_dir());
    // White can take the undefended rook on b2 at once. A capture resets the fifty-move count,
    // hence a distance of 1.
    EXPECT_EQ(tablebase_lines("8/8/8/3k4/8/8/1r6/KQ6 w - - 0 1"),
              "\nTablebases WDL:  Win (Best move zeroes DTZ)\n"
              "Tablebases DTZ:    1 (Best move zeroes DTZ)");
    EXPECT_EQ(tablebase_lines("8/8/3k4/8/8/8/8/K5N1 b - - 0 1"),
              "\nTablebases WDL: Draw (Success)\nTablebases DTZ:    0 (Success)");
    EXPECT_EQ(tablebase_lines("8/8/3k4/8/8/8/8/K7 b - - 0 1"),
              "\nTablebases WDL: Draw (Success)\nTablebases DTZ:    0 (Success)");
}

TEST_F(BoardPrint, ShowsAFailedProbe) {
    SKIP_WITHOUT_TABLES();
    ScratchFolder dir;
    // Registered by its win/draw/loss file, which then turns out to be unusable.
    write_file(dir.file("KQvK.rtbw"), std::vector<uint8_t>(80, 0));
    use_tables(dir.path());
    ::testing::internal::CaptureStderr();
    // This position is won for White. The draw and the 0 are only what a failed probe returns, and
    // the state in brackets is what tells them from real results.
    EXPECT_EQ(tablebase_lines("8/8/8/3k4/8/8/8/KQ6 w - - 0 1"),
              "\nTablebases WDL: Draw (Failed)\nTablebases DTZ:    0 (Failed)");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Corrupted table in file"),
              std::string::npos);
}

TEST_F(BoardPrint, ProbesACopyNoSearchThreadOwns) {
    SKIP_WITHOUT_TABLES();
    use_tables(syzygy_dir());
    ThreadPool pool;
    // This thread is given no search; it serves as an owner whose node counter can be watched.
    auto thread = std::make_unique<Thread>(pool, 1);
    StateInfo st;
    Position pos;
    // The probes make moves; on the thread's own position they would count as its nodes.
    pos.set("8/8/8/3k4/8/8/1r6/KQ6 w - - 0 1", false, &st, thread.get());
    std::ostringstream os;
    print_tablebase_lines(os, tables(), pos);
    EXPECT_NE(os.str().find("Tablebases DTZ:"), std::string::npos);
    EXPECT_EQ(thread->nodes, 0u);
    // The printed position still points at its own state, so no probing move was left standing on
    // it.
    EXPECT_EQ(pos.state(), &st);
}

TEST_F(BoardPrint, NothingBeyondTheTablesOrWithCastlingRights) {
    SKIP_WITHOUT_TABLES();
    use_tables(syzygy_dir());
    // Five pieces are one more than the largest table holds. The next position has only three, but
    // White may still castle.
    EXPECT_EQ(tablebase_lines("8/8/8/3k4/8/8/1r6/KQ4N1 w - - 0 1"), "");
    EXPECT_EQ(tablebase_lines("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1"), "");
    use_tables("<empty>");
    // Bare kings print nothing here, although probe_wdl can call them a draw without any table.
    EXPECT_EQ(tablebase_lines("8/8/3k4/8/8/8/8/K7 b - - 0 1"), "");
}

} // namespace
