// Faults that must never cost the user's experience file: full and read-only file systems,
// cut-off appends, files that are not experience files, reads that fail, killed writers.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <streambuf>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "experience/exp_support.h"
#include "experience/file.h"
#include "experience/store.h"
#include "support/small_fs.h"

using namespace Halvane::Experience;
using ExpTest::entry;
using Halvane::TestSupport::SmallFileSystem;

namespace {

constexpr size_t Rec = RecordSize;

// Record i gets key firstKey + i, so no two records of one call share a key and none of them
// merge. firstKey must not be 0, because a record with key 0 is skipped as invalid on loading. The
// squares are i % 60 and the one after it, so from and to always differ. The value is i % 300:
// with firstKey 1, key 2 holds value 1, which the read-failure test relies on. Depth 9 is deep
// enough for a rebuild to keep the record.
std::vector<ExpEntry> generated(size_t n, uint64_t firstKey = 1) {
    std::vector<ExpEntry> records;
    for (size_t i = 0; i < n; ++i)
        records.push_back(entry(firstKey + i, int(i % 60), int(i % 60) + 1, int(i % 300), 9));
    return records;
}

// Hands the generated records to the store as fresh search results. They wait there as new
// experience for the next save and are not linked into the chains, so a probe does not find them.
// Tests that count records afterwards pick a firstKey clear of the keys already in the file.
void add_results(ExperienceData& store, size_t n, uint64_t firstKey) {
    for (const ExpEntry& e : generated(n, firstKey))
        store.add_pv_experience(e.key, Halvane::Move(e.move), Halvane::Value(e.value), e.depth);
}

// A store that loaded `path`, holding the records already there.
std::string load_quietly(ExperienceData& store, const std::string& path) {
    return ExpTest::load(store, path);
}

// An append is all or nothing: after a failure the file must have its old bytes and the store must
// still hold the new results, so that a later save can write them without loss or repetition.
TEST(ExperienceSafety, FailedAppendLeavesFileAsBeforeAndIsNotRepeated) {
    const std::string path = ExpTest::fresh_dir() + "/full.exp";
    ExpTest::write_bytes(path, ExpTest::v2_file(generated(10)));
    const std::string before = ExpTest::read_bytes(path);

    ExperienceData store;
    load_quietly(store, path);
    add_results(store, 20, 1000);

    std::string out;
    {
        // Room for only part of the new records: the write is cut short.
        ExpTest::FileSizeLimit limit(off_t(before.size() + 5 * Rec + 7));
        // The limit lets five whole records and 7 bytes of a sixth through, out of 20, so the
        // write fails midway and not at its start. The limit object ends with this block, which
        // gives the retry below its room.
        out = ExpTest::captured([&] { EXPECT_FALSE(store.save(path, false)); });
    }
    EXPECT_EQ(out.find("Saved"), std::string::npos) << out;
    EXPECT_NE(out.find("Failed to save new PV experience entry"), std::string::npos) << out;
    EXPECT_EQ(ExpTest::read_bytes(path), before);
    EXPECT_TRUE(store.has_new_exp()) << "kept for the next attempt";

    // With room again, every new record goes in once.
    out = ExpTest::captured([&] { EXPECT_TRUE(store.save(path, false)); });
    EXPECT_NE(out.find("Saved 20 PV"), std::string::npos) << out;
    // 10 old and 20 new records. If the five that fitted the first time had stayed in the file,
    // the retry would bring the count to 35.
    EXPECT_EQ(ExpTest::records_of(path).size(), 30u);
    EXPECT_EQ(ExpTest::read_bytes(path).size(), SignatureV2Length + 30 * Rec);
}

// A rebuild that fails must leave both the file and the backup from an earlier rebuild alone. That
// holds only if the backup is not replaced before the new content is completely written.
TEST(ExperienceSafety, FailedRebuildLeavesOriginalUntouched) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string path = dir + "/keep.exp";
    ExpTest::write_bytes(path, ExpTest::v2_file(generated(200)));
    ExpTest::write_bytes(path + ".bak", "previous backup");
    const std::string before = ExpTest::read_bytes(path);

    ExperienceData store;
    load_quietly(store, path);
    add_results(store, 50, 5000);
    std::string out;
    {
        // The rebuilt file would hold 250 records, 200 loaded and 50 new, so a limit of half the
        // present size is sure to stop it partway.
        ExpTest::FileSizeLimit limit(off_t(before.size() / 2));
        out = ExpTest::captured([&] { EXPECT_FALSE(store.save(path, true)); });
    }
    EXPECT_NE(out.find("Failed to save experience entry"), std::string::npos) << out;
    EXPECT_EQ(out.find("Saved"), std::string::npos) << out;
    EXPECT_EQ(ExpTest::read_bytes(path), before);
    EXPECT_EQ(ExpTest::read_bytes(path + ".bak"), "previous backup");

    // No temporary file is left beside it.
    int files = 0;
    for (const char* suffix : {"", ".bak"}) files += ExpTest::exists(path + suffix);
    EXPECT_EQ(files, 2);
    // The directory was fresh, so the experience file and its backup are the two names expected in
    // the listing. A partly written file left under another name would make it three.
    EXPECT_EQ(std::system(("test $(ls " + dir + " | wc -l) -eq 2").c_str()), 0);
}

// Uses a file system that is really full, where the other tests use a size limit. Rebuild and
// append are each tried with a store of their own, so the failed rebuild cannot influence the
// append.
TEST(ExperienceSafety, FullFileSystem) {
    SmallFileSystem fs(64 * 1024);
    if (!fs.available()) GTEST_SKIP() << "cannot mount a small file system here";

    const std::string path = fs.file("e.exp");
    ExpTest::write_bytes(path, ExpTest::v2_file(generated(1000))); // 24 kB
    // The file takes about 24 kB of the 64 kB, so the 60 kB filler written next cannot fit whole
    // and uses up what is left.
    const std::string before = ExpTest::read_bytes(path);
    // Fill the rest.
    ExpTest::write_bytes(fs.file("filler"), std::string(60 * 1024, 'f'));

    ExperienceData store;
    load_quietly(store, path);
    add_results(store, 300, 9000);

    std::string out = ExpTest::captured([&] { EXPECT_FALSE(store.save(path, true)); });
    EXPECT_EQ(out.find("Saved"), std::string::npos) << out;
    EXPECT_EQ(ExpTest::read_bytes(path), before);

    ExperienceData appender;
    load_quietly(appender, path);
    add_results(appender, 300, 9000);
    out = ExpTest::captured([&] { EXPECT_FALSE(appender.save(path, false)); });
    EXPECT_EQ(out.find("Saved"), std::string::npos) << out;
    EXPECT_EQ(ExpTest::read_bytes(path), before);

    ::unlink(fs.file("filler").c_str());
    // The store whose append failed is used again on purpose: its 300 results must have survived
    // the failure, and with the 1000 old records they make 1300.
    out = ExpTest::captured([&] { EXPECT_TRUE(appender.save(path, false)); });
    EXPECT_EQ(ExpTest::records_of(path).size(), 1300u);
}

TEST(ExperienceSafety, ReadOnlyDirectory) {
    SmallFileSystem fs(256 * 1024);
    if (!fs.available()) GTEST_SKIP() << "cannot mount a small file system here";

    const std::string path = fs.file("ro.exp");
    ExpTest::write_bytes(path, ExpTest::v1_file(generated(5)));
    const std::string before = ExpTest::read_bytes(path);
    // The file has to be written before this call. The test stops here if the switch fails,
    // because on a writable file system the refused saves below would prove nothing.
    ASSERT_TRUE(fs.make_read_only());

    // An old-version file cannot be upgraded here: it loads, and stays as it is.
    ExperienceData store;
    bool ok;
    std::string out = ExpTest::load(store, path, &ok);
    EXPECT_TRUE(ok) << out;
    EXPECT_NE(store.probe(1), nullptr);
    EXPECT_EQ(ExpTest::read_bytes(path), before);

    add_results(store, 10, 100);
    // Appending to an old-version file means upgrading it first, so neither the append nor the
    // rebuild below can succeed here, and no backup may appear either.
    out = ExpTest::captured([&] { EXPECT_FALSE(store.save(path, false)); });
    EXPECT_EQ(out.find("Saved"), std::string::npos) << out;
    out = ExpTest::captured([&] { EXPECT_FALSE(store.save(path, true)); });
    EXPECT_EQ(out.find("Saved"), std::string::npos) << out;
    EXPECT_EQ(ExpTest::read_bytes(path), before);
    EXPECT_FALSE(ExpTest::exists(path + ".bak"));
    fs.make_writable();
}

TEST(ExperienceSafety, TornTailLoadsAndIsCutByTheNextAppend) {
    const std::string path = ExpTest::fresh_dir() + "/torn.exp";
    const std::string whole = ExpTest::v2_file(generated(3));
    // 13 bytes are less than one record, as if a writer had stopped in the middle of its fourth.
    ExpTest::write_bytes(path, whole + std::string(13, '\x7f'));

    ExperienceData store;
    bool ok;
    std::string out = ExpTest::load(store, path, &ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(out.find("ends in 13 bytes of a cut-off record; its 3 whole records are loaded"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Total moves: 3."), std::string::npos) << out;
    EXPECT_EQ(out.find("Importing"), std::string::npos) << "a torn new file is not an old one";
    EXPECT_EQ(store.position_count(), 3u);

    add_results(store, 2, 50);
    ExpTest::captured([&] { EXPECT_TRUE(store.save(path, false)); });
    const std::string after = ExpTest::read_bytes(path);
    // The 13 stray bytes are gone and two records follow the first three directly. Had they been
    // written behind the stray bytes, a reader stepping by whole records would take them up 13
    // bytes out of place.
    EXPECT_EQ(after.size(), SignatureV2Length + 5 * Rec);
    EXPECT_EQ(after.substr(0, whole.size()), whole);

    ExperienceData again;
    out = ExpTest::load(again, path, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out.find("cut-off"), std::string::npos) << out;
    EXPECT_EQ(again.position_count(), 5u);
}

TEST(ExperienceSafety, NonExperienceFilesAreNeverWritten) {
    const std::string dir = ExpTest::fresh_dir();
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The first two cases carry no experience signature. The third has the old one, but 30 bytes
    // behind it are one record of 24 and 6 bytes over. A torn tail is accepted behind the new
    // signature, yet here the odd size makes the file count as foreign.
    const Case cases[] = {
        {"book.bin", std::string(160, '\x03')},
        {"net.nnue", "\x7f\xaf\x00\x00" + std::string(100, 'n')},
        // Starts like an old experience file but its size fits no records.
        {"odd.exp", "Orvek" + std::string(30, 'z')},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.name;
        ExpTest::write_bytes(path, c.bytes);
        ExperienceData store;
        bool ok;
        const std::string out = ExpTest::load(store, path, &ok);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_NE(out.find("Learning is off for [" + path + "]"), std::string::npos) << out;
        EXPECT_FALSE(store.may_write(path));

        // Gives both kinds of save something to write, so that what stops them is the refusal of
        // this path and not a lack of new results.
        add_results(store, 3, 1);
        ExpTest::captured([&] {
            EXPECT_FALSE(store.save(path, false)) << c.name;
            EXPECT_FALSE(store.save(path, true)) << c.name;
        });
        EXPECT_EQ(ExpTest::read_bytes(path), c.bytes) << c.name;
        EXPECT_FALSE(ExpTest::exists(path + ".bak")) << c.name;
    }
}

// Loading reports failure here just as it does for a foreign file, but writing stays allowed:
// there is nothing to destroy. A caller therefore cannot tell from the load result alone whether a
// path may be written.
TEST(ExperienceSafety, AbsentAndEmptyFilesMayBeWritten) {
    const std::string dir = ExpTest::fresh_dir();
    ExpTest::write_bytes(dir + "/empty.exp", "");
    for (const char* name : {"absent.exp", "empty.exp"}) {
        const std::string path = dir + "/" + name;
        ExperienceData store;
        bool ok;
        ExpTest::load(store, path, &ok);
        EXPECT_FALSE(ok);
        add_results(store, 4, 1);
        ExpTest::captured([&] { EXPECT_TRUE(store.save(path, false)) << name; });
        EXPECT_EQ(ExpTest::records_of(path).size(), 4u) << name;
    }
}

TEST(ExperienceSafety, PathsThatAreNotFilesLoadNothing) {
    const std::string dir = ExpTest::fresh_dir();
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
    // loader that simply opened the path would hang this test.
    const std::string fifo = dir + "/pipe.exp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& path : {dir, fifo, std::string("/dev/null")}) {
        ExperienceData store;
        // Starts as true so that the check below passes only if the load itself reports the
        // failure.
        bool ok = true;
        const std::string out = ExpTest::load(store, path, &ok);
        EXPECT_FALSE(ok) << path;
        EXPECT_NE(out.find("Could not open experience file: " + path), std::string::npos) << out;
        add_results(store, 1, 1);
        ExpTest::captured([&] { EXPECT_FALSE(store.save(path, false)) << path; });
    }
}

// A stream that fails after a given number of bytes, as a disk error would.
class FailingBuffer : public std::streambuf {
public:
    // The read area ends at failAt, or at the end of the data if that comes first. underflow() is
    // not overridden and its default reports end of file, so a read across that point comes up
    // short. The pointers refer to the member, not the argument, which has already been moved
    // from.
    FailingBuffer(std::string bytes, size_t failAt) : data(std::move(bytes)) {
        setg(data.data(), data.data(), data.data() + std::min(failAt, data.size()));
    }

protected:
    // The base class refuses to seek, so a reader that asks for its position or jumps needs this
    // override. It moves the read pointer and keeps the end pointer, so the point of failure stays
    // where it was.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        const off_type base = dir == std::ios_base::beg ? 0 : gptr() - eback();
        setg(eback(), eback() + base + off, egptr());
        return base + off;
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode m) override {
        return seekoff(off_type(pos), std::ios_base::beg, m);
    }

private:
    std::string data;
};

TEST(ExperienceSafety, ReadFailureKeepsWhatWasLinkedAndBlocksWriting) {
    const std::string bytes = ExpTest::v2_file(generated(4));
    // Reading stops 5 bytes into the third record: two entries arrive whole, and the third is the
    // one named in the message.
    FailingBuffer buffer(bytes, SignatureV2Length + 2 * Rec + 5);
    std::istream in(&buffer);

    const std::string path = ExpTest::fresh_dir() + "/damaged.exp";
    ExperienceData store;
    bool ok = true;
    // The loader is told the full size, so it expects four records and meets the failure while
    // reading, not as a short file.
    const std::string out =
        ExpTest::captured([&] { ok = store.load_stream(in, bytes.size(), path); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("Failed to read experience entry #3 of 4"), std::string::npos) << out;

    // The entries linked before the failure still point into live memory.
    ASSERT_NE(store.probe(1), nullptr);
    ASSERT_NE(store.probe(2), nullptr);
    EXPECT_EQ(store.probe(2)->value, 1);
    EXPECT_EQ(store.probe(3), nullptr);

    EXPECT_FALSE(store.may_write(path));
    add_results(store, 1, 10);
    ExpTest::captured([&] { EXPECT_FALSE(store.save(path, false)); });
    // Nothing was ever at this path, so the refusal comes from the failed load that was given this
    // name and not from a look at the disk.
    EXPECT_FALSE(ExpTest::exists(path));
}

// Three threads wait for the same load. Waking a single one at the end would leave the others
// blocked, and a waiter that arrives after the end must return as well.
TEST(ExperienceSafety, EveryWaiterIsWokenWhenALoadEnds) {
    const std::string path = ExpTest::fresh_dir() + "/big.exp";
    ExpTest::write_bytes(path, ExpTest::v2_file(generated(400000)));

    auto store = std::make_shared<ExperienceData>();
    ExpTest::captured([&] {
        store->load(path, false);
        std::vector<std::future<bool>> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.push_back(std::async(std::launch::async,
                                         [store] { return store->wait_for_load_finished(); }));
        for (auto& w : waiters) {
            if (w.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                ADD_FAILURE() << "a waiter was never woken";
                // The future of std::async waits for its thread when destroyed, so leaving the
                // test normally would hang on the blocked waiter.
                std::_Exit(1); // a blocked thread cannot be joined
            }
            EXPECT_TRUE(w.get());
        }
    });
}

// The child saves without pause and sends one byte through the pipe after each save that reported
// success. The parent kills it, counts the bytes and checks that at least that many saves are in
// the file.
TEST(ExperienceSafety, KilledWriterLeavesLoadableFile) {
    const std::string path = ExpTest::fresh_dir() + "/killed.exp";
    constexpr size_t PerSave = 100000; // 2.4 MB a save: the kill lands inside one often
    int torn = 0;

    for (int attempt = 0; attempt < 4; ++attempt) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            ExperienceData store;
            for (uint64_t save = 0;; ++save) {
                // Save number s covers keys 1 + s * 100000 up to (s + 1) * 100000, so the parent
                // can work out the expected content of a save from its number.
                add_results(store, PerSave, 1 + save * PerSave);
                ExpTest::captured([&] {
                    if (!store.save(path, false)) std::_Exit(3);
                });
                const char done = 1;
                if (::write(progress[1], &done, 1) != 1) std::_Exit(4);
            }
        }
        ::close(progress[1]);
        // Let some saves complete, then kill at a varying moment.
        char done;
        for (int i = 0; i < 2; ++i) ASSERT_EQ(::read(progress[0], &done, 1), 1);
        // The delays are 3, 10, 17 and 24 ms, so the kill hits different stages of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * attempt));
        ::kill(child, SIGKILL);
        int status;
        ::waitpid(child, &status, 0);
        // Two bytes were read above and the rest are still in the pipe. The loop below ends
        // because no write end is open any more: the child is dead and the parent has closed its
        // own.
        size_t confirmed = 2;
        while (::read(progress[0], &done, 1) == 1) ++confirmed;
        ::close(progress[0]);

        ExperienceData store;
        bool ok;
        const std::string out = ExpTest::load(store, path, &ok);
        ASSERT_TRUE(ok) << out;
        torn += out.find("cut-off") != std::string::npos;
        // Every record of every save that reported success is there and intact.
        const auto records = ExpTest::records_of(path);
        // There may be more records than confirmed: the kill can fall within a save, or after one
        // was written but before its byte was sent.
        ASSERT_GE(records.size(), confirmed * PerSave);
        for (size_t save = 0; save < confirmed; ++save) {
            const auto expected = generated(PerSave, 1 + save * PerSave);
            for (size_t i = 0; i < PerSave; ++i)
                ASSERT_TRUE(ExpTest::same_record(records[save * PerSave + i], expected[i]))
                    << "save " << save << " record " << i;
        }
        ::unlink(path.c_str());
    }
    RecordProperty("torn_tails", torn);
}

// Neither process loads the file first, so they compete both for creating it and for appending to
// it. The order of their records is not fixed, which is why sizes and counts are compared and not
// content.
TEST(ExperienceSafety, TwoWritersAppendingAtOnceKeepEveryRecord) {
    const std::string path = ExpTest::fresh_dir() + "/shared.exp";
    constexpr int Saves = 40, PerSave = 500;
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            ExperienceData store;
            for (int s = 0; s < Saves; ++s) {
                // Writer 0 uses keys 1 to 20000 and writer 1 keys 20001 to 40000, so no records
                // merge on loading and a lost one shows up in the position count.
                add_results(store, PerSave, 1 + uint64_t(w * Saves + s) * PerSave);
                ExpTest::captured([&] {
                    if (!store.save(path, false)) std::_Exit(3);
                });
            }
            // The child must end here; otherwise it would go on with the loop, fork a writer of
            // its own and run the parent's checks.
            std::_Exit(0);
        }
    }
    for (pid_t p : writers) {
        int status;
        ::waitpid(p, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ExperienceData store;
    bool ok;
    const std::string out = ExpTest::load(store, path, &ok);
    EXPECT_TRUE(ok) << out;
    // One signature and 40000 records. A second signature from the race to create the file, or a
    // block overwritten by the other writer, would change the size.
    EXPECT_EQ(ExpTest::read_bytes(path).size(), SignatureV2Length + 2 * Saves * PerSave * Rec);
    EXPECT_EQ(store.position_count(), size_t(2 * Saves * PerSave));
}

} // namespace
