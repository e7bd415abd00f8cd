/*
 * Runs the shards script and holds it to one rule: splitting work must not change the result.
 * Three tests make a reference file in one undivided run, repeat the same work in shards and
 * compare the joined file with the reference in full. The shards are run either by the script
 * itself or by separate array tasks whose files a later call joins. The last test gives the script
 * commands it must turn down with status 2. Each test works in a scratch folder of its own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "support/engine_session.h"
#include "support/scratch_dir.h"
#include "support/test_programs.h"

using namespace Halvane::TestSupport;

namespace {

const std::string Script = ORVEK_SOURCE_DIR "/scripts/shards";
const std::string Datagen = ORVEK_PROGRAM_DIR "/orvek-datagen";
const std::string Match = ORVEK_PROGRAM_DIR "/orvek-match";

using Finished = FinishedRun;

// A run that yields no exit status equals neither 0 nor 2, so the status checks below fail on it
// too. The time limit covers a whole sharded run, not each shard.
Finished run(const std::string& program, const std::vector<std::string>& args) {
    return run_to_end(args, program, std::chrono::seconds(120));
}

bool have_parallel() { return std::system("parallel --version >/dev/null 2>&1") == 0; }

// Few short games of a shallow search.
const std::vector<std::string> QuickGames = {"--depth", "3", "--hash", "1", "--seed", "9"};

} // namespace

TEST(Shards, GenerationInShardsIsOneRunAndResumesWhatFailed) {
    if (!have_parallel()) GTEST_SKIP() << "GNU parallel not installed";
    ScratchFolder dir;
    std::vector<std::string> whole = {"--out", dir.file("whole.txt"), "--games", "7"};
    whole.insert(whole.end(), QuickGames.begin(), QuickGames.end());
    ASSERT_EQ(run(Datagen, whole).status, 0);

    // The script's own options end at "--" and the program's follow, so "--" has to stay last here
    // for QuickGames to be appended. --keep leaves the shard files in games.txt.shards, which the
    // second and third runs depend on.
    std::vector<std::string> sharded = {
        "datagen", "--shards", "3",         "--games", "7",      "--out", dir.file("games.txt"),
        "--jobs",  "2",        "--program", Datagen,   "--keep", "--"};
    sharded.insert(sharded.end(), QuickGames.begin(), QuickGames.end());
    const Finished first = run(Script, sharded);
    ASSERT_EQ(first.status, 0) << first.errors;
    EXPECT_NE(first.errors.find("[games 3-4] wrote 2 games"), std::string::npos) << first.errors;
    EXPECT_EQ(file_text(dir.file("games.txt")), file_text(dir.file("whole.txt")));

    // A shard cut short is played again, and only that one.
    ASSERT_EQ(std::remove(dir.file("games.txt").c_str()), 0);
    // Shard 1 is now incomplete while shards 0 and 2 are still whole, hence 1 of 3 to run. The
    // joined file had to be removed first, because the script refuses an --out that exists.
    std::ofstream(dir.file("games.txt.shards/shard-1.txt")) << "half a game";
    const Finished again = run(Script, sharded);
    ASSERT_EQ(again.status, 0) << again.errors;
    EXPECT_NE(again.errors.find("1 of 3 shards to run"), std::string::npos) << again.errors;
    EXPECT_EQ(file_text(dir.file("games.txt")), file_text(dir.file("whole.txt")));

    // Other options are another run: its shards are not mixed with these.
    ASSERT_EQ(std::remove(dir.file("games.txt").c_str()), 0);
    // QuickGames was appended last and ends with the value of --seed, so back() is that value.
    // Anything appended after it would make this line change the wrong argument.
    sharded.back() = "10"; // the seed
    const Finished other = run(Script, sharded);
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.errors.find("holds the shards of another run"), std::string::npos)
        << other.errors;
}

TEST(Shards, JobSystemTasksPlayOneShardEachAndTheScriptJoinsThem) {
    // No GNU parallel needed: the tasks play the shards, the script only joins.
    ScratchFolder dir;
    std::vector<std::string> whole = {"--out", dir.file("whole.txt"), "--games", "5"};
    whole.insert(whole.end(), QuickGames.begin(), QuickGames.end());
    ASSERT_EQ(run(Datagen, whole).status, 0);

    const std::vector<std::string> plan = {
        "--shards", "3", "--games", "5", "--out", dir.file("games.txt"), "--program", Datagen};
    // env sets both variables for the child alone and then runs the script, so tasks can differ in
    // their shard number without touching this process's environment.
    auto task = [&](const std::string& id) {
        // What Slurm gives an array task, without Slurm.
        std::vector<std::string> args = {"SLURM_ARRAY_TASK_ID=" + id,
                                         "SLURM_SUBMIT_DIR=" ORVEK_SOURCE_DIR,
                                         ORVEK_SOURCE_DIR "/scripts/shards.slurm", "datagen"};
        args.insert(args.end(), plan.begin(), plan.end());
        args.push_back("--");
        args.insert(args.end(), QuickGames.begin(), QuickGames.end());
        return std::make_unique<EngineSession>(args, "/usr/bin/env");
    };
    {
        // All at once, as the job system starts them.
        std::vector<std::unique_ptr<EngineSession>> tasks;
        for (const char* id : {"0", "1", "2"}) tasks.push_back(task(id));
        for (auto& t : tasks) {
            t->close_input();
            t->read_all(std::chrono::seconds(120));
            EXPECT_EQ(t->wait_exit(std::chrono::seconds(120)), 0) << t->error_text();
        }
    }
    std::vector<std::string> join = {"datagen"};
    join.insert(join.end(), plan.begin(), plan.end());
    join.push_back("--");
    join.insert(join.end(), QuickGames.begin(), QuickGames.end());
    const Finished joined = run(Script, join);
    ASSERT_EQ(joined.status, 0) << joined.errors;
    // This check is what shows that the tasks did the work: had the script played missing shards
    // itself, the joined file could still match the reference.
    EXPECT_NE(joined.errors.find("0 of 3 shards to run"), std::string::npos) << joined.errors;
    EXPECT_EQ(file_text(dir.file("games.txt")), file_text(dir.file("whole.txt")));

    const Finished outside = run(ORVEK_SOURCE_DIR "/scripts/shards.slurm", {"datagen"});
    EXPECT_EQ(outside.status, 2);
    EXPECT_NE(outside.errors.find("sbatch --array"), std::string::npos) << outside.errors;
}

TEST(Shards, MatchInShardsAddsUpToOneRun) {
    if (!have_parallel()) GTEST_SKIP() << "GNU parallel not installed";
    ScratchFolder dir;
    const std::string fake = test_program("fake_engine");
    // There is one opening for each pair, played with both colours. The second engine dies in both
    // games of the first pair, giving two wins, and the bare kings draw the other four games.
    std::ofstream(dir.file("o.epd")) << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"
                                        "8/8/4k3/8/8/4K3/8/8 w - -\n"
                                        "8/8/4k3/8/8/4K3/8/8 w - -\n";
    // An engine that moves against one that dies on its first move, or bare kings: won and
    // drawn pairs.
    const std::vector<std::string> match = {"--engine1",    fake + " e2e4",   "--engine2",
                                            fake + " exit", "--tc",           "1",
                                            "--openings",   dir.file("o.epd")};
    std::vector<std::string> whole = {"--pairs", "3", "--results", dir.file("whole.json")};
    whole.insert(whole.end(), match.begin(), match.end());
    ASSERT_EQ(run(Match, whole).status, 0);

    std::vector<std::string> sharded = {
        "match",  "--shards", "2",         "--pairs", "3", "--results", dir.file("r.json"),
        "--jobs", "2",        "--program", Match,     "--"};
    sharded.insert(sharded.end(), match.begin(), match.end());
    // Only the sharded run gets --sprt. It adds the LLR to the printed summary, while the results
    // file must still equal the one from the run without it.
    sharded.insert(sharded.end(), {"--sprt", "elo0=0", "elo1=100"});
    const Finished done = run(Script, sharded);
    ASSERT_EQ(done.status, 0) << done.errors;
    EXPECT_NE(done.output.find("Combined 2 shards"), std::string::npos) << done.output;
    // Two wins and four draws score (2 + 4 * 0.5) / 6 = 2/3, and 400 * log10((2/3) / (1/3)) =
    // 120.4. All six games are needed for this figure, so one shard's result would not give it.
    EXPECT_NE(done.output.find("W 2 D 4 L 0, Elo +120.4 +/- 264.5, LLR"), std::string::npos)
        << done.output;
    EXPECT_EQ(file_text(dir.file("r.json")), file_text(dir.file("whole.json")));
}

TEST(Shards, RefusesWhatItCannotSplit) {
    ScratchFolder dir;
    std::ofstream(dir.file("taken.txt")) << "keep\n";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Limits are tested one step past the edge: five shards for four games would leave a shard
    // empty, and two shards are numbered 0 and 1, so --only 2 is out of range.
    const Case cases[] = {
        {{"frobnicate"}, "datagen or match first"},
        {{"datagen", "--shards", "0", "--games", "4", "--out", dir.file("x")}, "--shards takes"},
        {{"datagen", "--shards", "5", "--games", "4", "--out", dir.file("x")}, "more shards (5)"},
        {{"datagen", "--shards", "2", "--games", "4"}, "--out FILE is needed"},
        {{"datagen", "--shards", "2", "--games", "4", "--out", dir.file("taken.txt")}, "exists"},
        {{"datagen", "--shards", "2", "--games", "4", "--out", dir.file("x"), "--pairs", "2"},
         "unknown argument --pairs"},
        {{"match", "--shards", "2", "--pairs", "4", "--results", dir.file("x"), "--program", Match,
          "--", "--first-pair", "3"},
         "--first-pair is set by this script"},
        {{"datagen", "--shards", "2", "--games", "4", "--out", dir.file("x"), "--only", "2"},
         "--only takes a shard number from 0 to 1"},
        {{"datagen", "--shards", "2", "--games", "4", "--out", dir.file("x"), "--program", Datagen,
          "--", "--time", "5"},
         "--time would cut them short"},
    };
    // There is no skip for a missing GNU parallel here: bad arguments must be refused with their
    // own message whether or not it is installed.
    for (const Case& c : cases) {
        const Finished done = run(Script, c.args);
        EXPECT_EQ(done.status, 2) << c.message;
        EXPECT_NE(done.errors.find(c.message), std::string::npos) << done.errors;
    }
    // The refusal has to come before the script opens the output for writing, or the old text
    // would be lost.
    EXPECT_EQ(file_text(dir.file("taken.txt")), "keep\n");
}
