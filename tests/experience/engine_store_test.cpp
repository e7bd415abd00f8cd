// The engine's own store: how options, new games and exit drive it.

#include <gtest/gtest.h>

#include "experience/exp_support.h"
#include "experience/experience.h"
#include "experience/file.h"

using namespace Halvane::Experience;
using ExpTest::entry;

namespace {

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Each test gets its own engine-side store object and drives it through settings, init(), reload()
// and unload(). The calls run inside captured(), so that what the engine prints can be checked
// along with the files it leaves.
class EngineStore : public ::testing::Test {
protected:
    // Starts from default settings each time, so a second call replaces the choices of the first
    // instead of adding to them. A test then calls init() to act on the new file, or leaves it out
    // to change only the read-only flag of a store in use.
    void use_file(const std::string& path, bool readonly = false) {
        Settings s;
        s.file = path;
        s.readonly = readonly;
        experience.set_settings(s);
    }
    // Disabling the store and calling init() has to drop it, whatever state the test left it in,
    // so the null check covers this path after every test.
    void TearDown() override {
        ExpTest::captured([this] {
            Settings off;
            off.enabled = false;
            experience.set_settings(off);
            experience.init();
        });
        EXPECT_EQ(experience.store(), nullptr);
    }

    // What the search would find under `key`.
    const ExpEntryEx* probed(Halvane::Key key) const {
        const ExperienceData* store = experience.search_store();
        return store ? store->probe(key) : nullptr;
    }

    EngineExperience experience;
};

// Keys run from 1 to n, as 0 is not a valid key. With a different key for each record nothing
// merges on load, and a file of n records counts n moves.
std::vector<ExpEntry> many(size_t n) {
    std::vector<ExpEntry> records;
    for (size_t i = 0; i < n; ++i) records.push_back(entry(i + 1, 12, 28, 5, 9));
    return records;
}

TEST_F(EngineStore, InitDuringALoadOfTheSameFileDoesNotRestartIt) {
    const std::string path = ExpTest::fresh_dir() + "/big.exp";
    ExpTest::write_bytes(path, ExpTest::v2_file(many(300000)));
    use_file(path);
    const std::string out = ExpTest::captured([this] {
        experience.init();
        ExperienceData* first = experience.store();
        experience.init(); // the next option of a GUI's start-up list
        experience.init();
        EXPECT_EQ(experience.store(), first);
        EXPECT_TRUE(experience.store()->wait_for_load_finished());
        experience.init(); // loaded: still nothing to do
        EXPECT_EQ(experience.store(), first);
    });
    // The total is reported once per load, so a second occurrence would mean that a repeated
    // init() had started over, even if the store's address stayed the same.
    EXPECT_EQ(occurrences(out, "Total moves: 300000"), 1u) << out;
}

TEST_F(EngineStore, NewResultsAreAppendedAtUnload) {
    const std::string path = ExpTest::fresh_dir() + "/game.exp";
    ExpTest::write_bytes(path, ExpTest::v2_file(many(3)));
    use_file(path);
    const std::string out = ExpTest::captured([this] {
        experience.init();
        experience.store()->wait_for_load_finished();
        experience.store()->add_pv_experience(
            999, Halvane::make_move(Halvane::SQ_E2, Halvane::SQ_E4), Halvane::Value(20), 15);
        experience.unload();
    });
    EXPECT_NE(out.find("Saved 1 PV and 0 MultiPV entries"), std::string::npos) << out;
    // Three records from the file and one appended. unload() must have finished writing when it
    // returns, as the file is read right after it.
    EXPECT_EQ(ExpTest::records_of(path).size(), 4u);
}

TEST_F(EngineStore, ReadonlyKeepsTheFileAsItIs) {
    const std::string path = ExpTest::fresh_dir() + "/ro.exp";
    ExpTest::write_bytes(path, ExpTest::v2_file(many(3)));
    // Whole bytes are compared because records_of() skips the signature and any partial record at
    // the end.
    const std::string before = ExpTest::read_bytes(path);
    use_file(path, true);
    ExpTest::captured([this] {
        experience.init();
        experience.store()->wait_for_load_finished();
        EXPECT_FALSE(experience.learning_active());
        experience.store()->add_pv_experience(
            999, Halvane::make_move(Halvane::SQ_E2, Halvane::SQ_E4), Halvane::Value(20), 15);
        experience.unload();
    });
    EXPECT_EQ(ExpTest::read_bytes(path), before);
}

TEST_F(EngineStore, ReloadAfterAGameCreatesAMissingFileAndLoadsIt) {
    const std::string path = ExpTest::fresh_dir() + "/later.exp";
    use_file(path);
    const std::string out = ExpTest::captured([&] {
        experience.init();
        // There is no file to load yet, so the result of this wait is left unchecked, unlike the
        // one after the second reload().
        experience.store()->wait_for_load_finished();
        experience.reload(); // nothing new yet: nothing happens
        EXPECT_FALSE(ExpTest::exists(path));

        experience.store()->add_pv_experience(
            999, Halvane::make_move(Halvane::SQ_E2, Halvane::SQ_E4), Halvane::Value(20), 15);
        // Now there is a result to keep: reload() saves it, which creates the file, and then loads
        // that file. The store is fetched again afterwards because an earlier pointer may no
        // longer be the current one.
        experience.reload();
        EXPECT_TRUE(experience.store()->wait_for_load_finished());
        EXPECT_NE(experience.store()->probe(999), nullptr);
    });
    EXPECT_NE(out.find("Saved 1 PV"), std::string::npos) << out;
    // The full stop after the 1 keeps a total such as 10 from matching.
    EXPECT_NE(out.find("later.exp -> Total moves: 1."), std::string::npos) << out;
}

TEST_F(EngineStore, LoadedFileIsNotReloadedBetweenGames) {
    const std::string path = ExpTest::fresh_dir() + "/kept.exp";
    ExpTest::write_bytes(path, ExpTest::v2_file(many(2)));
    use_file(path);
    const std::string out = ExpTest::captured([&] {
        experience.init();
        experience.store()->wait_for_load_finished();
        ExperienceData* store = experience.store();
        experience.store()->add_pv_experience(
            999, Halvane::make_move(Halvane::SQ_E2, Halvane::SQ_E4), Halvane::Value(20), 15);
        // The file was already loaded, so unlike the missing file above this causes no save and no
        // second load: the store object and its pending result both stay.
        experience.reload();
        EXPECT_EQ(experience.store(), store);
        EXPECT_TRUE(experience.store()->has_new_exp()) << "appended at the next save";
    });
    EXPECT_EQ(occurrences(out, "Total moves"), 1u) << out;
}

TEST_F(EngineStore, SuspendedOrEmptyStoreIsNotSearched) {
    const std::string dir = ExpTest::fresh_dir();
    ExpTest::write_bytes(dir + "/one.exp", ExpTest::v2_file(many(1)));
    ExpTest::write_bytes(dir + "/none.exp", ExpTest::v2_file({}));

    ExpTest::captured([&] {
        use_file(dir + "/one.exp");
        experience.init();
        // Nothing here waits for the load explicitly; prepare_search() has to have the file ready
        // for the probe.
        experience.prepare_search();
        EXPECT_NE(probed(1), nullptr);
        EXPECT_TRUE(experience.learning_active());

        experience.suspend(true);
        experience.prepare_search();
        EXPECT_EQ(probed(1), nullptr);
        EXPECT_FALSE(experience.learning_active());
        // Lifted before the next file is chosen, so that the null store below comes from the file
        // being empty and not from the suspension.
        experience.suspend(false);

        use_file(dir + "/none.exp");
        experience.init();
        experience.prepare_search();
        EXPECT_EQ(experience.search_store(), nullptr)
            << "nothing to find: no probe cost in the search";
    });
}

TEST_F(EngineStore, ForeignFileTurnsLearningOff) {
    // A book; text that happens to start with the old signature and fill whole records.
    for (const std::string& bytes : {std::string(320, '\x05'), "Orvek" + std::string(48, 'n')}) {
        const std::string path = ExpTest::fresh_dir() + "/other.bin";
        ExpTest::write_bytes(path, bytes);
        use_file(path);
        const std::string out = ExpTest::captured([this] {
            experience.init();
            experience.prepare_search();
            EXPECT_FALSE(experience.learning_active());
            experience.unload();
        });
        EXPECT_NE(out.find("info string Learning is off for [" + path + "]"), std::string::npos)
            << out;
        EXPECT_EQ(ExpTest::read_bytes(path), bytes);
        EXPECT_FALSE(ExpTest::exists(path + ".bak"));
    }
}

TEST_F(EngineStore, AnOldVersionFileIsOnlyWrittenWhenNotReadonly) {
    // A GUI sends "Experience Readonly" after the file has begun to load, or turns it off
    // later: only the setting at the time of a write counts.
    const struct {
        // The mixed pairs carry the test: {true, false} must upgrade the file and {false, true}
        // must leave it alone, which fails if the setting seen at load is remembered.
        bool readonlyAtLoad, readonlyAtExit;
    } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const auto& c : cases) {
        const std::string path = ExpTest::fresh_dir() + "/old.exp";
        const std::string original = ExpTest::v1_file(many(3));
        ExpTest::write_bytes(path, original);
        const std::string out = ExpTest::captured([&] {
            use_file(path, c.readonlyAtLoad);
            experience.init();
            EXPECT_TRUE(experience.store()->wait_for_load_finished());
            EXPECT_NE(experience.store()->probe(1), nullptr);
            experience.store()->add_pv_experience(
                999, Halvane::make_move(Halvane::SQ_E2, Halvane::SQ_E4), Halvane::Value(20), 15);
            // Only the settings change here. No init() follows, so unload() has to go by the new
            // flag itself.
            use_file(path, c.readonlyAtExit);
            experience.unload();
        });
        const std::string what = "read-only at load " + std::to_string(c.readonlyAtLoad) +
                                 ", at exit " + std::to_string(c.readonlyAtExit) + "\n" + out;
        if (c.readonlyAtExit) {
            EXPECT_EQ(ExpTest::read_bytes(path), original) << what;
            EXPECT_FALSE(ExpTest::exists(path + ".bak")) << what;
            EXPECT_EQ(out.find("Upgrading"), std::string::npos) << what;
        } else {
            EXPECT_EQ(ExpTest::read_bytes(path + ".bak"), original) << what;
            EXPECT_EQ(ExpTest::records_of(path).size(), 4u) << what;
            // records_of() starts past the signature without looking at it, so the new version is
            // checked separately.
            EXPECT_EQ(ExpTest::read_bytes(path).substr(0, SignatureV2Length),
                      std::string(SignatureV2, SignatureV2Length))
                << what;
        }
    }
}

TEST_F(EngineStore, AnEmptyOldVersionFileBecomesAnEmptyNewOneAtTheFirstSave) {
    const std::string path = ExpTest::fresh_dir() + "/empty_v1.exp";
    // A version 1 signature with no records after it is a valid, empty file, so learning stays on,
    // in contrast to a foreign file that begins with the same letters.
    ExpTest::write_bytes(path, "Orvek");
    use_file(path);
    ExpTest::captured([this] {
        experience.init();
        experience.prepare_search();
        EXPECT_TRUE(experience.learning_active());
        experience.store()->add_pv_experience(
            999, Halvane::make_move(Halvane::SQ_E2, Halvane::SQ_E4), Halvane::Value(20), 15);
        experience.unload();
    });
    EXPECT_EQ(ExpTest::read_bytes(path + ".bak"), "Orvek");
    ASSERT_EQ(ExpTest::records_of(path).size(), 1u);
    EXPECT_EQ(ExpTest::records_of(path)[0].key, 999u);
}

} // namespace
