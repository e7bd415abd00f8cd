#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eval/nnue/network_generator.h"
#include "support/engine_session.h"
#include "support/scratch_dir.h"

namespace Halvane {
namespace {

namespace fs = std::filesystem;
using TestSupport::file_text;
using TestSupport::FinishedRun;

const std::string Script = ORVEK_SOURCE_DIR "/scripts/network-round";
const std::string Header = "src/eval/nnue/evaluate_nnue.h";

// Opening moves with made-up scores: enough positions to train and validate on.
const char* const ShortGames =
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1;"
    "e2e4 20 e7e5 -15 g1f3 25 b8c6 -20 f1b5 30 a7a6 -25 b5a4 28 g8f6 -22 e1g1 30 f8e7 -26;0\n"
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1;"
    "d2d4 20 d7d5 -18 c2c4 25 e7e6 -22 b1c3 27 g8f6 -20 c1g5 30 f8e7 -25 e2e3 28 e8g8 -24;1\n"
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1;"
    "c2c4 15 e7e5 -10 b1c3 18 g8f6 -12 g2g3 20 d7d5 -15;0\n"
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1;"
    "g1f3 10 d7d5 -8 g2g3 12 g8f6 -9 f1g2 14 e7e6 -10 e1g1 15 f8e7 -12;-1\n";

void write_file(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> networks_of(const std::string& tree) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tree + "/networks"))
        names.push_back(entry.path().filename().string());
    return names;
}

// A project tree of its own: one network of pseudo-random weights and the line of the header
// that names it, which is all a round reads and changes in the tree.
struct Round {
    TestSupport::ScratchFolder folder;
    std::string tree = folder.file("tree"), dir = folder.file("round");
    std::string build = fs::path(TestSupport::engine_path()).parent_path().string();
    std::string shipped;

    Round() {
        fs::create_directories(tree + "/networks");
        Eval::NNUE::Generator::NetworkRecipe recipe;
        recipe.seed = 11;
        shipped = "nn-shipped.nnue";
        EXPECT_TRUE(Eval::NNUE::Generator::write_network(tree + "/networks/" + shipped, recipe));
        write_file(tree + "/" + Header,
                   "constexpr const char* DefaultEvalFile = \"" + shipped + "\";\n");
        // The back-rank mate in one: whoever has White wins at once.
        write_file(folder.file("mate.epd"), "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1\n");
    }

    FinishedRun run(const std::string& step, std::vector<std::string> args) {
        std::vector<std::string> all = {step, "--dir", dir, "--build", build, "--tree", tree};
        all.insert(all.end(), args.begin(), args.end());
        return TestSupport::run_to_end(all, Script, std::chrono::seconds(240));
    }

    // git in the tree; its output, or nothing when it failed.
    std::optional<std::string> git(std::vector<std::string> args) {
        args.insert(args.begin(), {"-C", tree, "-c", "user.name=Orvek test", "-c",
                                   "user.email=test@orvek.invalid"});
        const FinishedRun run = TestSupport::run_to_end(args, "/usr/bin/git");
        if (run.status != 0) return std::nullopt;
        return run.output;
    }

    // One epoch on a few hundred positions, in small steps: the pseudo-random network
    // magnifies what the export rounds away.
    FinishedRun train(const std::string& candidate, const std::string& rate = "1e-5") {
        return run("train", {"--candidate", candidate, "--", "--epochs", "1", "--lr", rate,
                             "--threads", "2", "--k", "255.1", "--validation-every", "2"});
    }
    FinishedRun export_candidate(const std::string& candidate) {
        return run("export", {"--candidate", candidate, "--check-depth", "3", "--bench", "16 1 2"});
    }
    // Two games from the mate in one, so the match is over at once; the runner's own options
    // follow the script's.
    FinishedRun match(const std::string& candidate, std::vector<std::string> options = {},
                      const std::vector<std::string>& runnerOptions = {}) {
        for (const char* a : {"--candidate", candidate.c_str(), "--games", "2", "--tc", "1+0.01",
                              "--concurrency", "2", "--", "--openings"})
            options.push_back(a);
        options.push_back(folder.file("mate.epd"));
        options.insert(options.end(), runnerOptions.begin(), runnerOptions.end());
        return run("match", options);
    }

    std::string recipe(const std::string& step) {
        return file_text(dir + "/" + step + "/recipe.txt");
    }
};

// A step's exit status, with its output shown when it is not the one expected.
::testing::AssertionResult ends_with(const FinishedRun& r, int status) {
    if (r.status == status) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "status " << (r.status ? std::to_string(*r.status) : "none") << ", expected "
           << status << ":\n"
           << r.output << r.errors;
}

// The value of "key: value" in a step's recipe.
std::string value_of(const std::string& recipe, const std::string& key) {
    const size_t at = recipe.find(key + ": ");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 2;
    return recipe.substr(from, recipe.find('\n', from) - from);
}

// The steps join up: games from the shipped network, a candidate fine-tuned from its file,
// exported and checked, matched and shipped.
TEST(NetworkRound, StepsJoinUpAndShipAPassedCandidate) {
    Round round;
    EXPECT_TRUE(ends_with(round.train("a"), 1)); // no games yet
    EXPECT_TRUE(ends_with(round.run("generate", {"--games", "6", "--depth", "3", "--threads", "2",
                                                 "--", "--hash", "4"}),
                          0));
    const std::string generated = round.recipe("generate");
    EXPECT_NE(value_of(generated, "count").find("games 6, positions"), std::string::npos)
        << generated;
    EXPECT_EQ(value_of(generated, "network").rfind(round.shipped + " sha256 ", 0), 0u);
    EXPECT_NE(value_of(generated, "made by"), "");

    // Done once: a second run leaves the games as they are.
    const std::string games = file_text(round.dir + "/generate/games.txt.xz");
    const FinishedRun again = round.run("generate", {"--games", "7"});
    EXPECT_TRUE(ends_with(again, 0));
    EXPECT_NE(again.output.find("already done"), std::string::npos) << again.output;
    EXPECT_EQ(file_text(round.dir + "/generate/games.txt.xz"), games);

    // An interrupted training starts over, replacing its own outputs.
    write_file(round.dir + "/train-a/.started", "earlier\n");
    write_file(round.dir + "/train-a/network.nnue", "cut short");
    const FinishedRun trained = round.train("a");
    EXPECT_TRUE(ends_with(trained, 0));
    EXPECT_NE(trained.output.find("interrupted"), std::string::npos) << trained.output;
    const std::string description = file_text(round.dir + "/train-a/network.nnue").substr(12, 2000);
    EXPECT_NE(description.find("trained: orvek-train --from " + round.tree), std::string::npos)
        << description;
    EXPECT_NE(description.find("; games: "), std::string::npos) << description;

    EXPECT_TRUE(ends_with(round.match("a"), 1)); // not exported yet
    EXPECT_TRUE(ends_with(round.export_candidate("a"), 0));
    const std::string exported = round.recipe("export-a");
    EXPECT_NE(exported.find("\nresult: export check on "), std::string::npos) << exported;
    const std::string bench = value_of(exported, "bench");
    ASSERT_NE(bench, "") << exported;

    // The base cannot load its network, so it loses every game.
    EXPECT_TRUE(ends_with(
        round.match("a", {}, {"--option2", "EvalFile=" + round.folder.file("absent.nnue")}), 0));
    EXPECT_EQ(value_of(round.recipe("match-a"), "verdict"), "passed") << round.recipe("match-a");

    // In a repository, shipping goes through its index, and waits for edits to be committed.
    ASSERT_TRUE(round.git({"init", "-q"}));
    ASSERT_TRUE(round.git({"add", "-A"}));
    ASSERT_TRUE(round.git({"commit", "-qm", "Start"}));
    const std::string header = file_text(round.tree + "/" + Header);
    write_file(round.tree + "/" + Header, header + "// an edit\n");
    EXPECT_TRUE(ends_with(round.run("ship", {"--candidate", "a"}), 1));
    write_file(round.tree + "/" + Header, header);
    EXPECT_TRUE(ends_with(round.run("ship", {"--candidate", "a"}), 0));

    const std::string name = fs::path(value_of(exported, "network")).filename();
    EXPECT_EQ(networks_of(round.tree), std::vector<std::string>{name});
    EXPECT_EQ(file_text(round.tree + "/networks/" + name),
              file_text(round.dir + "/train-a/network.nnue"));
    EXPECT_EQ(file_text(round.tree + "/" + Header),
              "constexpr const char* DefaultEvalFile = \"" + name + "\";\n");
    // By path: a hexadecimal name sorts before "nn-shipped".
    EXPECT_EQ(round.git({"status", "--porcelain", "--no-renames"}),
              "A  networks/" + name + "\nD  networks/" + round.shipped + "\nM  " + Header + "\n");
    const std::string message = file_text(round.dir + "/ship/commit-message.txt");
    EXPECT_NE(message.find("\nBench: " + bench.substr(0, bench.find(' ')) + "\n"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("Final: "), std::string::npos) << message;
}

// A candidate that is its starting network goes no further; one that each side beats with
// White from the mate in one is not better, and nothing is shipped.
TEST(NetworkRound, ACandidateThatDidNotPassIsNotShipped) {
    Round round;
    const std::string games = round.folder.file("games.txt");
    write_file(games, ShortGames);
    EXPECT_TRUE(ends_with(round.run("generate", {"--adopt", games, "--recipe", "by hand"}), 0));
    // Without a step that lowers the validation loss there is nothing new to match.
    EXPECT_TRUE(ends_with(round.train("z", "0"), 0));
    EXPECT_EQ(value_of(round.recipe("train-z"), "best epoch"), "0") << round.recipe("train-z");
    const FinishedRun unchanged = round.export_candidate("z");
    EXPECT_TRUE(ends_with(unchanged, 1));
    EXPECT_NE(unchanged.errors.find("no epoch lowered the validation loss"), std::string::npos)
        << unchanged.errors;

    EXPECT_TRUE(ends_with(round.train("a"), 0));
    EXPECT_TRUE(ends_with(round.export_candidate("a"), 0));
    // Two games leave the sequential test undecided, and the interval includes zero.
    EXPECT_TRUE(ends_with(round.match("a", {"--sprt", "elo0=0 elo1=10 alpha=0.05 beta=0.05"}), 0));
    const std::string match = round.recipe("match-a");
    EXPECT_EQ(value_of(match, "verdict"), "failed") << match;
    EXPECT_NE(match.find(", LLR "), std::string::npos) << match;

    const std::string header = file_text(round.tree + "/" + Header);
    const FinishedRun refused = round.run("ship", {"--candidate", "a"});
    EXPECT_TRUE(ends_with(refused, 1));
    EXPECT_NE(refused.errors.find("did not pass"), std::string::npos) << refused.errors;
    EXPECT_EQ(networks_of(round.tree), std::vector<std::string>{round.shipped});
    EXPECT_EQ(file_text(round.tree + "/" + Header), header);
}

TEST(NetworkRound, LeavesAloneWhatItDidNotWrite) {
    Round round;
    write_file(round.dir + "/generate/games.txt.xz", "someone else's games");
    const FinishedRun refused = round.run("generate", {"--games", "2", "--depth", "1"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.errors.find("was not written by network-round"), std::string::npos)
        << refused.errors;
    EXPECT_EQ(file_text(round.dir + "/generate/games.txt.xz"), "someone else's games");

    // Games made elsewhere join a round with their recipe, and stay where they are.
    const std::string games = round.folder.file("made-elsewhere.txt.xz");
    write_file(games, "games");
    Round other;
    EXPECT_TRUE(ends_with(other.run("generate", {"--adopt", games}), 1)); // no recipe given
    EXPECT_FALSE(fs::exists(other.dir + "/generate"));
    EXPECT_TRUE(ends_with(
        other.run("generate", {"--adopt", games, "--recipe", "orvek-datagen --seed 9"}), 0));
    EXPECT_NE(other.recipe("generate").find("games file: " + games + "\n"), std::string::npos);
    EXPECT_NE(other.recipe("generate").find("made by: orvek-datagen --seed 9\n"),
              std::string::npos);
}

} // namespace
} // namespace Halvane
