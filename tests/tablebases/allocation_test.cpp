/*
 * Counts heap allocations over a repeated round of probes. A first pass over 300 random positions
 * gets the tables mapped, and the second pass over the same positions must leave the counter where
 * it was.
 */
#include <gtest/gtest.h>

#include <random>

#include "alloc_counter.h"
#include "board/position.h"
#include "tablebases/tbprobe.h"
#include "tb_support.h"

using namespace Halvane;
using namespace Halvane::Tablebases;
using namespace Halvane::TbTest;

namespace {

TEST(TablebaseAllocations, ProbesAllocateNothingOnceTablesAreMapped) {
    init_board();
    SKIP_WITHOUT_TABLES();
    ::testing::internal::CaptureStdout();
    tables().init(syzygy_dir());
    ::testing::internal::GetCapturedStdout();

    std::mt19937_64 rng(8);
    constexpr int Count = 300;
    // Each position keeps a pointer to its own state, so the two arrays need the same lifetime;
    // static storage also keeps them off the stack.
    static StateInfo states[Count];
    static Position positions[Count];
    for (int i = 0; i < Count; ++i) {
        const std::string& material = all_materials()[size_t(i) % all_materials().size()];
        positions[i].set(random_fen(material, Color(i % 2), Color(i / 2 % 2), rng), false,
                         &states[i], nullptr);
    }

    ProbeState state;
    for (Position& pos : positions) { // first use maps the tables
        probe_wdl(tables(), pos, &state);
        probe_dtz(tables(), pos, &state);
    }

    long before = TbTest::allocation_count();
    int answered = 0;
    for (Position& pos : positions) {
        probe_wdl(tables(), pos, &state);
        answered += state != ProbeFailed;
        probe_dtz(tables(), pos, &state);
        answered += state != ProbeFailed;
    }
    EXPECT_GT(before, 0); // the counter sees this program's allocations
    EXPECT_EQ(TbTest::allocation_count() - before, 0);
    // Two probes per position make 600 answers. Without this check, probes that gave up early
    // would allocate nothing and still pass.
    EXPECT_EQ(answered, 2 * Count);
    tables().init("<empty>");
}

} // namespace
