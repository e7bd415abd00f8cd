#ifndef HALVANE_TESTS_EXPERIENCE_EXP_SUPPORT_H
#define HALVANE_TESTS_EXPERIENCE_EXP_SUPPORT_H

// Experience files and stores made by the tests.

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "experience/entry.h"
#include "experience/store.h"

namespace ExpTest {

using Halvane::Experience::ExpEntry;

// A new empty folder of this test process.
std::string fresh_dir();

std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);

// A record with a well-formed move (from, to as square numbers).
ExpEntry entry(uint64_t key, int from, int to, int value, int depth, uint16_t count = 1);

// Whole file contents in either version.
std::string v2_file(const std::vector<ExpEntry>& records);
std::string v1_file(const std::vector<ExpEntry>& records);

// The records of a file as it is now (version 2, whole records only).
std::vector<ExpEntry> records_of(const std::string& path);

// Everything printed on standard output while f runs.
std::string captured(const std::function<void()>& f);

// Loads a file into a store, waiting; returns what the load printed.
std::string load(Halvane::Experience::ExperienceData& store, const std::string& path,
                 bool* ok = nullptr);

// Every entry of a store, chains in order, positions sorted by key.
std::vector<ExpEntry> entries_of(const Halvane::Experience::ExperienceData& store);

bool same_record(const ExpEntry& a, const ExpEntry& b);

// Caps the size of files this process writes, like a full disk that needs no mount.
class FileSizeLimit {
public:
    explicit FileSizeLimit(off_t bytes);
    ~FileSizeLimit();

private:
    off_t previous;
};

} // namespace ExpTest

#endif // HALVANE_TESTS_EXPERIENCE_EXP_SUPPORT_H
