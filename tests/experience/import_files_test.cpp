// What both builders of experience from game collections share: whatever write fails, the
// experience file is left as it was before the run.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "experience/command_support.h"
#include "experience/exp_support.h"
#include "experience/game_fixtures.h"
#include "experience/maintenance.h"
#include "experience/rename_policy.h"

using namespace Halvane::Experience;

namespace {

const char* const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The same won game in both forms, White clearly better by both sides' reports.
std::string compact_game() {
    std::string line = std::string("{") + StartFen + ",w";
    for (int i = 0; i < 20; ++i)
        line += std::string(",") + ExpTest::UciOpening[i] + (i % 2 ? ":-700:20" : ":700:20");
    return line + "}\n";
}

std::string pgn_game() {
    return "[Result \"1-0\"]\n" + ExpTest::pgn_moves(20, ExpTest::white_better) + "1-0\n";
}

} // namespace

TEST(ImportFiles, AFailedWriteLeavesTheExperienceFileAsItWas) {
    const struct {
        const char* name;
        ExpTest::Command command;
        std::string games;
    } commands[] = {{"convert_compact_pgn", convert_compact_pgn, compact_game()},
                    {"import_pgn", import_pgn, pgn_game()}};
    for (const auto& c : commands) {
        const std::string dir = ExpTest::fresh_dir();
        const std::string games = dir + "/games", exp = dir + "/built.exp";
        ExpTest::write_bytes(games, c.games);
        const std::string original = ExpTest::v2_file({ExpTest::entry(0x4242, 12, 28, 10, 10, 3)});
        ExpTest::write_bytes(exp, original);
        const std::string taken = "; the file is as it was before this run";

        // The records cannot be appended.
        std::vector<std::string> out;
        {
            ExpTest::FileSizeLimit full(200);
            out = ExpTest::run(c.command, {games, exp});
        }
        ASSERT_FALSE(out.empty()) << c.name;
        EXPECT_EQ(out.back().rfind("Failed to write to <" + exp + "> (", 0), 0u) << out.back();
        EXPECT_EQ(out.back().substr(out.back().size() - taken.size()), taken) << out.back();
        EXPECT_EQ(ExpTest::read_bytes(exp), original) << c.name;

        // They are appended, but the rewrite cannot be moved into place.
        {
            ExpTest::RenamePolicy rule(ExpTest::RenameRule::FailFromPattern, ".tmp");
            out = ExpTest::run(c.command, {games, exp});
        }
        ASSERT_FALSE(out.empty()) << c.name;
        EXPECT_EQ(out.back(), "Failed to write to <" + exp + "> (the rewrite failed)" + taken);
        EXPECT_EQ(ExpTest::read_bytes(exp), original) << c.name;
        EXPECT_EQ(ExpTest::files_in(dir), (std::set<std::string>{"games", "built.exp"}));
    }
}
