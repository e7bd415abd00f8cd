/*
 * Adds up the results of match shards once they are shown to form one run from pair 0 without
 * gaps. Each shard is first compared with the first one given, then all are walked in order of
 * their first pair to find overlaps and holes, and only then are the scores summed. The total is
 * not touched until every check has passed; a refusal leaves its reason in error. The text helpers
 * serve the messages.
 */
#include "tools/match/combine.h"

#include <algorithm>

namespace Halvane::Match {

namespace {

// Options are listed in their stored order, joined by commas; an engine without options reads
// "none", so that a message never ends in nothing.
std::string options_text(const EngineConfig& e) {
    std::string text;
    for (const auto& [name, value] : e.options)
        text += (text.empty() ? "" : ", ") + name + "=" + value;
    return text.empty() ? "none" : text;
}

// The range is half-open, as in the coverage walk below: 3 and 4 give "pair 3", 0 and 5 give
// "pairs 0-4".
std::string range_text(int64_t first, int64_t end) {
    return end - first == 1 ? "pair " + std::to_string(first)
                            : "pairs " + std::to_string(first) + "-" + std::to_string(end - 1);
}

// What makes two shards parts of different matches, or nothing.
std::string difference(const MatchResults& a, const MatchResults& b) {
    // Engine names are left out of the comparison: they are labels, and the command and options
    // decide. Options compare as sequences, so the same ones in another order count as different.
    for (int e = 0; e < 2; ++e) {
        const std::string which = "engine " + std::to_string(e + 1) + "'s ";
        if (a.engines[e].command != b.engines[e].command)
            return which + "command: " + a.engines[e].command + " vs " + b.engines[e].command;
        if (a.engines[e].options != b.engines[e].options)
            return which + "options: " + options_text(a.engines[e]) + " vs " +
                   options_text(b.engines[e]);
    }
    if (a.tc != b.tc) return "time control: " + a.tc + " vs " + b.tc;
    if (a.timeMarginMs != b.timeMarginMs)
        return "time margin: " + std::to_string(a.timeMarginMs) + " vs " +
               std::to_string(b.timeMarginMs) + " ms";
    // The identity decides; the source is only shown beside it, so shards may name the same
    // openings differently.
    if (a.openingsIdentity != b.openingsIdentity)
        return "openings: " + a.openingsSource + " (" + a.openingsIdentity + ") vs " +
               b.openingsSource + " (" + b.openingsIdentity + ")";
    if (a.seed != b.seed)
        return "seed: " + std::to_string(a.seed) + " vs " + std::to_string(b.seed);
    return "";
}

} // namespace

bool combine_shards(const std::vector<Shard>& shards, MatchResults& total, std::string& error,
                    std::vector<std::string>& notes) {
    if (shards.empty()) return error = "no shards to combine", false;
    for (const Shard& s : shards) {
        if (!s.results.finished)
            return error = s.name + " is unfinished (" +
                           range_text(s.results.firstPair, s.results.firstPair + s.results.pairs) +
                           "): its match did not end; run that shard again",
                   false;
        // Comparing with the first shard is enough: whatever equals it in all these fields also
        // equals the others.
        const std::string diff = difference(shards[0].results, s.results);
        if (!diff.empty())
            return error =
                       s.name + " is not of the match of " + shards[0].name + ": different " + diff,
                   false;
    }

    // Sorting pointers leaves the caller's list in its order and copies no results.
    std::vector<const Shard*> order;
    for (const Shard& s : shards) order.push_back(&s);
    std::stable_sort(order.begin(), order.end(), [](const Shard* a, const Shard* b) {
        return a->results.firstPair < b->results.firstPair;
    });
    int64_t covered = 0; // pairs 0 to covered - 1 are in
    const Shard* previous = nullptr;
    for (const Shard* s : order) {
        const int64_t first = s->results.firstPair, end = first + s->results.pairs;
        // With pairs 0-49 in, covered is 50; a shard that starts at 40 overlaps, one that starts
        // at 60 leaves "pairs 50-59" missing.
        if (first < covered)
            return error = previous->name + " (" +
                           range_text(previous->results.firstPair,
                                      previous->results.firstPair + previous->results.pairs) +
                           ") and " + s->name + " (" + range_text(first, end) + ") overlap",
                   false;
        if (first > covered)
            return error = range_text(covered, first) +
                           (first - covered == 1 ? " is missing" : " are missing") +
                           (previous ? " between " + previous->name + " and " + s->name
                                     : " before " + s->name),
                   false;
        // Here first equals covered, so the end of this shard is the new end of the gapless run.
        covered = end;
        previous = s;
    }

    // The copy brings the settings all shards share, and finished, which was checked above. What
    // belongs to the one shard is then reset before the sums.
    total = shards[0].results;
    total.firstPair = 0;
    total.pairs = covered;
    total.stopped.clear();
    total.score = MatchScore();
    for (const Shard* s : order) {
        const MatchScore& add = s->results.score;
        total.score.wins += add.wins;
        total.score.draws += add.draws;
        total.score.losses += add.losses;
        for (size_t i = 0; i < add.pairs.size(); ++i) total.score.pairs[i] += add.pairs[i];
        // A shard stopped early still counts as its full range of pairs in total.pairs, though
        // fewer games were scored; the note makes that visible. A pair is two games, hence the
        // factor 2.
        if (!s->results.stopped.empty())
            notes.push_back(s->name + " was stopped by its own sequential test (" +
                            s->results.stopped + ") after " + std::to_string(add.games()) +
                            " of its " + std::to_string(2 * s->results.pairs) + " games");
    }
    return true;
}

} // namespace Halvane::Match
