#ifndef HALVANE_EXPERIENCE_IMPORT_FILES_H
#define HALVANE_EXPERIENCE_IMPORT_FILES_H

// The two files of a build of experience from a game collection: the games, read only from a
// regular file, and the experience file, appended to in large blocks and rebuilt at the end.
// Whenever a write fails, the experience file is cut back to what it was before the run.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "experience/entry.h"

namespace Halvane::Experience {

class GameFile {
public:
    GameFile() = default;
    ~GameFile();
    GameFile(const GameFile&) = delete;
    GameFile& operator=(const GameFile&) = delete;

    // Refuses what is not a regular file (a folder, a device, a pipe would never end or never
    // begin); prints "Could not open <name> for reading" when it fails.
    bool open(const std::string& name);
    // Up to n bytes; 0 at the end or after a read error (failed() then tells).
    size_t read(char* out, size_t n);

    bool failed() const { return readError; }
    // Percent of the file read so far.
    double share_read() const;

private:
    int fd = -1;
    uint64_t size = 0, consumed = 0;
    bool readError = false;
};

class ExperienceTarget {
public:
    // `name` as given (quotes removed); the file is found as every experience file is.
    explicit ExperienceTarget(std::string name);

    // Gives an absent or empty file its signature and refuses anything that is not a
    // current-version experience file; prints "Could not open <name> for writing (...)".
    bool open();
    // Keeps the records for the next write; writes once a block is full. False once a write
    // has failed (the run's records are then taken back and nothing more is written).
    bool add(const std::vector<ExpEntry>& records);
    // Writes what is kept; true when something was written and it went well.
    bool flush();
    bool failed() const { return failed_; }
    // Writes made so far: a progress line is worth printing after each.
    uint64_t writes() const { return writes_; }
    // Bytes this run has appended so far.
    uint64_t appended() const;

    // Merges the file's duplicates in one load and one rewrite (with a backup); a rewrite that
    // fails takes back what this run appended.
    void rebuild();

    const std::string& name() const { return name_; }

private:
    void take_back(const std::string& why);

    const std::string name_, path;
    uint64_t startSize = 0, writes_ = 0;
    std::vector<ExpEntry> buffer;
    bool failed_ = false;
};

// The course of every build: both files opened, the games converted, progress shown, and the
// experience file rebuilt when records were added and every write went well.
class CollectionBuild {
public:
    virtual ~CollectionBuild() = default;
    // Prints the heading, then does the rest.
    void run(const std::string& heading);

protected:
    CollectionBuild(std::string gamesName, std::string expName);

    // Reads every game; calls game_done() after each and input_done() at the end.
    virtual void convert() = 0;
    virtual void progress(bool atEnd) const = 0;
    // Records this run has added so far.
    virtual uint64_t added() const = 0;

    // A progress line once another block is written, or now and then on a long file.
    void game_done();
    void input_done();

    const std::string gamesName;
    GameFile games;
    ExperienceTarget target;

private:
    std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
    uint64_t writes = 0;
};

} // namespace Halvane::Experience
#endif // HALVANE_EXPERIENCE_IMPORT_FILES_H
