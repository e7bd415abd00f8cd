/*
 * Checks that the results of a match survive being written as JSON and read back, and that damaged
 * texts are refused with the field at fault in the message. sample() is the common starting point:
 * the damaged texts are made by editing its JSON, so a value changed there has to be changed in
 * those edits too. The last test checks the text that identifies a list of openings.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch_dir.h"
#include "tools/match/results_file.h"

using namespace Halvane::Match;
using Halvane::Common::Opening;

namespace {

MatchResults sample() {
    MatchResults r;
    r.engines[0] = {"Orvek \"dev\"", "./orvek --x 'a b'", {{"Hash", "16"}, {"EvalFile", "n.nnue"}}};
    r.engines[1] = {"Old", "/usr/bin/old", {}};
    r.tc = "10+0.1";
    r.timeMarginMs = 25;
    r.openingsSource = "book b.bin, 8 plies, seed 7";
    r.openingsIdentity = "book b.bin, 8 plies, seed 7";
    // This is 4611686018427387903, above 2^53, so a reader that passed it through a double would
    // round it and fail the comparison.
    r.seed = (uint64_t(1) << 62) - 1;
    r.firstPair = 100;
    r.pairs = 50;
    r.finished = true;
    r.stopped = "LLR 2.96 (-2.94, 2.94) [0, 5]: H1 accepted";
    // That makes 99 games. The pairs below add up to 49, or 98 games, which leaves one game over
    // and stays within the 50 pairs planned.
    r.score.wins = 30, r.score.draws = 50, r.score.losses = 19;
    r.score.pairs = {1, 10, 20, 15, 3};
    return r;
}

void expect_same(const MatchResults& a, const MatchResults& b) {
    // The two texts would also agree if the writer left a field out, so fields are compared
    // directly as well.
    EXPECT_EQ(results_json(a), results_json(b));
    for (int e = 0; e < 2; ++e) {
        EXPECT_EQ(a.engines[e].name, b.engines[e].name);
        EXPECT_EQ(a.engines[e].command, b.engines[e].command);
        EXPECT_EQ(a.engines[e].options, b.engines[e].options);
    }
    EXPECT_EQ(a.seed, b.seed);
    EXPECT_EQ(a.score.pairs, b.score.pairs);
    EXPECT_EQ(a.stopped, b.stopped);
}

} // namespace

TEST(ResultsFile, WrittenFilesReadBackTheSame) {
    const std::string path = Halvane::TestSupport::scratch_dir() + "/r.json";
    std::string error;
    ASSERT_TRUE(write_results(path, sample(), error)) << error;
    MatchResults back;
    ASSERT_TRUE(read_results(path, back, error)) << error;
    expect_same(back, sample());
    // Rewriting replaces the file whole.
    MatchResults unfinished = sample();
    unfinished.finished = false;
    ASSERT_TRUE(write_results(path, unfinished, error)) << error;
    ASSERT_TRUE(read_results(path, back, error)) << error;
    EXPECT_FALSE(back.finished);
}

TEST(ResultsFile, RefusesBrokenFilesNamingTheFault) {
    const std::string good = results_json(sample());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        // Reports an edit whose text no longer occurs in the sample; without this, the unchanged
        // JSON would be parsed and the cause would be hard to see.
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    struct Case {
        std::string text;
        const char* message;
    };
    // Cutting the text in half leaves its braces open. In the case ending in 30 the pairs add up
    // to 76, more than the 50 pairs and the 99 games allow.
    const Case cases[] = {
        {good.substr(0, good.size() / 2), "not JSON"},
        {"[1, 2]", "not a results file"},
        {replaced("orvek-match results", "other"), "not a results file of orvek-match"},
        {replaced("\"version\": 1", "\"version\": 9"), "version 9"},
        {replaced("\"tc\"", "\"time\""), "no \"tc\""},
        {replaced("\"wins\": 30", "\"wins\": \"30\""), "a bad \"wins\""},
        {replaced("\"wins\": 30", "\"wins\": -1"), "a bad \"wins\": -1"},
        {replaced("\"seed\": 4611686018427387903", "\"seed\": 1e30"), "a bad \"seed\""},
        {replaced("[1, 10, 20, 15, 3]", "[1, 10, 20]"), "five counts"},
        {replaced("[1, 10, 20, 15, 3]", "[1, 10, 20, 15, 30]"), "do not fit"},
        {replaced("\"command\": \"/usr/bin/old\"", "\"command\": 3"), "a bad engine 2 \"command\""},
        {replaced("{\"name\": \"Hash\", ", "{"), "no engine 1 option \"name\""},
        {replaced("\"identity\"", "\"id\""), "no openings \"identity\""},
    };
    for (const Case& c : cases) {
        MatchResults r;
        std::string error;
        EXPECT_FALSE(parse_results(c.text, r, error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    MatchResults r;
    std::string error;
    EXPECT_FALSE(read_results(Halvane::TestSupport::scratch_dir() + "/none.json", r, error));
    EXPECT_NE(error.find("none.json: cannot open"), std::string::npos) << error;
}

TEST(ResultsFile, OpeningsOfTheSameListHaveTheSameIdentity) {
    std::vector<Opening> a(2), b(2);
    a[1].moves = b[1].moves = {"e2e4", "e7e5"};
    EXPECT_EQ(openings_identity(a), openings_identity(b));
    // A search from the end limited to position 0 tests for a prefix; the value of the hash is
    // left open.
    EXPECT_EQ(openings_identity(a).rfind("2 openings, hash ", 0), 0u);
    b[1].moves = {"e2e4e7", "e5"}; // the same characters, split otherwise
    EXPECT_NE(openings_identity(a), openings_identity(b));
    // Now b is only the first opening of a, so a shorter list must differ as well.
    b.pop_back();
    EXPECT_NE(openings_identity(a), openings_identity(b));
}
