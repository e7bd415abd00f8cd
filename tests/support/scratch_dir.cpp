/*
 * Makes one temporary folder per process and nests each ScratchFolder inside it. Both rely on
 * mkdtemp() for unique names, and an empty path stands for failure throughout.
 */
#include "support/scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace Halvane::TestSupport {

namespace {

std::string& made_dir() {
    static std::string dir;
    return dir;
}

pid_t maker = 0;

// Only the process that made the folder removes it: a death test's forked child that exits
// must not take the folder from under its parent.
void remove_made_dir() {
    if (getpid() != maker) return;
    std::error_code ignored;
    std::filesystem::remove_all(made_dir(), ignored);
}

} // namespace

const std::string& scratch_dir() {
    std::string& dir = made_dir();
    // A failed attempt leaves dir empty, so the next call tries again.
    if (dir.empty()) {
        std::string pattern = ::testing::TempDir() + "orvek_test_XXXXXX";
        // mkdtemp() writes the final name over the X characters, so it needs a writable,
        // zero-terminated buffer.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) {
            dir = name.data();
            maker = getpid();
            // Registered after made_dir() has built its static string, so at exit the handler runs
            // before that string is destroyed.
            std::atexit(remove_made_dir);
        }
    }
    return dir;
}

ScratchFolder::ScratchFolder() {
    // Without a parent folder the pattern would begin at the root directory.
    if (scratch_dir().empty()) return;
    std::string pattern = scratch_dir() + "/folder_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data())) dir = name.data();
}

ScratchFolder::~ScratchFolder() {
    // Passing an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace Halvane::TestSupport
