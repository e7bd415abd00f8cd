// Loading book files: the messages, the byte order and every way a file can be bad.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>

#include "book/book_files.h"
#include "book/polybook.h"
#include "util/paths.h"

using namespace BookTest;

namespace {

const std::vector<PolyBook::Entry> ThreeEntries = {
    {0x0102030405060708ULL, 0x0A0B, 0x0C0D, 0x0E0F1011},
    {0x1111111111111111ULL, pg_move(12, 28), 7, 0},
    {0x2222222222222222ULL, pg_move(11, 27), 3, 0}};

} // namespace

TEST(PolyBookLoad, ConvertsEveryFieldFromBigEndian) {
    ScratchFolder dir;
    write_book(dir.file("b.bin"), ThreeEntries);
    PolyBook book;
    EXPECT_EQ(load_book(book, dir.file("b.bin")),
              "info string Book loaded: " + dir.file("b.bin") + "\n");
    ASSERT_TRUE(book.is_enabled());
    ASSERT_EQ(book.entry_count(), 3);
    EXPECT_EQ(book.entry(0).key, 0x0102030405060708ULL);
    EXPECT_EQ(book.entry(0).move, 0x0A0B);
    EXPECT_EQ(book.entry(0).weight, 0x0C0D);
    EXPECT_EQ(book.entry(0).learn, 0x0E0F1011u);
    EXPECT_EQ(book.entry(2).move, pg_move(11, 27));
}

TEST(PolyBookLoad, BadFilesLeaveTheBookDisabledWithOneMessage) {
    ScratchFolder dir;
    std::filesystem::create_directory(dir.file("folder.bin"));

    struct Case {
        std::string name;
        std::string message;
    } cases[] = {
        {dir.file("missing.bin"), "info string Could not open " + dir.file("missing.bin") + "\n"},
        {dir.file("folder.bin"), "info string Could not read " + dir.file("folder.bin") + "\n"},
        {"", ""},
        {"<empty>", ""},
    };

    for (const Case& c : cases) {
        PolyBook book;
        write_book(dir.file("good.bin"), ThreeEntries);
        load_book(book, dir.file("good.bin"));
        ASSERT_TRUE(book.is_enabled());

        // A failed reload must not leave the previous book playing.
        EXPECT_EQ(load_book(book, c.name), c.message) << c.name;
        EXPECT_FALSE(book.is_enabled()) << c.name;
    }
}

TEST(PolyBookLoad, ShortFilesLoadTheirWholeEntriesOnly) {
    ScratchFolder dir;
    const std::string whole = dir.file("whole.bin");
    write_book(whole, ThreeEntries);
    std::string bytes;
    {
        std::ifstream in(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }

    for (size_t size : {size_t(16), size_t(16 * 2 + 9), size_t(48)}) {
        const std::string path = dir.file("cut" + std::to_string(size) + ".bin");
        write_bytes(path, bytes.substr(0, size));
        PolyBook book;
        EXPECT_EQ(load_book(book, path), "info string Book loaded: " + path + "\n");
        EXPECT_EQ(book.entry_count(), int(size / 16)) << size;
        EXPECT_EQ(book.find_first_key(0x2222222222222222ULL), size >= 48 ? 1 : -1) << size;
        EXPECT_EQ(book.find_first_key(0x0102030405060708ULL), size >= 16 ? 1 : -1) << size;
    }
}

// A file without one whole entry is no book, whatever its name says; a book loaded before it
// must not keep playing.
TEST(PolyBookLoad, FilesWithoutAWholeEntryAreNotBooks) {
    ScratchFolder dir;
    write_book(dir.file("good.bin"), ThreeEntries);

    for (size_t size : {size_t(0), size_t(1), size_t(15)}) {
        const std::string path = dir.file("cut" + std::to_string(size) + ".bin");
        write_bytes(path, std::string(size, '\x5A'));
        PolyBook book;
        load_book(book, dir.file("good.bin"));
        ASSERT_TRUE(book.is_enabled());

        EXPECT_EQ(load_book(book, path), "info string Could not read " + path + "\n") << size;
        EXPECT_FALSE(book.is_enabled()) << size;
        EXPECT_EQ(book.entry_count(), 0) << size;
        EXPECT_EQ(book.find_first_key(0x0102030405060708ULL), -1) << size;
    }
}

// A bare name that is not found as given is looked for next to the program; the messages keep
// the name as the option gave it.
TEST(PolyBookLoad, BareNamesAreAlsoLookedForNextToTheProgram) {
    ScratchFolder programDir, otherDir;
    const std::string savedFolder = Halvane::Utility::myFolder;
    Halvane::Utility::myFolder = programDir.path();

    const std::string bare = "orvek-test-book-" + std::to_string(std::random_device{}()) + ".bin";
    ASSERT_FALSE(std::filesystem::exists(bare)) << "left over in the working folder";
    write_book(programDir.file(bare), ThreeEntries);

    PolyBook book;
    EXPECT_EQ(load_book(book, bare), "info string Book loaded: " + bare + "\n");
    EXPECT_TRUE(book.is_enabled());

    // A name with a folder is only ever opened as given.
    const std::string withFolder = otherDir.file(bare);
    EXPECT_EQ(load_book(book, withFolder), "info string Could not open " + withFolder + "\n");
    EXPECT_FALSE(book.is_enabled());

    const std::string missing = "missing-" + bare;
    EXPECT_EQ(load_book(book, missing), "info string Could not open " + missing + "\n");

    Halvane::Utility::myFolder = savedFolder;
}

// More entries than the count can hold: refused before any memory is asked for. The file is
// sparse, so it costs no disk space.
TEST(PolyBookLoad, ABookTooLargeToHoldIsRefused) {
    ScratchFolder dir;
    const std::string path = dir.file("huge.bin");
    write_bytes(path, "");
    std::error_code error;
    std::filesystem::resize_file(path, (uintmax_t(1) << 31) * 16 + 16, error);
    if (error) GTEST_SKIP() << "cannot make a sparse file here: " << error.message();

    PolyBook book;
    EXPECT_EQ(load_book(book, path), "info string Memory allocation failed" + path + "\n");
    EXPECT_FALSE(book.is_enabled());
    EXPECT_EQ(book.entry_count(), 0);
}
