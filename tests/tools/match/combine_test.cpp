/*
 * Feeds hand-built shards of one match to combine_shards and checks the total, the error text and
 * the notes it gives back. The shards come from shard(), which fills in the same settings each
 * time and varies only the name and the range of pairs; a test then changes what it is about.
 * refusal() runs a list that has to be turned down and returns the error for the caller to
 * compare.
 */
#include <gtest/gtest.h>

#include "tools/match/combine.h"

using namespace Halvane::Match;

namespace {

// A finished shard of pairs first to first + count - 1, each pair won 1.5 to 0.5.
Shard shard(const std::string& name, int first, int count) {
    Shard s{name, {}};
    MatchResults& r = s.results;
    r.engines[0] = {"A", "./a", {{"Hash", "16"}}};
    r.engines[1] = {"B", "./b", {}};
    r.tc = "10+0.1";
    r.openingsSource = "file o.epd";
    r.openingsIdentity = "100 openings, hash 1";
    r.firstPair = first;
    r.pairs = count;
    r.finished = true;
    // A pair won 1.5 to 0.5 is one win and one draw, so ten pairs give 10 wins, 10 draws and no
    // loss.
    r.score.wins = count;
    r.score.draws = count;
    // The index is the first engine's points in a pair counted in halves, from 0 to 4, so 1.5
    // points go to slot 3.
    r.score.pairs[3] = count;
    return s;
}

std::string refusal(const std::vector<Shard>& shards) {
    MatchResults total;
    std::string error;
    std::vector<std::string> notes;
    // EXPECT and not ASSERT, because GoogleTest's fatal checks cannot be used in a function that
    // returns a value.
    EXPECT_FALSE(combine_shards(shards, total, error, notes));
    return error;
}

} // namespace

TEST(Combine, ShardsAddUpToTheWholeInAnyOrder) {
    std::vector<Shard> shards = {shard("c", 30, 20), shard("a", 0, 10), shard("b", 10, 20)};
    shards[2].results.score.losses = 3; // and fewer pairs, as a bad opening leaves
    shards[2].results.score.pairs = {0, 1, 0, 2, 0};
    MatchResults total;
    std::string error;
    std::vector<std::string> notes;
    ASSERT_TRUE(combine_shards(shards, total, error, notes)) << error;
    EXPECT_EQ(total.firstPair, 0);
    EXPECT_EQ(total.pairs, 50);
    EXPECT_EQ(total.score.wins, 50);
    EXPECT_EQ(total.score.draws, 50);
    EXPECT_EQ(total.score.losses, 3);
    // Slot 3 holds 20 pairs of c, 10 of a and the 2 left in b; slot 1 is b's alone.
    EXPECT_EQ(total.score.pairs, (std::array<int, 5>{0, 1, 0, 32, 0}));
    EXPECT_TRUE(total.finished);
    EXPECT_TRUE(notes.empty());
}

TEST(Combine, RefusesShardsThatOverlapOrLeaveGaps) {
    struct Case {
        std::vector<Shard> shards;
        const char* message;
    };
    // These messages are compared whole. They name the shards by their place in the match, not in
    // the list: the fifth case passes c first and still reads "between a and c". A list that
    // starts at pair 10 is refused too, so a total has to begin at pair 0.
    const Case cases[] = {
        {{shard("a", 0, 10), shard("b", 5, 10)}, "a (pairs 0-9) and b (pairs 5-14) overlap"},
        {{shard("a", 0, 10), shard("a2", 0, 10)}, "a (pairs 0-9) and a2 (pairs 0-9) overlap"},
        {{shard("b", 10, 10)}, "pairs 0-9 are missing before b"},
        {{shard("a", 0, 10), shard("c", 11, 5)}, "pair 10 is missing between a and c"},
        {{shard("c", 20, 5), shard("a", 0, 10)}, "pairs 10-19 are missing between a and c"},
        {{}, "no shards to combine"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.shards), c.message);
}

TEST(Combine, RefusesFilesOfOtherMatchesNamingTheDifference) {
    struct Case {
        void (*change)(MatchResults&);
        const char* message;
    };
    // Each change is made to shard b alone, so the value before "vs" is a's. The 0 of the time
    // margin and the 1 of the seed are defaults of MatchResults, as shard() sets neither.
    const Case cases[] = {
        {[](MatchResults& r) { r.engines[1].command = "./c"; }, "engine 2's command: ./b vs ./c"},
        {[](MatchResults& r) { r.engines[0].options[0].second = "64"; },
         "engine 1's options: Hash=16 vs Hash=64"},
        {[](MatchResults& r) {
             r.engines[1].options.push_back({"Threads", "2"});
         },
         "engine 2's options: none vs Threads=2"},
        {[](MatchResults& r) { r.tc = "60+0.6"; }, "time control: 10+0.1 vs 60+0.6"},
        {[](MatchResults& r) { r.timeMarginMs = 50; }, "time margin: 0 vs 50 ms"},
        {[](MatchResults& r) { r.openingsIdentity = "100 openings, hash 2"; }, "openings: file"},
        {[](MatchResults& r) { r.seed = 2; }, "seed: 1 vs 2"},
        {[](MatchResults& r) { r.finished = false; }, "b is unfinished (pairs 10-19)"},
    };
    for (const Case& c : cases) {
        std::vector<Shard> shards = {shard("a", 0, 10), shard("b", 10, 10)};
        c.change(shards[1].results);
        const std::string error = refusal(shards);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // Names are only what the lines show: they do not make another match.
    std::vector<Shard> renamed = {shard("a", 0, 10), shard("b", 10, 10)};
    renamed[1].results.engines[0].name = "A2";
    MatchResults total;
    std::string error;
    std::vector<std::string> notes;
    EXPECT_TRUE(combine_shards(renamed, total, error, notes)) << error;
}

TEST(Combine, NotesShardsTheirOwnTestStopped) {
    std::vector<Shard> shards = {shard("a", 0, 10), shard("b", 10, 10)};
    shards[1].results.stopped = "LLR 3.00 (-2.94, 2.94) [0, 5]: H1 accepted";
    // The full score from shard() is cleared first. Two pairs won 2-0 are then 4 wins in slot 4,
    // against the 20 games that ten pairs would have.
    shards[1].results.score = MatchScore();
    shards[1].results.score.wins = 4;
    shards[1].results.score.pairs[4] = 2;
    MatchResults total;
    std::string error;
    std::vector<std::string> notes;
    ASSERT_TRUE(combine_shards(shards, total, error, notes)) << error;
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("b was stopped by its own sequential test"), std::string::npos);
    EXPECT_NE(notes[0].find("after 4 of its 20 games"), std::string::npos) << notes[0];
    // A decision reached on one shard is not carried over to the total.
    EXPECT_TRUE(total.stopped.empty());
}
