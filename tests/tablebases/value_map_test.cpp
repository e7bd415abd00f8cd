/*
 * Checks how a stored distance becomes a number of plies, with and without a value map. One test
 * feeds map_score hand-made maps. The other rewrites the real KRvKR distance file so that its
 * 8-bit map becomes a 16-bit one, loads it beside links to the other tables, and expects the same
 * distances as before. The answers from the real file must therefore be collected before the
 * registry moves to the rewritten one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "board/position.h"
#include "tablebases/decode.h"
#include "tablebases/header.h"
#include "tablebases/tables.h"
#include "tablebases/tbprobe.h"
#include "tb_support.h"

using namespace Halvane;
using namespace Halvane::Tablebases;
using namespace Halvane::TbTest;

namespace {

class ValueMap : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_board(); }
    void TearDown() override { tables().init("<empty>"); }
};

TEST_F(ValueMap, StoredValuesBecomePlies) {
    TBTable e("KRvKR");
    // Two maps of class 0 (wins), one 8-bit, one 16-bit, at entry 1 after their counts.
    const uint8_t bytes[] = {2, 7, 9};
    // Little-endian 16-bit entries: a count of 2, then 0x012C = 300 and 5.
    const uint8_t wide[] = {2, 0, 0x2C, 0x01, 0x05, 0x00};
    PairsData& d = e.parts[0][0];
    // Counted in entries, not bytes: index 1 is byte 1 in the narrow map and byte 2 in the wide
    // one.
    d.valueMapIndex[0] = 1;
    d.valueMapCount[0] = 2;

    struct Case {
        uint8_t flags;
        const uint8_t* map;
        int value;
        WDLScore wdl;
        int plies;
    } cases[] = {
        {0, nullptr, 5, WdlWin, 11},              // full moves, doubled
        {WinPlies, nullptr, 5, WdlWin, 6},        // plies as stored
        {WinPlies, nullptr, 5, WdlLoss, 11},      // only wins are in plies
        {LossPlies, nullptr, 5, WdlLoss, 6},      // only losses are in plies
        {WinPlies, nullptr, 5, WdlCursedWin, 11}, // fifty-move cases always doubled
        {Mapped, bytes, 1, WdlWin, 19},           // 9 from the map, doubled
        {Mapped | WinPlies, bytes, 0, WdlWin, 8}, // 7 from the map
        {Mapped | Wide | WinPlies, wide, 0, WdlWin, 301},
        {Mapped | Wide, wide, 1, WdlWin, 11},
        {Mapped, bytes, 2, WdlWin, -1}, // beyond the map: damaged
    };
    for (const Case& c : cases) {
        d.flags = c.flags;
        e.dtzMap = c.map;
        // The result is the value plus 1 when it is in plies, or twice the value plus 1 when it is
        // in full moves: 9 gives 19, and 300 in plies gives 301.
        EXPECT_EQ(map_score(e, 0, c.value, c.wdl), c.plies)
            << int(c.flags) << " " << c.value << " " << c.wdl;
    }
    // e was declared before the arrays and outlives them, so its pointer into them is cleared.
    e.dtzMap = nullptr;
}

// Rewrites a distance file whose value map has 8-bit entries into the 16-bit layout.
std::vector<uint8_t> widen_value_map(const std::vector<uint8_t>& real, const TBTable& e) {
    // The section offsets are taken from the pointers of the loaded table, so e must still be
    // mapped from the same file as real.
    const uint8_t* base = static_cast<const uint8_t*>(e.baseAddress);
    const PairsData& d = e.parts[0][0];
    size_t mapStart = size_t(e.dtzMap - base);
    size_t sparseStart = size_t(d.sparseIndex - base);
    // A block length takes two bytes.
    size_t blockLengthsEnd = size_t(d.blockLengths - base) + 2 * d.blockLengthCount;
    size_t dataStart = size_t(d.blockData - base);

    std::vector<uint8_t> out(real.begin(), real.begin() + long(mapStart));
    out[10] |= Wide; // the size header's flags follow the 10 bytes of file header
    size_t at = mapStart;
    // Four maps follow one another, each a count and then its entries. The bytes 2, 7, 9 become 2,
    // 0, 7, 0, 9, 0.
    for (int i = 0; i < 4; ++i) {
        int count = real[at++];
        out.push_back(uint8_t(count));
        out.push_back(0);
        for (int k = 0; k < count; ++k) {
            out.push_back(real[at++]);
            out.push_back(0);
        }
    }
    // Copying resumes at the sparse index, which leaves out any padding that followed the old map.
    out.insert(out.end(), real.begin() + long(sparseStart), real.begin() + long(blockLengthsEnd));
    while (out.size() % 64) out.push_back(0);
    // The block data begins on a 64-byte boundary, which the padding above restores after the
    // longer map has shifted everything.
    out.insert(out.end(), real.begin() + long(dataStart), real.end());
    while (out.size() % 64 != 16) out.push_back(0);
    // A table file's size leaves 16 when divided by 64, so 1000 bytes would be padded to 1040.
    return out;
}

TEST_F(ValueMap, WideMapsDecodeLikeNarrowOnes) {
    SKIP_WITHOUT_TABLES();
    // KRvKR: pawnless, one part, an 8-bit value map.
    std::vector<uint8_t> real = read_file(syzygy_dir() + "/KRvKR.rtbz");
    // The flags byte must be exactly Mapped: the rewrite reads the old map as 8-bit entries.
    ASSERT_EQ(real[4 + 1 + 1 + 4], Mapped);

    ::testing::internal::CaptureStdout();
    tables().init(syzygy_dir());
    ::testing::internal::GetCapturedStdout();

    std::mt19937_64 rng(9);
    std::vector<std::string> fens;
    std::vector<int> expected;
    for (int i = 0; i < 400; ++i) {
        fens.push_back(random_fen("KRvKR", WHITE, Color(i % 2), rng));
        StateInfo st;
        Position pos;
        pos.set(fens.back(), false, &st, nullptr);
        ProbeState state;
        expected.push_back(probe_dtz(tables(), pos, &state));
        ASSERT_NE(state, ProbeFailed);
    }

    StateInfo st;
    Position pos;
    const TBTable* e = tables().get<DTZ>(pos.set("KRvKR", WHITE, &st).material_key());
    // A table is mapped when first probed, so the address is set thanks to the loop above.
    ASSERT_TRUE(e && e->baseAddress);
    // Must come before the next init, which drops the mapping that e points into.
    std::vector<uint8_t> widened = widen_value_map(real, *e);

    ScratchFolder dir;
    for (const std::string& m : all_materials())
        for (const char* ext : {".rtbw", ".rtbz"})
            if (m != "KRvKR" || std::string(ext) != ".rtbz")
                std::filesystem::create_symlink(syzygy_dir() + "/" + m + ext, dir.file(m + ext));
    // Written as a file of its own. A link here would send the write through to the real table.
    write_file(dir.file("KRvKR.rtbz"), widened);
    ::testing::internal::CaptureStdout();
    tables().init(dir.path());
    ::testing::internal::GetCapturedStdout();

    int nonZero = 0;
    for (size_t i = 0; i < fens.size(); ++i) {
        StateInfo st2;
        Position p;
        p.set(fens[i], false, &st2, nullptr);
        ProbeState state;
        EXPECT_EQ(probe_dtz(tables(), p, &state), expected[i]) << fens[i];
        nonZero += expected[i] != 0;
    }
    // Looked up again, since e belonged to the earlier load.
    const TBTable* wide = tables().get<DTZ>(pos.material_key());
    ASSERT_TRUE(wide && wide->baseAddress);
    EXPECT_TRUE(wide->parts[0][0].flags & Wide);
    // Draws have distance 0 and would match whatever the map held, so enough decisive positions
    // are required.
    EXPECT_GT(nonZero, 20);
}

} // namespace
