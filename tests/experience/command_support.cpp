/*
 * Runs a command in the test process by turning strings into an argument array and the captured
 * output back into lines, and reads back what the command left on disk.
 */
#include "experience/command_support.h"

#include <filesystem>
#include <sstream>

#include "experience/exp_support.h"
#include "experience/store.h"
#include "support/board_tables.h"

namespace ExpTest {

// A final newline adds no empty line, and a carriage return stays on its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::vector<std::string> run(Command command, const std::vector<std::string>& args) {
    Halvane::TestSupport::init_board_tables();
    // The pointers lead into args, which outlives the call. No program name comes first and no
    // null pointer ends the array.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return lines_of(captured([&] { command(int(argv.size()), argv.data()); }));
}

std::set<std::string> files_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

std::vector<Halvane::Experience::ExpEntry> stored(const std::string& path) {
    Halvane::Experience::ExperienceData store;
    load(store, path);
    return entries_of(store);
}

} // namespace ExpTest
