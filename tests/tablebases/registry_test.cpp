/*
 * Checks how the registry turns a path list into usable tables: which files count, under which
 * keys a table is found, and what missing or malformed files lead to. Most tests fill scratch
 * folders with links or altered copies, register them through init_and_capture, and then look up
 * keys or probe a position. Registration does not judge a file's contents; that happens at the
 * first probe, so complaints about bad files are expected there and not from init.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "board/position.h"
#include "tablebases/tables.h"
#include "tablebases/tbprobe.h"
#include "tb_support.h"

using namespace Halvane;
using namespace Halvane::Tablebases;
using namespace Halvane::TbTest;

namespace {

class Registry : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_board(); }
    // Leaves the registry empty, so that no test can lean on tables registered by another.
    void TearDown() override { tables().init("<empty>"); }
};

// Returns the whole text so that callers can compare it exactly; callers that ignore it still keep
// the test output quiet.
std::string init_and_capture(const std::string& paths) {
    ::testing::internal::CaptureStdout();
    tables().init(paths);
    return ::testing::internal::GetCapturedStdout();
}

// Links both files of a material, which init counts as one table. With only one of them, one of
// the two probes would fail.
void link_table(const std::string& material, const ScratchFolder& dir) {
    for (const char* ext : {".rtbw", ".rtbz"})
        std::filesystem::create_symlink(syzygy_dir() + "/" + material + ext,
                                        dir.file(material + ext));
}

// Callers must look at state before trusting the value, because a failed probe returns WdlDraw as
// well.
WDLScore probe_fen(const std::string& fen, ProbeState& state) {
    StateInfo st;
    Position pos;
    pos.set(fen, false, &st, nullptr);
    return probe_wdl(tables(), pos, &state);
}

TEST_F(Registry, EmptyPathRegistersNothingAndSaysNothing) {
    for (const char* paths : {"<empty>", ""}) {
        EXPECT_EQ(init_and_capture(paths), "");
        EXPECT_EQ(tables().max_cardinality(), 0);
        EXPECT_EQ(tables().size(), 0u);
    }
}

TEST_F(Registry, FindsEveryRealTable) {
    SKIP_WITHOUT_TABLES();
    // With three pieces there are 5 materials. With four there are 15 that put two pieces beside
    // one king and 15 with one piece on each side, which makes 35.
    EXPECT_EQ(init_and_capture(syzygy_dir()), "info string Found 35 tablebases\n");
    EXPECT_EQ(tables().max_cardinality(), 4);
    EXPECT_EQ(tables().size(), 35u);
}

TEST_F(Registry, OneMaterialIsFoundUnderBothColourings) {
    SKIP_WITHOUT_TABLES();
    ScratchFolder dir;
    link_table("KQvK", dir);
    EXPECT_EQ(init_and_capture(dir.path()), "info string Found 1 tablebases\n");
    EXPECT_EQ(tables().max_cardinality(), 3);

    StateInfo st;
    Position pos;
    // The key is copied before the next call sets pos and st up again with the colours swapped.
    Key white = pos.set("KQvK", WHITE, &st).material_key();
    Key black = pos.set("KQvK", BLACK, &st).material_key();
    ASSERT_NE(tables().get<WDL>(white), nullptr);
    EXPECT_EQ(tables().get<WDL>(white), tables().get<WDL>(black));
    ASSERT_NE(tables().get<DTZ>(white), nullptr);
    EXPECT_EQ(tables().get<DTZ>(white), tables().get<DTZ>(black));
    // One key leads to two separate entries, one for each kind of table.
    EXPECT_NE(tables().get<WDL>(white), tables().get<DTZ>(white));
    EXPECT_EQ(tables().get<WDL>(pos.set("KRvK", WHITE, &st).material_key()), nullptr);
}

TEST_F(Registry, LaterDirectoriesAreSearched) {
    SKIP_WITHOUT_TABLES();
    ScratchFolder first, second;
    link_table("KQvK", second);
    // The doubled colon makes an empty entry between the two directories, which must not stop the
    // search.
    EXPECT_EQ(init_and_capture(first.path() + "::" + second.path()),
              "info string Found 1 tablebases\n");

    ProbeState state;
    EXPECT_EQ(probe_fen("8/8/8/3k4/8/8/8/KQ6 w - - 0 1", state), WdlWin);
    EXPECT_EQ(state, ProbeOk);
    EXPECT_EQ(probe_fen("8/8/8/3k4/8/8/8/KQ6 b - - 0 1", state), WdlLoss);
    EXPECT_EQ(state, ProbeOk);
}

// A folder that merely carries a table's name is not the table: it neither counts as found nor
// hides the real file in a later directory.
TEST_F(Registry, FoldersNamedLikeTablesAreSkipped) {
    SKIP_WITHOUT_TABLES();
    ScratchFolder first, second;
    for (const char* ext : {".rtbw", ".rtbz"})
        std::filesystem::create_directory(first.file("KQvK" + std::string(ext)));
    // A path that yields nothing is still reported with a count of 0, unlike an empty path, which
    // prints nothing.
    EXPECT_EQ(init_and_capture(first.path()), "info string Found 0 tablebases\n");
    EXPECT_EQ(tables().max_cardinality(), 0);

    link_table("KQvK", second);
    EXPECT_EQ(init_and_capture(first.path() + ":" + second.path()),
              "info string Found 1 tablebases\n");

    StateInfo st;
    Position pos;
    pos.set("8/8/8/3k4/8/8/8/KQ6 w - - 0 1", false, &st, nullptr);
    ProbeState state;
    EXPECT_EQ(probe_wdl(tables(), pos, &state), WdlWin);
    EXPECT_EQ(state, ProbeOk);
    // This needs the distance file, so it shows that the folder named after it did not hide the
    // real one either.
    EXPECT_GT(probe_dtz(tables(), pos, &state), 0);
    EXPECT_EQ(state, ProbeOk);
}

TEST_F(Registry, MissingFilesFailTheProbe) {
    SKIP_WITHOUT_TABLES();
    ScratchFolder dir;
    // Registered through its win/draw/loss file; the distance file is not there.
    std::filesystem::create_symlink(syzygy_dir() + "/KRvK.rtbw", dir.file("KRvK.rtbw"));
    init_and_capture(dir.path());

    StateInfo st;
    Position pos;
    pos.set("8/8/8/3k4/8/8/8/KR6 w - - 0 1", false, &st, nullptr);
    ProbeState state;
    EXPECT_EQ(probe_wdl(tables(), pos, &state), WdlWin);
    // The 0 comes with ProbeFailed and does not mean a draw; the probe just before called the same
    // position a win.
    EXPECT_EQ(probe_dtz(tables(), pos, &state), 0);
    EXPECT_EQ(state, ProbeFailed);

    // Material without a table at all.
    EXPECT_EQ(probe_fen("8/8/8/3k4/8/8/8/KQ6 w - - 0 1", state), WdlDraw);
    EXPECT_EQ(state, ProbeFailed);
}

TEST_F(Registry, SameHomeSlotKeysAreAllFound) {
    // A registry apart from tables(), so the keys can be made up. The two tables only serve as
    // addresses to tell apart.
    auto registry = std::make_unique<TBTables>();
    TBTable a("KQvK"), b("KRvK");
    // The shift leaves the low 20 bits at 100 for all six keys, so they compete for one home slot.
    // Key 101, inserted afterwards, belongs right beside that crowded place.
    for (Key k = 1; k <= 6; ++k) registry->insert(k << 20 | 100, k % 2 ? &a : &b, &b);
    registry->insert(101, &b, &a);
    for (Key k = 1; k <= 6; ++k) EXPECT_EQ(registry->get<WDL>(k << 20 | 100), k % 2 ? &a : &b);
    EXPECT_EQ(registry->get<DTZ>(101), &a);
    // A key that was not inserted but shares the low bits must give null and not a neighbour's
    // table.
    EXPECT_EQ(registry->get<WDL>(7 << 20 | 100), nullptr);
}

using RegistryDeathTest = Registry;

TEST_F(RegistryDeathTest, OverflowEndsTheEngine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both keys end in twelve one bits, and the second already finds no room. The insertion then
    // ends the process, so it has to run in a child.
    EXPECT_EXIT(
        {
            auto registry = std::make_unique<TBTables>();
            TBTable a("KQvK");
            registry->insert(0x1FFF, &a, &a);
            registry->insert(0x2FFF, &a, &a);
        },
        ::testing::ExitedWithCode(1), "TB hash table size too low!");
}

TEST_F(RegistryDeathTest, SizeRule) {
    SKIP_WITHOUT_TABLES();
    // In this style the child process runs the test again from its start up to EXPECT_EXIT, so it
    // writes its own files and registers them before the fatal probe.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScratchFolder dir;
    // KNvK holds a single value per side and is 80 bytes long: 80 mod 64 = 16 passes.
    std::vector<uint8_t> bytes = read_file(syzygy_dir() + "/KNvK.rtbw");
    ASSERT_EQ(bytes.size(), 80u);
    write_file(dir.file("KNvK.rtbw"), bytes);
    init_and_capture(dir.path());

    ProbeState state;
    EXPECT_EQ(probe_fen("8/8/8/3k4/8/8/8/KN6 w - - 0 1", state), WdlDraw);
    EXPECT_EQ(state, ProbeOk);

    // One more byte makes 81, and 81 mod 64 = 17 breaks the rule.
    bytes.push_back(0);
    write_file(dir.file("KNvK.rtbw"), bytes);
    init_and_capture(dir.path());
    // init accepted the file by its name; the size is checked when the probe opens it, and a wrong
    // one ends the process instead of failing the probe.
    EXPECT_EXIT(probe_fen("8/8/8/3k4/8/8/8/KN6 w - - 0 1", state), ::testing::ExitedWithCode(1),
                "Corrupt tablebase file .*KNvK.rtbw");
}

TEST_F(Registry, WrongMagicIsReportedOnceAndTreatedAsMissing) {
    SKIP_WITHOUT_TABLES();
    ScratchFolder dir;
    std::vector<uint8_t> bytes = read_file(syzygy_dir() + "/KQvK.rtbw");
    // Only the magic is spoiled. The size stays valid, since a wrong size would end the process as
    // in SizeRule.
    bytes[0] ^= 0xFF;
    write_file(dir.file("KQvK.rtbw"), bytes);
    init_and_capture(dir.path());

    ProbeState state;
    ::testing::internal::CaptureStderr();
    probe_fen("8/8/8/3k4/8/8/8/KQ6 w - - 0 1", state);
    EXPECT_EQ(state, ProbeFailed);
    // The same table serves both sides to move, so this probe meets the refusal already recorded
    // and must fail without a second message.
    probe_fen("8/8/8/3k4/8/8/8/KQ6 b - - 0 1", state);
    EXPECT_EQ(state, ProbeFailed);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Comparing the whole text, not searching it, is what proves that the message appeared once.
    EXPECT_EQ(err, "Corrupted table in file " + dir.file("KQvK.rtbw") + "\n");
}

} // namespace
