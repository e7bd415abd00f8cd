/*
 * Checks the store from loading through ranking to saving, mostly on small files built byte by
 * byte. Loaded records are merged by key and move into chains, best entry first, and a rebuild
 * writes those chains out as a new file. Fresh search results take another path: they wait beside
 * the chains until a save appends them, and a probe finds them only after the file has been loaded
 * again. A file of the old version is replaced by an upgraded one at the first save, with the
 * original kept as the backup, and only if the store holds nothing from other files. Many checks
 * search the printed messages, so their wording is part of what is tested.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <random>

#include "experience/command_support.h"
#include "experience/exp_support.h"
#include "experience/file.h"
#include "experience/store.h"

using namespace Halvane::Experience;
using ExpTest::entry;

namespace {

// Returns the values, not the moves, in chain order, so that a test can compare a whole ranking at
// once. An unknown key gives an empty list, because the probe returns null.
std::vector<std::string> moves_of_chain(const ExperienceData& store, uint64_t key) {
    std::vector<std::string> values;
    for (const ExpEntryEx* e = store.probe(key); e; e = e->next)
        values.push_back(std::to_string(e->value));
    return values;
}

TEST(ExperienceLoad, SummariesTellWhatTheFileHeld) {
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        std::string summary;
    };
    // The valid record of the cases below. Three copies make one position with two duplicates, and
    // 2 of 3 records is the 66.67% expected. In the case with invalid records it is the one that
    // survives, next to a zero key, a move from a square to itself and a value of 40000; the total
    // of 4 moves still includes the skipped ones.
    const ExpEntry same = entry(77, 12, 28, 40, 10);
    const Case cases[] = {
        {"one key and move three times", ExpTest::v2_file({same, same, same}), true,
         "-> Total moves: 3. Total positions: 1. Duplicate moves: 2. Fragmentation: 66.67%"},
        {"signature only", ExpTest::v2_file({}), true,
         "-> Total moves: 0. Total positions: 0. Duplicate moves: 0. Fragmentation: 0.00%"},
        {"records no use can take",
         ExpTest::v2_file(
             {same, entry(0, 12, 28, 1, 9), entry(78, 12, 12, 1, 9), entry(79, 12, 28, 40000, 9)}),
         true,
         "-> Total moves: 4. Total positions: 1. Duplicate moves: 0. Fragmentation: 0.00%. "
         "Invalid records skipped: 3"},
        {"empty file", "", false, "is empty"},
        {"not an experience file", std::string(64, 'x'), false, "is not a valid experience file"},
        // Text behind the old signature, in whole records of nonsense: no experience at all.
        {"old signature then text", "Orvek" + std::string(48, 'x'), false,
         "is not a valid experience file"},
        {"old signature alone", "Orvek", true,
         "-> Total moves: 0. Total positions: 0. Duplicate moves: 0. Fragmentation: 0.00%"},
    };
    // Each case has its own directory and store, so neither entries nor a refused path carry over
    // from one to the next.
    for (const Case& c : cases) {
        const std::string path = ExpTest::fresh_dir() + "/e.exp";
        ExpTest::write_bytes(path, c.bytes);
        ExperienceData store;
        bool ok;
        const std::string out = ExpTest::load(store, path, &ok);
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_NE(out.find(c.summary), std::string::npos) << c.what << ":\n" << out;
    }
}

TEST(ExperienceLoad, DuplicatesMergeIntoOneEntry) {
    const std::string path = ExpTest::fresh_dir() + "/e.exp";
    const ExpEntry same = entry(77, 12, 28, 40, 10);
    ExpTest::write_bytes(path, ExpTest::v2_file({same, same, same}));
    ExperienceData store;
    ExpTest::load(store, path);
    const ExpEntryEx* head = store.probe(77);
    ASSERT_NE(head, nullptr);
    // The counts of merged records add up: three records of count 1 become one entry of count 3.
    EXPECT_EQ(head->count, 3);
    EXPECT_EQ(head->next, nullptr);
}

TEST(ExperienceLoad, SecondFileReportsWhatItAdded) {
    const std::string dir = ExpTest::fresh_dir();
    ExpTest::write_bytes(dir + "/a.exp", ExpTest::v2_file({entry(1, 12, 28, 5, 9)}));
    ExpTest::write_bytes(
        dir + "/b.exp",
        ExpTest::v2_file({entry(1, 12, 28, 5, 9), entry(2, 12, 28, 5, 9), entry(3, 11, 27, 5, 9)}));
    ExperienceData store;
    ExpTest::load(store, dir + "/a.exp");
    const std::string out = ExpTest::load(store, dir + "/b.exp");
    // New moves are the records read, including the duplicate. New positions are the keys the
    // store did not have, here 2 and 3, since key 1 came with the first file.
    EXPECT_NE(out.find("b.exp -> Total new moves: 3. Total new positions: 2. Duplicate moves: 1"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Fragmentation"), std::string::npos) << out;
}

TEST(ExperienceChains, NewcomerTakesItsRank) {
    // The loop below gives its three moves the target squares 22, 21 and 23 (20 + v % 7), so they
    // are different moves and do not merge.
    ExperienceData store;
    // Depth 4 and count 1: the weight is the value.
    for (int v : {100, 50, 10}) store.add_entry(entry(9, 12, 20 + v % 7, v, 4));
    // The value 70 belongs between 100 and 50, so this link is made inside the chain and not at
    // either end. The result tells whether an entry was linked: true here, false for the merge
    // below.
    EXPECT_TRUE(store.add_entry(entry(9, 1, 18, 70, 4)));
    EXPECT_EQ(moves_of_chain(store, 9), (std::vector<std::string>{"100", "70", "50", "10"}));

    // The same move again merges and is not linked.
    EXPECT_FALSE(store.add_entry(entry(9, 1, 18, 70, 4)));
    EXPECT_EQ(moves_of_chain(store, 9).size(), 4u);
}

TEST(ExperienceChains, MergeMovesTheEntryToItsNewRank) {
    ExperienceData store;
    store.add_entry(entry(9, 12, 28, 100, 4));
    store.add_entry(entry(9, 11, 27, 50, 4));
    store.add_entry(entry(9, 10, 26, 10, 4));
    // A deeper result for the last move makes it the best.
    EXPECT_FALSE(store.add_entry(entry(9, 10, 26, 300, 8)));
    // The entry was last and is now first, and its old place is closed: a merge has to unlink it
    // and insert it again, without leaving a second copy or cutting off the rest.
    EXPECT_EQ(moves_of_chain(store, 9), (std::vector<std::string>{"300", "100", "50"}));
}

// After any sequence of insertions a chain holds one merged entry per move, and no entry ranks
// strictly above the one before it.
TEST(ExperienceChains, StayOrderedAgainstReference) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(20261224);
    ExperienceData store;
    // Holds one merged entry per key and move, without any chains. It is built with
    // ExpEntry::merge, so the test judges linking and order, not the arithmetic of a merge.
    std::map<std::pair<uint64_t, uint32_t>, ExpEntry> reference;

    for (int i = 0; i < 20000; ++i) {
        const uint64_t key = 1 + rng() % 40;
        // 40 keys with 12 target squares allow at most 480 different entries, so nearly all of the
        // 20000 insertions are merges that may change a rank.
        const int to = 16 + int(rng() % 12);
        const ExpEntry e =
            entry(key, 8, to, int(rng() % 2001) - 1000, int(rng() % 30), uint16_t(1 + rng() % 20));
        store.add_entry(e);
        // insert() leaves an existing entry alone, so the first record is stored as it is and only
        // later ones are merged into it. Merging the first one too would count it twice.
        auto [it, fresh] = reference.insert({{e.key, e.move}, e});
        if (!fresh) it->second.merge(&e);
    }

    size_t seen = 0;
    store.for_each_chain([&](Key key, const ExpEntryEx* head) {
        std::map<uint32_t, bool> moves;
        for (const ExpEntryEx* e = head; e; e = e->next, ++seen) {
            EXPECT_EQ(e->key, key);
            EXPECT_TRUE(moves.insert({e->move, true}).second) << "move twice in a chain";
            EXPECT_TRUE(ExpTest::same_record(*e, reference.at({e->key, e->move})));
            if (e->next) {
                // Equal rank is allowed between neighbours. What must not happen is that the later
                // entry ranks higher.
                EXPECT_LT(e->next->compare(e), 1) << "chain out of order";
            }
        }
    });
    // The loop above sees only what is linked. This comparison catches entries that a wrong relink
    // dropped from a chain.
    EXPECT_EQ(seen, reference.size());
}

TEST(ExperienceSave, RebuildRoundTripsEveryField) {
    std::mt19937 rng(7);
    ExperienceData store;
    for (int i = 0; i < 3000; ++i) {
        // The target is 1 to 63 squares further on, modulo 64, so it never equals the origin; from
        // 63 a draw of 0 gives square 0. A move from a square to itself would be skipped as
        // invalid on loading.
        const int from = int(rng() % 64), to = (from + 1 + int(rng() % 63)) % 64;
        // Depths start at 4 because a rebuild leaves out shallow entries, such as those of depth
        // 3, and the two stores would then differ.
        store.add_entry(entry(1 + rng() % 500, from, to, int(rng() % 64001) - 32000,
                              4 + int(rng() % 60), uint16_t(1 + rng() % 127)));
    }
    const std::string path = ExpTest::fresh_dir() + "/round.exp";
    std::string out = ExpTest::captured([&] { EXPECT_TRUE(store.save(path, true)); });
    EXPECT_NE(out.find("moves to experience file: " + path), std::string::npos) << out;

    ExperienceData again;
    bool ok;
    ExpTest::load(again, path, &ok);
    ASSERT_TRUE(ok);
    const auto a = ExpTest::entries_of(store), b = ExpTest::entries_of(again);
    // Must stop the test if it fails, since the loop below indexes both lists by the size of the
    // first.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(ExpTest::same_record(a[i], b[i])) << i;
}

TEST(ExperienceSave, RebuildScalesCountsAndDropsShallowEntries) {
    const std::string path = ExpTest::fresh_dir() + "/scale.exp";
    ExpTest::write_bytes(
        path, ExpTest::v2_file({entry(5, 12, 28, 10, 9, 300), entry(5, 11, 27, 10, 9, 2),
                                entry(5, 10, 26, 10, 9, 200), entry(6, 12, 28, 10, 3, 1)}));
    ExperienceData store;
    ExpTest::load(store, path);
    // The shallow record is in memory...
    ASSERT_NE(store.probe(6), nullptr);
    const std::string out = ExpTest::captured([&] { store.save(path, true); });
    // The message counts both positions of the store, although key 6 has only a shallow entry and
    // adds no move to the file.
    EXPECT_NE(out.find("Saved 2 position(s) and 3 moves"), std::string::npos) << out;

    // ...but not written; the chain's largest count 300 gives c = 2: counts divided by 3.
    std::map<uint32_t, int> counts;
    for (const ExpEntry& e : ExpTest::records_of(path)) {
        EXPECT_EQ(e.key, 5u);
        counts[e.move] = e.count;
    }
    EXPECT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[entry(5, 12, 28, 0, 0).move], 100);
    // 2 / 3 is 0 in whole numbers, but a written count is at least 1. The other two show plain
    // division: 300 / 3 is 100 and 200 / 3 is 66.
    EXPECT_EQ(counts[entry(5, 11, 27, 0, 0).move], 1);
    EXPECT_EQ(counts[entry(5, 10, 26, 0, 0).move], 66);
}

TEST(ExperienceSave, RebuildReplacesTheFileAndKeepsTheOldOneAsBackup) {
    const std::string path = ExpTest::fresh_dir() + "/r.exp";
    const std::string original = ExpTest::v2_file({entry(5, 12, 28, 10, 9, 3)});
    ExpTest::write_bytes(path, original);
    ExpTest::write_bytes(path + ".bak", "an older backup");

    // The second round works on the output of the first, so an error that grows with each rebuild
    // would show.
    for (int round = 0; round < 2; ++round) {
        ExperienceData store;
        ExpTest::load(store, path);
        ExpTest::captured([&] { EXPECT_TRUE(store.save(path, true)); });
    }
    // Never appended to: the count is not doubled by either rebuild.
    const auto records = ExpTest::records_of(path);
    ASSERT_EQ(records.size(), 1u);
    // If a rebuild added its entries to the old file, loading would merge the copies and the count
    // would rise to 6.
    EXPECT_EQ(records[0].count, 3);
    // After the second round the backup is the file written by the first. That it equals the
    // original shows that the first rebuild reproduced this record byte for byte and that the
    // older backup was replaced.
    EXPECT_EQ(ExpTest::read_bytes(path + ".bak"), original);
}

TEST(ExperienceSave, AppendWritesOnlyDeepEnoughNewResults) {
    const std::string path = ExpTest::fresh_dir() + "/new.exp";
    ExperienceData store;
    ExpTest::load(store, path); // absent
    // Three results follow: two from a PV, at depths 12 and 3, and one MultiPV result at depth 12.
    // The depth 3 result is the one that must not reach the file.
    store.add_pv_experience(11, Halvane::make_move(Halvane::SQ_E2, Halvane::SQ_E4),
                            Halvane::Value(30), 12);
    store.add_pv_experience(12, Halvane::make_move(Halvane::SQ_D2, Halvane::SQ_D4),
                            Halvane::Value(20), 3);
    store.add_multipv_experience(11, Halvane::make_move(Halvane::SQ_C2, Halvane::SQ_C4),
                                 Halvane::Value(10), 12);

    const std::string out = ExpTest::captured([&] { EXPECT_TRUE(store.save(path, false)); });
    // The message counts the results taken up, including the shallow one, so it speaks of three
    // where the file gets two records.
    EXPECT_NE(out.find("info string Saved 2 PV and 1 MultiPV entries to experience file: " + path),
              std::string::npos)
        << out;
    EXPECT_FALSE(store.has_new_exp());

    const auto records = ExpTest::records_of(path);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(
        ExpTest::same_record(records[0], entry(11, Halvane::SQ_E2, Halvane::SQ_E4, 30, 12)));
    EXPECT_TRUE(
        ExpTest::same_record(records[1], entry(11, Halvane::SQ_C2, Halvane::SQ_C4, 10, 12)));

    // Appended results are not part of the store until the file is loaded again.
    EXPECT_EQ(store.probe(11), nullptr);
}

TEST(ExperienceSave, OldVersionIsUpgradedAtTheFirstWriteWithTheOriginalAsBackup) {
    const std::string path = ExpTest::fresh_dir() + "/old.exp";
    // Two of the three records are the same move in position 5, so the store holds two entries
    // after loading.
    const std::string original =
        ExpTest::v1_file({entry(5, 12, 28, 10, 9), entry(5, 12, 28, 30, 9), entry(6, 1, 18, 4, 7)});
    ExpTest::write_bytes(path, original);

    ExperienceData store;
    bool ok;
    std::string out = ExpTest::load(store, path, &ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(out.find("Importing experience version (1)"), std::string::npos) << out;
    // Loading writes nothing.
    EXPECT_EQ(ExpTest::read_bytes(path), original);
    EXPECT_FALSE(ExpTest::exists(path + ".bak"));

    store.add_pv_experience(7, Halvane::make_move(Halvane::SQ_E2, Halvane::SQ_E4),
                            Halvane::Value(20), 12);
    // An append is asked for, but records of the new version cannot go into an old file. The save
    // therefore first writes the store's entries as a new file and then appends the result.
    out = ExpTest::captured([&] { EXPECT_TRUE(store.save(path, false)); });
    EXPECT_NE(out.find("info string Upgrading experience file (" + path +
                       ") from version (1) to version (2)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Saved 1 PV and 0 MultiPV entries"), std::string::npos) << out;
    EXPECT_EQ(ExpTest::read_bytes(path + ".bak"), original);
    EXPECT_EQ(ExpTest::read_bytes(path).substr(0, SignatureV2Length),
              std::string(SignatureV2, SignatureV2Length));
    // The two records of one move merged, then the new result behind them.
    EXPECT_EQ(ExpTest::records_of(path).size(), 3u);
    EXPECT_EQ(ExpTest::stored(path).size(), 3u);

    // The next save appends to the new version: no second upgrade.
    store.add_pv_experience(8, Halvane::make_move(Halvane::SQ_D2, Halvane::SQ_D4),
                            Halvane::Value(20), 12);
    out = ExpTest::captured([&] { EXPECT_TRUE(store.save(path, false)); });
    EXPECT_EQ(out.find("Upgrading"), std::string::npos) << out;
    // One record more than before. A second upgrade would also have replaced the backup, which
    // must still be the original.
    EXPECT_EQ(ExpTest::records_of(path).size(), 4u);
    EXPECT_EQ(ExpTest::read_bytes(path + ".bak"), original);
}

TEST(ExperienceSave, AnUpgradeThatCannotKeepTheOriginalWritesNothingAndLosesNothing) {
    const std::string path = ExpTest::fresh_dir() + "/old.exp";
    const std::string original = ExpTest::v1_file({entry(5, 12, 28, 10, 9)});
    ExpTest::write_bytes(path, original);
    ::mkdir((path + ".bak").c_str(), 0755);
    // The directory in the backup's place now has content, so a plain delete fails on it and the
    // upgrade has nowhere to keep the original.
    ExpTest::write_bytes(path + ".bak/kept", "kept");

    ExperienceData store;
    ExpTest::load(store, path);
    store.add_pv_experience(7, Halvane::make_move(Halvane::SQ_E2, Halvane::SQ_E4),
                            Halvane::Value(20), 12);
    const std::string out = ExpTest::captured([&] { EXPECT_FALSE(store.save(path, false)); });
    EXPECT_NE(out.find("info string Could not delete the existing backup file " + path + ".bak"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Saved"), std::string::npos) << out;
    EXPECT_EQ(ExpTest::read_bytes(path), original);
    // Kept for the next save, which succeeds once the way is clear.
    EXPECT_TRUE(store.has_new_exp());
    std::filesystem::remove_all(path + ".bak");
    ExpTest::captured([&] { EXPECT_TRUE(store.save(path, false)); });
    EXPECT_EQ(ExpTest::read_bytes(path + ".bak"), original);
    // The old record and the one new result, which waited in the store through the failed save.
    EXPECT_EQ(ExpTest::records_of(path).size(), 2u);
}

TEST(ExperienceSave, AnOldVersionFileLoadedWithOthersIsNeverRewritten) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string target = dir + "/target.exp", old = dir + "/old.exp";
    ExpTest::write_bytes(target, ExpTest::v2_file({entry(1, 12, 28, 10, 9, 4)}));
    // Holds a move of its own and one that the target also has, so the store ends up with entries
    // from both files that can no longer be told apart.
    const std::string oldBytes =
        ExpTest::v1_file({entry(2, 12, 28, 20, 9), entry(1, 12, 28, 10, 9)});
    ExpTest::write_bytes(old, oldBytes);

    ExperienceData store;
    ExpTest::load(store, target);
    std::string out = ExpTest::load(store, old);
    EXPECT_NE(out.find("Total new moves: 2"), std::string::npos) << out;
    ASSERT_NE(store.probe(1), nullptr);
    // 4 from the target and 1 from the old file: loading an old-version file beside others works,
    // and only writing it is refused.
    EXPECT_EQ(store.probe(1)->count, 5);
    EXPECT_NE(store.probe(2), nullptr);

    // Written from this store, the old file would take in the target's records.
    store.add_pv_experience(3, Halvane::make_move(Halvane::SQ_E2, Halvane::SQ_E4),
                            Halvane::Value(20), 12);
    out = ExpTest::captured([&] { EXPECT_FALSE(store.save(old, false)); });
    EXPECT_NE(out.find("is not upgraded: this store does not hold it alone"), std::string::npos)
        << out;
    EXPECT_TRUE(store.has_new_exp());
    EXPECT_EQ(ExpTest::read_bytes(old), oldBytes);
    EXPECT_FALSE(ExpTest::exists(old + ".bak"));
}

} // namespace
