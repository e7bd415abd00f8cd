#ifndef HALVANE_TESTS_TABLEBASES_TB_SUPPORT_H
#define HALVANE_TESTS_TABLEBASES_TB_SUPPORT_H

// Shared helpers of the tablebase tests: where the real tables are, temporary directories,
// random positions of a given material.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/position.h"
#include "support/scratch_dir.h"
#include "tablebases/tables.h"

namespace Halvane::TbTest {

// Sets up the board tables once.
void init_board();

// The tables the tests of this binary probe, as an engine holds them.
Tablebases::TBTables& tables();

// The directory of the real 3- and 4-piece tables, or "" when they are not there.
std::string syzygy_dir();

// Every material combination the real tables cover, e.g. "KRvKP".
const std::vector<std::string>& all_materials();

using TestSupport::ScratchFolder;

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// A legal position of the material (first-named side of colour strong) with stm to move and
// the fifty-move counter at 0.
std::string random_fen(const std::string& material, Color strong, Color stm, std::mt19937_64& rng);

// A position of pawn material where the side to move may capture en passant, or "" when the
// material does not allow one.
std::string random_ep_fen(const std::string& material, Color strong, Color stm,
                          std::mt19937_64& rng);

bool is_checkmate(const Position& pos);

} // namespace Halvane::TbTest

#define SKIP_WITHOUT_TABLES()                                                                      \
    do {                                                                                           \
        if (::Halvane::TbTest::syzygy_dir().empty())                                               \
            GTEST_SKIP() << "Syzygy tables not found: set ORVEK_DATA_DIR or provide "              \
                            "../shared/data/syzygy";                                               \
    } while (0)

namespace Halvane::TbTest {

// A suite that probes the real tables: they are loaded once for the suite (quietly) and
// unloaded after it; each test skips when they are absent.
class WithRealTables : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override { SKIP_WITHOUT_TABLES(); }
};

} // namespace Halvane::TbTest

#endif // HALVANE_TESTS_TABLEBASES_TB_SUPPORT_H
