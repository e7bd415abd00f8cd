/*
 * Feeds damaged copies of real table files to the prober and checks that it refuses them or stays
 * within the mapped bytes. For each material and extension a new folder holds links to the intact
 * files, and the test writes one altered copy beside them. Each round rewrites that copy,
 * registers the folder again, probes random positions and then inspects what was parsed. The
 * probes have to come before the inspection, because a table is opened only when a probe first
 * needs it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>

#include "board/position.h"
#include "tablebases/tables.h"
#include "tablebases/tbprobe.h"
#include "tb_support.h"

using namespace Halvane;
using namespace Halvane::Tablebases;
using namespace Halvane::TbTest;

namespace {

// One table of each layout: unique pieces, symmetric, two kings leading, pawns on one side and
// on both sides, a large distance table.
const char* const Damaged[] = {"KQvK", "KRvKR", "KNNvK", "KPvK", "KPvKP", "KRvKP", "KBNvK"};

class DamagedFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_board(); }
    // Runs before the fixture's members are destroyed, so the registry is emptied while dir is
    // still alive.
    void TearDown() override { tables().init("<empty>"); }

    // A directory with links to every real table except the one being damaged.
    void prepare(const std::string& material, const char* damagedExt) {
        // The damaged name gets no link, because writing through a link would change the real
        // table. The links need unused names, as create_symlink throws on an existing one, so each
        // material and extension starts with a new folder.
        for (const std::string& m : all_materials())
            for (const char* ext : {".rtbw", ".rtbz"})
                if (m != material || std::string(ext) != damagedExt)
                    std::filesystem::create_symlink(syzygy_dir() + "/" + m + ext,
                                                    dir->file(m + ext));
    }

    void reinit() {
        ::testing::internal::CaptureStdout();
        // Registering again makes the next probe open the copy just written instead of using what
        // the previous round had parsed.
        tables().init(dir->path());
        ::testing::internal::GetCapturedStdout();
    }

    // Probes positions of the material; counts the probes that came back with a value.
    int probe_some(const std::string& material, int count, std::mt19937_64& rng) {
        // Each position is probed twice, so 20 positions give at most 40 answers.
        int answered = 0;
        for (int i = 0; i < count; ++i) {
            StateInfo st;
            Position pos;
            std::string fen = random_fen(material, Color(i % 2), Color(i / 2 % 2), rng);
            pos.set(fen, false, &st, nullptr);
            ProbeState state;
            probe_wdl(tables(), pos, &state);
            answered += state != ProbeFailed;
            probe_dtz(tables(), pos, &state);
            answered += state != ProbeFailed;
            // A probe that fails halfway must still have taken back the moves it tried.
            EXPECT_EQ(pos.fen(), fen);
        }
        return answered;
    }

    // Sets up a position from the material name only to get the key under which the registry files
    // the table; the result is null if no such table is registered.
    static const TBTable* table_of(const std::string& material, const char* ext) {
        StateInfo st;
        Position pos;
        Key key = pos.set(material, WHITE, &st).material_key();
        return std::string(ext) == ".rtbw" ? tables().get<WDL>(key) : tables().get<DTZ>(key);
    }

    // Every region the parser accepted lies inside the mapping.
    void expect_regions_inside(const std::string& material) {
        StateInfo st;
        Position pos;
        Key key = pos.set(material, WHITE, &st).material_key();
        for (TBTable* e : {tables().get<WDL>(key), tables().get<DTZ>(key)}) {
            // A table no probe has needed is not ready, and a refused one is ready with a null
            // baseAddress; neither has regions to check.
            if (!e || !e->ready || !e->baseAddress) continue;
            const uint8_t* begin = static_cast<const uint8_t*>(e->baseAddress);
            const uint8_t* end = begin + e->mappingSize;
            auto inside = [&](const uint8_t* p, uint64_t n) {
                // An empty region passes whatever its pointer is. The length is compared with the
                // room left after p, because adding a huge n from a damaged header to p could wrap
                // around and seem to fit.
                return !n || (p && p >= begin && p <= end && n <= uint64_t(end - p));
            };
            for (auto& side : e->parts)
                for (const PairsData& d : side) {
                    // Parts without a first group are skipped, and so are single-value parts,
                    // which keep their answer in minCodeLength and need no code tables or blocks.
                    if (!d.groupLength[0] || (d.flags & SingleValue)) continue;
                    // Two bytes for each code length, both ends included: lengths 3 to 7 take 2 *
                    // 5 = 10 bytes.
                    EXPECT_TRUE(inside(d.lowestCode, 2u * (d.maxCodeLength - d.minCodeLength + 1)));
                    EXPECT_TRUE(inside(d.pairTree, 3u * d.symbolCount));
                    EXPECT_TRUE(inside(d.sparseIndex, 6 * d.sparseIndexCount));
                    EXPECT_TRUE(inside(d.blockLengths, 2u * d.blockLengthCount));
                    EXPECT_TRUE(inside(d.blockData, uint64_t(d.blockCount) * d.blockSize));
                    for (int i = 0; i < 4; ++i)
                        if (d.flags & Mapped) {
                            // Index and count are in entries, not bytes: a map starting at entry
                            // 10 with 5 values ends at entry 15, which is byte 30 when the values
                            // are wide.
                            uint64_t entries = d.valueMapIndex[i] + d.valueMapCount[i];
                            EXPECT_TRUE(inside(e->dtzMap, entries * (d.flags & Wide ? 2 : 1)));
                        }
                }
        }
    }

    std::unique_ptr<ScratchFolder> dir;
};

TEST_F(DamagedFiles, TruncatedCopiesFailWithoutCrashing) {
    SKIP_WITHOUT_TABLES();
    std::mt19937_64 rng(11);
    for (const char* material : Damaged)
        for (const char* ext : {".rtbw", ".rtbz"}) {
            SCOPED_TRACE(std::string(material) + ext);
            dir = std::make_unique<ScratchFolder>();
            prepare(material, ext);
            std::vector<uint8_t> real = read_file(syzygy_dir() + "/" + material + ext);

            // Keep the size 16 modulo 64 so the copy passes the size check.
            for (uint64_t size = 16; size < real.size();
                 size += std::max<uint64_t>(64, real.size() / 7 / 64 * 64)) {
                // The step is a seventh of the file rounded down to a multiple of 64, and at least
                // 64. A file of 10000 bytes steps by 1408 and is cut at 16, 1424, 2832 and so on.
                std::vector<uint8_t> cut(real.begin(), real.begin() + long(size));
                write_file(dir->file(std::string(material) + ext), cut);
                reinit();
                ::testing::internal::CaptureStderr();
                probe_some(material, 20, rng);
                std::string err = ::testing::internal::GetCapturedStderr();
                expect_regions_inside(material);
                // A cut through the data leaves regions that no longer fit: once the table was
                // needed it was refused, and said so.
                const TBTable* e = table_of(material, ext);
                if (e && e->ready) {
                    EXPECT_EQ(e->baseAddress, nullptr) << "size " << size;
                    EXPECT_NE(err.find("Corrupted table in file "), std::string::npos);
                }
            }
        }
}

TEST_F(DamagedFiles, CorruptedBytesGiveFailuresOrWrongValuesOnly) {
    SKIP_WITHOUT_TABLES();
    std::mt19937_64 rng(12);
    int parsedVariants = 0, answered = 0;
    for (const char* material : Damaged)
        for (const char* ext : {".rtbw", ".rtbz"}) {
            SCOPED_TRACE(std::string(material) + ext);
            dir = std::make_unique<ScratchFolder>();
            prepare(material, ext);
            std::vector<uint8_t> real = read_file(syzygy_dir() + "/" + material + ext);

            for (int variant = 0; variant < 60; ++variant) {
                std::vector<uint8_t> bytes = real;
                // Mostly the header, where a wrong number does the most damage; sometimes the
                // compressed data.
                int flips = 1 + int(rng() % 6);
                for (int i = 0; i < flips; ++i) {
                    size_t headerEnd = std::min<size_t>(bytes.size(), 512);
                    // Two variants in three hit the first 512 bytes but spare the first four,
                    // which hold the magic number, so that parsing gets beyond it. The third kind
                    // may hit any byte, the magic included.
                    size_t at = variant % 3 ? 4 + rng() % (headerEnd - 4) : rng() % bytes.size();
                    // The mask runs from 1 to 255 and is never 0, so each flip changes its byte,
                    // though a later flip at the same place can undo it.
                    bytes[at] ^= uint8_t(1 + rng() % 255);
                }
                write_file(dir->file(std::string(material) + ext), bytes);
                reinit();
                ::testing::internal::CaptureStderr();
                int n = probe_some(material, 20, rng);
                std::string err = ::testing::internal::GetCapturedStderr();
                expect_regions_inside(material);
                answered += n;
                // A round counts as parsed when its probes wrote nothing to standard error.
                parsedVariants += err.empty();
            }
        }
    std::cout << "parsed " << parsedVariants << " answered " << answered << "\n";
    // Enough damaged copies got past the header checks to exercise the guarded decoder.
    EXPECT_GT(parsedVariants, 50);
    // Seven materials, two extensions and 60 variants make 840 rounds of 40 probes, 33600 in all,
    // so this bound only catches a prober that refuses nearly everything.
    EXPECT_GT(answered, 1000);
}

} // namespace
