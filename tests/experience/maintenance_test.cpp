/*
 * Checks the commands that rebuild, merge and list experience files by running them on real files
 * in a fresh folder. A test writes version-1 or version-2 bytes, mostly built from the shared K
 * constants, calls the command through run, then compares the printed lines, the stored records,
 * the .bak file or the list of names in the folder, so a wrong message, a lost backup and a
 * leftover temporary file all show up. Trouble with the file system is staged with a size limit,
 * rename rules and a backup that cannot be deleted. The last two tests drive the engine program
 * itself instead of the functions.
 */
#include "experience/maintenance.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "board/position.h"
#include "experience/command_support.h"
#include "experience/exp_support.h"
#include "experience/experience.h"
#include "experience/file.h"
#include "experience/rename_policy.h"
#include "experience/store.h"
#include "support/board_tables.h"
#include "support/engine_session.h"

using namespace Halvane::Experience;
using ExpTest::entry;
using ExpTest::files_in;
using ExpTest::lines_of;
using ExpTest::read_bytes;
using ExpTest::run;
using ExpTest::stored;
using ExpTest::write_bytes;

namespace {

// The board as the console prints it without tablebases.
std::string board_of(const Halvane::Position& pos) {
    std::ostringstream os;
    os << pos;
    return os.str();
}

// The size check comes first because it ends this helper on a mismatch, which keeps the loop from
// indexing past the shorter list. It ends the helper alone: the calling test goes on with its next
// line, so the text in what has to say which comparison failed.
void expect_records(const std::vector<ExpEntry>& actual, const std::vector<ExpEntry>& expected,
                    const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_TRUE(ExpTest::same_record(actual[i], expected[i])) << what << " record " << i;
}

// e2e4 and d2d4 of two positions; keys sort in this order.
const ExpEntry K1E4 = entry(0x1111, 12, 28, 30, 10, 2);
// Same key and move as K1E4, so the two merge: the result takes value 40 and depth 12 from this
// record and adds the counts, 2 + 3 = 5. Squares are numbered along the ranks from a1 = 0, so 12
// is e2 (1 x 8 + 4) and 28 is e4 (3 x 8 + 4).
const ExpEntry K1E4Deeper = entry(0x1111, 12, 28, 40, 12, 3);
const ExpEntry K2D4 = entry(0x2222, 11, 27, 5, 20, 1);
// Depth 3 is below the cut of 4 made when a file is saved. Alone for its pair this record
// vanishes; next to K2D4 it merges first and still adds its count.
const ExpEntry K2D4Shallow = entry(0x2222, 11, 27, 5, 3, 1);
// A count of 1 survives a trip through a version-1 file, where a record reads as seen once. The
// same goes for K2D4, but K1E4 with its count of 2 comes back with 1.
const ExpEntry K3G3 = entry(0x3333, 6, 21, -15, 8, 1);

} // namespace

// Covers too few and too many names, and empty names, which are refused like absent ones even
// though the number of arguments is right.
TEST(ExperienceCommands, WrongArgumentCountsPrintTheUsageAndChangeNothing) {
    const std::vector<std::string> defragUsage = {"info string Error : Incorrect defrag command",
                                                  "info string Syntax: defrag [filename]"};
    const std::vector<std::string> mergeUsage = {
        "info string Error : Incorrect merge command",
        "info string Syntax: merge <filename> <filename1> [filename2] ... [filenameX]",
        "info string The first <filename> is also the target experience file which will "
        "contain all the merged data",
        "info string The files <filename1> ... <filenameX> are the other experience files to "
        "be merged"};

    const std::string dir = ExpTest::fresh_dir();
    const std::string a = dir + "/a.exp", b = dir + "/b.exp";
    // The record is stored twice on purpose: a defrag that ran in spite of the usage message would
    // merge the pair and change the bytes compared at the end.
    write_bytes(a, ExpTest::v2_file({K1E4, K1E4}));

    EXPECT_EQ(run(defrag, {}), defragUsage);
    EXPECT_EQ(run(defrag, {a, b}), defragUsage);
    EXPECT_EQ(run(merge, {}), mergeUsage);
    EXPECT_EQ(run(merge, {a}), mergeUsage);
    EXPECT_EQ(run(defrag, {""}), defragUsage);
    EXPECT_EQ(run(merge, {"", a}), mergeUsage);
    EXPECT_EQ(run(merge, {a, ""}), mergeUsage);
    EXPECT_EQ(run(convert_compact_pgn, {}),
              std::vector<std::string>{"Expecting at least 2 arguments, received: 0"});
    EXPECT_EQ(run(convert_compact_pgn, {b}),
              std::vector<std::string>{"Expecting at least 2 arguments, received: 1"});
    EXPECT_EQ(run(convert_compact_pgn, {b, a, "1", "2", "3", "4", "5"}),
              std::vector<std::string>{"Expecting at most 6 arguments, received: 7"});

    // b was named in several calls but not written by the test, so its absence shows that no
    // command created it before checking its arguments.
    EXPECT_EQ(files_in(dir), std::set<std::string>{"a.exp"});
    EXPECT_EQ(read_bytes(a), ExpTest::v2_file({K1E4, K1E4}));
}

// The three records form two pairs: e2e4 twice and one d2d4 of depth 3. The load report counts
// them before anything is dropped: 3 moves, 2 positions, 1 duplicate, and 1 / 3 gives 33.33%. The
// depth cut comes with the save, so that line has 1 move, yet still 2 positions.
TEST(Defrag, WritesEveryPairOnceAndKeepsTheOldFileAsBackup) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string path = dir + "/x.exp";
    const std::string original = ExpTest::v2_file({K1E4, K2D4Shallow, K1E4Deeper});
    write_bytes(path, original);

    EXPECT_EQ(run(defrag, {path}),
              (std::vector<std::string>{
                  "", "Defragmenting experience file: " + path,
                  "info string " + path +
                      " -> Total moves: 3. Total positions: 2. Duplicate moves: 1. "
                      "Fragmentation: 33.33%",
                  "info string Saved 2 position(s) and 1 moves to experience file: " + path}));

    // The pair merged with the counts added; the entry below depth 4 is gone.
    expect_records(ExpTest::records_of(path), {entry(0x1111, 12, 28, 40, 12, 5)}, "rebuilt");
    // Compared as bytes, not as records: the backup has to be the old file itself, with its
    // duplicate and its shallow entry.
    EXPECT_EQ(read_bytes(path + ".bak"), original);
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"x.exp", "x.exp.bak"}));
}

TEST(Defrag, QuotedNamesAreUnquoted) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string path = dir + "/with blank.exp";
    write_bytes(path, ExpTest::v2_file({K1E4, K1E4}));
    // Both passes work on the same file. The first merges the two records into a count of 2 + 2 =
    // 4; the second finds a single record, so the count must still be 4 after the loop.
    for (const std::string& quoted : {"\"" + path + "\"", "'" + path + "'"}) {
        const auto out = run(defrag, {quoted});
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out[1], "Defragmenting experience file: " + path);
    }
    expect_records(ExpTest::records_of(path), {entry(0x1111, 12, 28, 30, 10, 4)}, "rebuilt");
}

// A file that is missing, of the wrong kind, empty or foreign must end the command with a message,
// with no save and no new name in the folder, not even a .bak.
TEST(Defrag, LeavesWhatItCannotLoadAsItWas) {
    const std::string dir = ExpTest::fresh_dir();
    ::mkdir((dir + "/folder.exp").c_str(), 0755);
    write_bytes(dir + "/empty.exp", "");
    // The length is given because the text starts with a zero byte: built from the pointer alone,
    // the string would end there and the file would be empty, which is the case of empty.exp.
    // Changing the words means counting again: 2 bytes and 32 characters make 34.
    write_bytes(dir + "/book.bin", std::string("\x00\x01 an opening book, not experience", 34));
    write_bytes(dir + "/old.bak", "an earlier backup");
    const std::set<std::string> before = files_in(dir);

    const struct {
        const char* name;
        const char* says;
    } cases[] = {
        {"missing.exp", "info string Could not open experience file: "},
        {"folder.exp", "info string Could not open experience file: "},
        {"empty.exp", "info string The experience file ["},
        {"book.bin", "info string The file ["},
        {"/dev/null", "info string Could not open experience file: "},
        {"/dev/zero", "info string Could not open experience file: "},
    };
    for (const auto& c : cases) {
        const std::string path = c.name[0] == '/' ? c.name : dir + "/" + c.name;
        // True for more than folders: the missing file and the two devices are not regular files
        // either. The test must not read those for a comparison, above all /dev/zero, which has no
        // end.
        const bool folder = !std::filesystem::is_regular_file(path);
        const std::string bytes = folder ? "" : read_bytes(path);
        const auto out = run(defrag, {path});
        // The output starts with a blank line and the heading, so the reason is the third line;
        // stopping here on shorter output keeps out[2] in range.
        ASSERT_GE(out.size(), 3u) << c.name;
        EXPECT_EQ(out[1], "Defragmenting experience file: " + path);
        // Searching backwards from position 0 can match at the very start and nowhere else, so
        // this is a prefix test; the rest of the message is left open.
        EXPECT_EQ(out[2].rfind(c.says, 0), 0u) << out[2];
        for (const std::string& l : out) EXPECT_EQ(l.find("Saved"), std::string::npos) << l;
        if (!folder) {
            EXPECT_EQ(read_bytes(path), bytes) << c.name;
        }
    }
    EXPECT_EQ(files_in(dir), before);
}

// A write that runs out of room must cost neither the data nor the earlier backup. That holds only
// if the new file is complete before the old backup is given up.
TEST(Defrag, AFailedRebuildLeavesTheFileAndItsBackupUntouched) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string path = dir + "/x.exp";
    const std::string original = ExpTest::v2_file({K1E4, K2D4, K1E4Deeper, K3G3});
    write_bytes(path, original);
    write_bytes(path + ".bak", "the backup of an earlier rebuild");

    // Declared outside the block so that the output outlives the size limit: full is destroyed at
    // the closing brace, and the checks run after that.
    std::vector<std::string> out;
    {
        // Room for the signature and one record of the three the new file needs.
        ExpTest::FileSizeLimit full(60);
        out = run(defrag, {path});
    }
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out.back().find("Failed to save experience entry to experience file [" + path + "]"),
              std::string::npos)
        << out.back();
    EXPECT_EQ(read_bytes(path), original);
    EXPECT_EQ(read_bytes(path + ".bak"), "the backup of an earlier rebuild");
    // The half-written file must be gone as well; any third name here would be a leftover of the
    // rebuild.
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"x.exp", "x.exp.bak"}));
}

// Both names the rebuild needs, x.exp and x.exp.bak, are taken at the start. Where a rename cannot
// overwrite, each has to be freed before something is moved to it, and the outcome must be the
// same as elsewhere.
TEST(Defrag, WorksWhereARenameCannotReplaceAName) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string path = dir + "/x.exp";
    const std::string original = ExpTest::v2_file({K1E4, K1E4Deeper});
    write_bytes(path, original);
    write_bytes(path + ".bak", "the backup of an earlier rebuild");

    std::vector<std::string> out;
    {
        ExpTest::RenamePolicy rule(ExpTest::RenameRule::NoReplace);
        out = run(defrag, {path});
    }
    EXPECT_EQ(out.back(),
              "info string Saved 1 position(s) and 1 moves to experience file: " + path);
    expect_records(ExpTest::records_of(path), {entry(0x1111, 12, 28, 40, 12, 5)}, "rebuilt");
    // The earlier backup has made way for the file as it was just before this run.
    EXPECT_EQ(read_bytes(path + ".bak"), original);
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"x.exp", "x.exp.bak"}));
}

// Here the step that fails is the last one, after the old file has already been moved aside to its
// backup name. The command has to undo that move, or the user would be left without a file under
// the usual name.
TEST(Defrag, ANewFileThatCannotBeMovedInPutsTheOldOneBack) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string path = dir + "/x.exp";
    const std::string original = ExpTest::v2_file({K1E4, K1E4Deeper});
    write_bytes(path, original);

    std::vector<std::string> out;
    {
        // The pattern picks out the renames that start from a temporary name. The move to the
        // backup and the move back start from other names, so they still work.
        ExpTest::RenamePolicy rule(ExpTest::RenameRule::FailFromPattern, ".tmp");
        out = run(defrag, {path});
    }
    for (const std::string& l : out) EXPECT_EQ(l.find("Saved"), std::string::npos) << l;
    EXPECT_NE(out.back().find("Failed to save experience entry"), std::string::npos) << out.back();
    EXPECT_EQ(read_bytes(path), original);
    // No .bak remains, since the old file went back to its own name instead of being copied there,
    // and the temporary file is removed too.
    EXPECT_EQ(files_in(dir), std::set<std::string>{"x.exp"});
}

TEST(Defrag, RewritesAnOldVersionFileOnceInTheCurrentVersion) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string path = dir + "/old.exp";
    // The shallow record is dropped by the rewrite: only the backup keeps it.
    const std::string original = ExpTest::v1_file({K1E4, K2D4, K1E4, K2D4Shallow, K3G3});
    write_bytes(path, original);

    // Version-1 records count once each; a second run finds nothing left to merge.
    const std::vector<ExpEntry> expected = {entry(0x1111, 12, 28, 30, 10, 2),
                                            entry(0x2222, 11, 27, 5, 20, 2), K3G3};
    // The d2d4 count of 2 above is 1 from the record of depth 20 and 1 from the shallow one: pairs
    // are merged before the depth cut, and the merged entry has depth 20, so it stays.
    run(defrag, {path});
    EXPECT_EQ(read_bytes(path).substr(0, SignatureV2Length), std::string(SignatureV2));
    expect_records(stored(path), expected, "first run");
    EXPECT_EQ(read_bytes(path + ".bak"), original);

    // The second run has nothing to merge but still saves and makes a new backup. After it, .bak
    // holds the output of the first run, and the version-1 bytes are no longer in the folder.
    const std::string rewritten = read_bytes(path);
    run(defrag, {path});
    expect_records(stored(path), expected, "second run");
    EXPECT_EQ(read_bytes(path + ".bak"), rewritten);
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"old.exp", "old.exp.bak"}));
}

// If the old backup cannot be cleared away, the command must give up before touching the file. Two
// commands times two file versions make four runs, because a version-1 file must not take a path
// that skips the backup.
TEST(Defrag, NeverReplacesAFileWhoseBackupCannotBeMade) {
    // Gives both commands one call shape: merge needs the folder to find its second file, defrag
    // ignores it.
    struct Case {
        const char* what;
        std::function<std::vector<std::string>(const std::string& path, const std::string& dir)>
            command;
    };
    const Case cases[] = {
        {"defrag", [](const std::string& p, const std::string&) { return run(defrag, {p}); }},
        {"merge",
         [](const std::string& p, const std::string& dir) {
             return run(merge, {p, dir + "/other.exp"});
         }},
    };
    for (const Case& c : cases)
        for (const bool oldVersion : {false, true}) {
            const std::string dir = ExpTest::fresh_dir();
            const std::string path = dir + "/x.exp";
            const std::string original = oldVersion ? ExpTest::v1_file({K1E4, K1E4Deeper})
                                                    : ExpTest::v2_file({K1E4, K1E4Deeper});
            write_bytes(path, original);
            write_bytes(dir + "/other.exp", ExpTest::v2_file({K3G3}));
            // A backup that cannot be deleted: a folder with something in it.
            ::mkdir((path + ".bak").c_str(), 0755);
            // The content matters: an empty folder could simply be removed, and then the backup
            // would succeed and the case would test nothing.
            write_bytes(path + ".bak/kept", "kept");
            const std::set<std::string> before = files_in(dir);

            const auto out = c.command(path, dir);
            const std::string what = std::string(c.what) + (oldVersion ? " version 1" : "");
            ASSERT_FALSE(out.empty()) << what;
            // The message is checked in two pieces, up to the opening parenthesis and from the
            // closing one, because the reason between them is left open.
            EXPECT_EQ(out.back().rfind("info string Could not delete the existing backup file " +
                                           path + ".bak (",
                                       0),
                      0u)
                << what << ": " << out.back();
            EXPECT_NE(out.back().find("): " + path + " is left as it is"), std::string::npos)
                << out.back();
            for (const std::string& l : out) EXPECT_EQ(l.find("Saved"), std::string::npos) << l;
            EXPECT_EQ(read_bytes(path), original) << what;
            // Guards against a command that clears the way by deleting the folder with its
            // content.
            EXPECT_EQ(read_bytes(path + ".bak/kept"), "kept") << what;
            EXPECT_EQ(files_in(dir), before) << what;
        }
}

// A target that does not exist is a valid start for a merge, unlike one that exists but holds
// something else. With no old file there is nothing to back up.
TEST(Merge, IntoAMissingTargetCreatesItWithoutBackup) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string a = dir + "/a.exp", b = dir + "/b.exp";
    const std::string bBytes = ExpTest::v2_file({K1E4, K2D4});
    write_bytes(b, bBytes);

    // The target is tried first and reported as not opened, yet the merge goes on. As it gave no
    // data, b is the first file that loads and gets the full report with totals and fragmentation,
    // not the shorter one about new moves.
    EXPECT_EQ(run(merge, {a, b}),
              (std::vector<std::string>{
                  "", "Merging experience files: ", "\t" + a, "\t" + b, "Target file: " + a, "",
                  "info string Could not open experience file: " + a,
                  "info string " + b +
                      " -> Total moves: 2. Total positions: 2. Duplicate moves: 0. "
                      "Fragmentation: 0.00%",
                  "info string Saved 2 position(s) and 2 moves to experience file: " + a}));
    expect_records(stored(a), {K1E4, K2D4}, "target");
    EXPECT_EQ(read_bytes(b), bBytes);
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"a.exp", "b.exp"}));
}

// The target counts as the first source, so its own record takes part in the merge and in the
// totals.
TEST(Merge, AddsCountsAcrossFilesAndReportsTheLaterOnesAsNew) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string a = dir + "/a.exp", b = dir + "/b.exp", c = dir + "/c.exp";
    const std::string aBytes = ExpTest::v2_file({K1E4});
    write_bytes(a, aBytes);
    write_bytes(b, ExpTest::v2_file({K1E4Deeper, K2D4}));
    write_bytes(c, ExpTest::v2_file({K3G3}));

    const auto out = run(merge, {a, b, c});
    // Takes the three load reports and the save line and leaves out the heading. For b, 2 new
    // moves include the duplicate e2e4, while d2d4 alone brings a new position. The save line then
    // has 1 + 2 + 1 - 1 = 3 moves.
    const std::vector<std::string> loads(out.end() - 4, out.end());
    EXPECT_EQ(loads, (std::vector<std::string>{
                         "info string " + a +
                             " -> Total moves: 1. Total positions: 1. Duplicate moves: 0. "
                             "Fragmentation: 0.00%",
                         "info string " + b +
                             " -> Total new moves: 2. Total new positions: 1. Duplicate moves: 1",
                         "info string " + c +
                             " -> Total new moves: 1. Total new positions: 1. Duplicate moves: 0",
                         "info string Saved 3 position(s) and 3 moves to experience file: " + a}));
    expect_records(stored(a), {entry(0x1111, 12, 28, 40, 12, 5), K2D4, K3G3}, "target");
    EXPECT_EQ(read_bytes(a + ".bak"), aBytes);
}

// Reading an old version must not upgrade a source in place: its bytes stay the same and no
// old.exp.bak appears, while the target gets its backup as usual.
TEST(Merge, AnOldVersionSourceIsLeftAsItIs) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string target = dir + "/target.exp", old = dir + "/old.exp";
    write_bytes(target, ExpTest::v2_file({K1E4}));
    // Version-1 records carry no count: they read as seen once.
    const std::string oldBytes = ExpTest::v1_file({K2D4, K3G3});
    write_bytes(old, oldBytes);

    run(merge, {target, old});

    expect_records(stored(target), {K1E4, K2D4, K3G3}, "target");
    EXPECT_EQ(read_bytes(old), oldBytes);
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"target.exp", "target.exp.bak", "old.exp"}));
}

TEST(Merge, AnOldVersionTargetIsRewrittenInTheCurrentVersion) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string target = dir + "/target.exp", other = dir + "/other.exp";
    const std::string targetBytes = ExpTest::v1_file({K1E4, K2D4Shallow});
    write_bytes(target, targetBytes);
    const std::string otherBytes = ExpTest::v2_file({K3G3});
    write_bytes(other, otherBytes);

    run(merge, {target, other});

    EXPECT_EQ(read_bytes(target).substr(0, SignatureV2Length), std::string(SignatureV2));
    // Version 1 does not carry the 2 of K1E4, so its count is 1 here. The shallow d2d4 has no
    // deeper record of its pair to merge with and is dropped.
    expect_records(stored(target), {entry(0x1111, 12, 28, 30, 10, 1), K3G3}, "target");
    // The backup is the target as it was, shallow record and all.
    EXPECT_EQ(read_bytes(target + ".bak"), targetBytes);
    EXPECT_EQ(read_bytes(other), otherBytes);
}

// Guards against a slip in the order of names: the first one is the file to be replaced, so naming
// an opening book there must stop the merge before anything is written.
TEST(Merge, NeverReplacesATargetThatIsNotAnExperienceFile) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string book = dir + "/book.bin", folder = dir + "/folder.exp", b = dir + "/b.exp";
    const std::string bookBytes(100, '\x07');
    write_bytes(book, bookBytes);
    ::mkdir(folder.c_str(), 0755);
    write_bytes(b, ExpTest::v2_file({K1E4}));
    const std::set<std::string> before = files_in(dir);

    // The third element is spelled as a std::string because a braced list in a range loop needs
    // one common type.
    for (const std::string& target : {book, folder, std::string("/dev/null")}) {
        const auto out = run(merge, {target, b});
        EXPECT_EQ(out.back(), "info string The target " + target +
                                  " is not an experience file: nothing is merged");
    }
    EXPECT_EQ(read_bytes(book), bookBytes);
    EXPECT_EQ(files_in(dir), before);
}

// Files are told apart by what they are, not by how they are spelled, since a file read twice
// would add its counts twice.
TEST(Merge, TakesEachFileOnceWhateverItIsCalled) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string a = dir + "/a.exp", b = dir + "/b.exp", link = dir + "/link.exp";
    write_bytes(a, ExpTest::v2_file({K1E4}));
    write_bytes(b, ExpTest::v2_file({K2D4}));
    ASSERT_EQ(::symlink(b.c_str(), link.c_str()), 0);

    // After a and b come b in quotes, b through a link, and the target through a detour. The
    // quoted name is reported without its quotes, which is why the loop looks for plain b.
    const auto out = run(merge, {a, b, "'" + b + "'", link, dir + "/./a.exp"});
    for (const std::string& again : {b, link, dir + "/./a.exp"})
        EXPECT_NE(
            std::find(out.begin(), out.end(),
                      "info string " + again + " is already part of this merge and is skipped"),
            out.end())
            << again;
    // The counts stay at 2 and 1. Reading the repeats as well would give 2 x 2 = 4 for e2e4 and 3
    // x 1 = 3 for d2d4.
    expect_records(stored(a), {K1E4, K2D4}, "target");
}

TEST(Merge, FilesThatDoNotLoadAreSkipped) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string a = dir + "/a.exp", b = dir + "/b.exp", junk = dir + "/junk.exp";
    write_bytes(a, ExpTest::v2_file({K1E4}));
    write_bytes(b, ExpTest::v2_file({K2D4}));
    write_bytes(junk, "junk");

    // b stands last on purpose: its record can reach the target only if the merge goes on after
    // the missing file, the junk and the folder.
    run(merge, {a, dir + "/missing.exp", junk, dir, b});
    expect_records(stored(a), {K1E4, K2D4}, "target");
    EXPECT_EQ(read_bytes(junk), "junk");
    EXPECT_FALSE(ExpTest::exists(dir + "/missing.exp"));
}

TEST(ShowExp, ListsTheEntriesByQualityThenChainOrder) {
    Halvane::TestSupport::init_board_tables();
    const std::string dir = ExpTest::fresh_dir();
    const std::string path = dir + "/x.exp";

    Halvane::StateInfo st;
    Halvane::Position pos;
    pos.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &st, nullptr);
    // The entries are stored under the key of this very position, so the listing can find them;
    // the one under key ^ 1 belongs to another position and must not show up.
    const Halvane::Key key = pos.table_key();

    // Nothing is known after any of these moves, so each quality is the entry's count. The
    // chain ranks by value, depth and count: c2c4, d2d4, e2e4, g1f3.
    write_bytes(path, ExpTest::v2_file({
                          entry(key, 12, 28, 100, 20, 1), // e2e4, quality 1
                          entry(key, 11, 27, 50, 20, 6),  // d2d4, quality 6
                          entry(key, 6, 21, 10, 10, 9),   // g1f3, quality 9
                          entry(key, 10, 26, 300, 5, 1),  // c2c4, quality 1
                          entry(key ^ 1, 12, 28, 100, 20, 1),
                      }));
    ExperienceData store;
    ExpTest::load(store, path);

    // Returns the output from the heading on, which cuts off the board printed before it. Without
    // a heading the result is empty, so the comparison fails instead of reading past the end.
    const auto listing = [&](bool extended) {
        const std::string text =
            ExpTest::captured([&] { show_exp(&store, 5, pos, board_of(pos), extended); });
        const std::vector<std::string> lines = lines_of(text);
        const auto from = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("Experience: ", 0) == 0;
        });
        return std::vector<std::string>(from, lines.end());
    };

    // The evaluations are value x 100 / 208 with the fraction cut: 300 gives 144, and 10 gives
    // 4.8, shown as 4. c2c4 and e2e4 tie at quality 1, so the chain order puts c2c4 first. The
    // blanks belong to the format: depth is padded to 2 characters, evaluation to 3, count and
    // quality to 6.
    EXPECT_EQ(listing(false),
              (std::vector<std::string>{"Experience: ", "1 : g1f3 , depth: 10, eval: cp 4  ",
                                        "2 : d2d4 , depth: 20, eval: cp 24 ",
                                        "3 : c2c4 , depth: 5 , eval: cp 144",
                                        "4 : e2e4 , depth: 20, eval: cp 48 ", ""}));
    EXPECT_EQ(
        listing(true),
        (std::vector<std::string>{
            "Experience: ", "1 : g1f3 , depth: 10, eval: cp 4  , count: 9     , quality: 9     ",
            "2 : d2d4 , depth: 20, eval: cp 24 , count: 6     , quality: 6     ",
            "3 : c2c4 , depth: 5 , eval: cp 144, count: 1     , quality: 1     ",
            "4 : e2e4 , depth: 20, eval: cp 48 , count: 1     , quality: 1     ", ""}));

    // Without a store, or for a position it does not know, the listing says so.
    for (ExperienceData* s : {static_cast<ExperienceData*>(nullptr), &store}) {
        // The cast in the loop head gives both list elements the same pointer type; a bare nullptr
        // next to &store would not compile there.
        Halvane::StateInfo st2;
        Halvane::Position other;
        other.set("4k3/8/8/8/8/8/8/4K3 w - - 0 1", false, &st2, nullptr);
        const auto lines =
            lines_of(ExpTest::captured([&] { show_exp(s, 5, other, board_of(other), true); }));
        EXPECT_EQ(lines.back(), "Experience: No experience data found for this position");
    }
}

TEST(ExperienceCommandLine, MaintenanceTakesTheProgramArgumentsWhole) {
    const std::string dir = ExpTest::fresh_dir();
    const std::string path = dir + "/two words.exp";
    write_bytes(path, ExpTest::v2_file({K1E4, K1E4}));

    // The path has a blank and no quotes. It arrives as one program argument and must stay whole,
    // not be joined into a command line and split again at the blank.
    Halvane::TestSupport::EngineSession engine({"defrag", path});
    // Started this way, the program has to end by itself after the command, without waiting for
    // input.
    EXPECT_EQ(engine.wait_exit(), 0);
    const auto out = engine.read_all();
    EXPECT_NE(std::find(out.begin(), out.end(),
                        "info string Saved 1 position(s) and 1 moves to experience file: " + path),
              out.end());
    expect_records(ExpTest::records_of(path), {entry(0x1111, 12, 28, 30, 10, 4)}, "rebuilt");
}

// One extra word is enough for the usage message, and each of the two commands has to name itself
// in it.
TEST(ExperienceCommandLine, ExpTakesNoArguments) {
    Halvane::TestSupport::EngineSession engine;
    engine.sync();
    EXPECT_EQ(engine.run("exp now"),
              (std::vector<std::string>{"info string Error : Incorrect exp command",
                                        "info string Syntax: exp"}));
    EXPECT_EQ(engine.run("expex 1"),
              (std::vector<std::string>{"info string Error : Incorrect expex command",
                                        "info string Syntax: expex"}));
}
