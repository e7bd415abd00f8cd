/*
 * Checks the path helpers: removing quotes, placing bare file names in the engine's folder, and
 * telling files from folders. Utility::init sets a global folder that map_path uses.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/scratch_dir.h"
#include "util/paths.h"

using namespace Halvane;

// One pair of equal quotes is removed if something stands between them: ''' becomes ', but ''
// stays.
TEST(Utility, Unquote) {
    const std::pair<const char*, const char*> cases[] = {
        {"\"a\"", "a"},   {"'a'", "a"},     {"\"my book.bin\"", "my book.bin"},
        {"''", "''"},     {"\"\"", "\"\""}, {"'a\"", "'a\""},
        {"\"a'", "\"a'"}, {"a", "a"},       {"", ""},
        {"\"", "\""},     {"'''", "'"},     {"\"ab", "\"ab"},
        {"ab\"", "ab\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Utility::unquote(in), out) << in;
}

// A name with a slash is left alone, and so is an empty one.
TEST(Utility, MapPath) {
    Utility::init("/opt/e/engine");
    EXPECT_EQ(Utility::myFolder, "/opt/e");
    EXPECT_EQ(Utility::map_path("book.bin"), "/opt/e/book.bin");
    EXPECT_EQ(Utility::map_path("d/book.bin"), "d/book.bin");
    EXPECT_EQ(Utility::map_path("/abs/book.bin"), "/abs/book.bin");
    EXPECT_EQ(Utility::map_path(""), "");

    Utility::init("engine");
    EXPECT_EQ(Utility::myFolder, "");
    EXPECT_EQ(Utility::map_path("book.bin"), "book.bin");

    Utility::init("./engine");
    EXPECT_EQ(Utility::map_path("book.bin"), "./book.bin");
    // Clears the global folder for tests that run later.
    Utility::init("");
}

TEST(Utility, FileExists) {
    const TestSupport::ScratchFolder dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string file = dir.file("f.bin");
    // The temporary stream closes at once, leaving a one-byte file.
    std::ofstream(file) << "x";

    EXPECT_TRUE(Utility::file_exists(file));
    EXPECT_FALSE(Utility::file_exists(dir.path())); // a directory is not a file
    EXPECT_FALSE(Utility::file_exists(dir.file("missing")));
    EXPECT_FALSE(Utility::file_exists(""));
}
