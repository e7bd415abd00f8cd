/*
 * Takes a build from opened files to a rebuilt experience file. run() opens both sides, lets the
 * derived class's convert() read games and add records, and rebuilds only when records were added
 * and no write failed. Records wait in a buffer that flush() appends to the file in blocks. The
 * size noted by ExperienceTarget::open() is where take_back() later cuts the file, so open() has
 * to come before the first add().
 */
#include "experience/import_files.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "experience/file.h"
#include "experience/store.h"
#include "util/paths.h"
#include "util/sync_out.h"

using namespace Halvane;

namespace Halvane::Experience {

namespace {

// A threshold, not a cap: add() takes in a whole game before it looks at the size, so a write can
// be somewhat larger.
constexpr size_t RecordsPerWrite = WriteBufferSize / RecordSize;

// Often enough to show a long run is alive, rarely enough not to flood the output.
constexpr auto ProgressInterval = std::chrono::seconds(5);

uint64_t file_size(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

} // namespace

GameFile::~GameFile() {
    if (fd >= 0) ::close(fd);
}

bool GameFile::open(const std::string& name) {
    // Without blocking, so that a FIFO cannot hold the command before the check below.
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    // The open descriptor is examined, not the name, so the file checked is the very one that will
    // be read.
    const bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular) {
        sync_cout << "Could not open <" << name << "> for reading"
                  << (fd >= 0 ? " (not a regular file)" : "") << sync_endl;
        // Back to -1, so that the destructor does not close the descriptor again and read()
        // returns 0.
        if (fd >= 0) ::close(fd), fd = -1;
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size = uint64_t(st.st_size);
    return true;
}

size_t GameFile::read(char* out, size_t n) {
    if (fd < 0 || readError) return 0;
    for (;;) {
        const ssize_t got = ::read(fd, out, n);
        if (got >= 0) {
            consumed += uint64_t(got);
            return size_t(got);
        }
        // A call interrupted by a signal is simply repeated. Another error is remembered, and
        // later calls return 0 at once.
        if (errno != EINTR) {
            readError = true;
            return 0;
        }
    }
}

double GameFile::share_read() const {
    // A file that grows during the run can yield more than its noted size, hence the cap. An empty
    // file counts as fully read, which also avoids dividing by zero.
    return size ? std::min(100.0, 100.0 * double(consumed) / double(size)) : 100.0;
}

ExperienceTarget::ExperienceTarget(std::string name)
    : name_(std::move(name)), path(Utility::map_path(name_)) {}

bool ExperienceTarget::open() {
    // Appending nothing gives an absent or empty file its signature and cuts a torn tail.
    const AppendResult opened = append_records(path, {});
    if (!opened.ok) {
        sync_cout << "Could not open <" << name_ << "> for writing (" << opened.error << ")"
                  << sync_endl;
        return false;
    }
    // Measured after the empty append, so taking the run back keeps the signature and the repaired
    // tail.
    startSize = file_size(path);
    buffer.reserve(RecordsPerWrite);
    return true;
}

bool ExperienceTarget::add(const std::vector<ExpEntry>& records) {
    if (failed_) return false;
    buffer.insert(buffer.end(), records.begin(), records.end());
    return buffer.size() < RecordsPerWrite || flush();
}

bool ExperienceTarget::flush() {
    // With nothing kept this succeeds without counting a write, unless an earlier write failed.
    if (failed_ || buffer.empty()) return !failed_;
    const AppendResult r = append_records(path, buffer);
    buffer.clear();
    ++writes_;
    if (!r.ok) take_back(r.error);
    return r.ok;
}

void ExperienceTarget::take_back(const std::string& why) {
    // What this run appended would be counted again by a second run: take it all back.
    failed_ = true;
    buffer.clear();
    const bool restored = ::truncate(path.c_str(), off_t(startSize)) == 0;
    sync_cout << "Failed to write to <" << name_ << "> (" << why << "); "
              << (restored ? "the file is as it was before this run"
                           : "the records of this run could not be removed from it")
              << sync_endl;
}

uint64_t ExperienceTarget::appended() const {
    // The larger of the two sizes keeps the unsigned subtraction from wrapping when the file is
    // shorter than at the start or cannot be examined.
    return std::max(file_size(path), startSize) - startSize;
}

void ExperienceTarget::rebuild() {
    if (!flush()) return;
    sync_cout << "Defragmenting: " << name_ << sync_endl;
    ExperienceData store;
    if (store.load(name_, true) && !store.save(name_, true)) take_back("the rewrite failed");
}

CollectionBuild::CollectionBuild(std::string gamesName, std::string expName)
    : gamesName(std::move(gamesName)), target(std::move(expName)) {}

void CollectionBuild::run(const std::string& heading) {
    sync_cout << heading << sync_endl;
    // The games come first: if they cannot be opened, the experience file is not touched.
    if (!games.open(gamesName) || !target.open()) return;
    convert();
    if (target.failed() || !added()) return;

    sync_cout << "Conversion complete\n" << sync_endl;
    target.rebuild();
}

void CollectionBuild::game_done() {
    const auto now = std::chrono::steady_clock::now();
    if (std::exchange(writes, target.writes()) == writes && now - lastProgress < ProgressInterval)
        return;
    lastProgress = now;
    progress(false);
}

void CollectionBuild::input_done() {
    // A read error does not undo the run: the games read before it are still written.
    if (games.failed()) sync_cout << "Could not read <" << gamesName << "> to its end" << sync_endl;
    if (target.flush()) progress(true);
}

} // namespace Halvane::Experience
