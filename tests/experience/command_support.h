#ifndef HALVANE_TESTS_EXPERIENCE_COMMAND_SUPPORT_H
#define HALVANE_TESTS_EXPERIENCE_COMMAND_SUPPORT_H

// Running the experience file commands in the test process and looking at what they left.

#include <set>
#include <string>
#include <vector>

#include "experience/entry.h"

namespace ExpTest {

using Command = void (*)(int, const char* const[]);

std::vector<std::string> lines_of(const std::string& text);

// Runs the command with these arguments (the board tables ready) and returns its output, line
// by line.
std::vector<std::string> run(Command command, const std::vector<std::string>& args);

// The names in a folder.
std::set<std::string> files_in(const std::string& dir);

// What a store makes of the file: every entry, chains in order, positions sorted by key.
std::vector<Halvane::Experience::ExpEntry> stored(const std::string& path);

} // namespace ExpTest

#endif // HALVANE_TESTS_EXPERIENCE_COMMAND_SUPPORT_H
