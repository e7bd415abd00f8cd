#include "experience/file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Halvane::Experience {

namespace {

template <typename T>
void put(char*& out, T v) {
    for (size_t i = 0; i < sizeof(T); ++i) *out++ = char(uint64_t(v) >> (8 * i) & 0xFF);
}

template <typename T>
T get(const char*& in) {
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(uint8_t(*in++)) << (8 * i);
    return T(v);
}

std::string errno_text() { return std::strerror(errno); }

// Writes everything or reports how far it got.
bool write_all(int fd, const char* data, size_t size, size_t& written) {
    written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += size_t(n);
    }
    return true;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The directory entry of a rename only lasts a crash once the directory itself is synced.
void sync_directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and tells whether the last data made it.
    bool close() {
        const int r = ::close(fd_);
        fd_ = -1;
        return r == 0;
    }

private:
    int fd_;
};

} // namespace

void encode(const ExpEntry& e, char* out) {
    put(out, e.key);
    put(out, e.move);
    put(out, uint32_t(e.value));
    put(out, uint32_t(e.depth));
    put(out, e.count);
    put(out, uint16_t(0));
}

ExpEntry decode(const char* in) {
    ExpEntry e;
    e.key = get<uint64_t>(in);
    e.move = get<uint32_t>(in);
    e.value = int32_t(get<uint32_t>(in));
    e.depth = int32_t(get<uint32_t>(in));
    e.count = get<uint16_t>(in);
    e.padding = get<uint16_t>(in);
    return e;
}

AppendResult append_records(const std::string& path, const std::vector<ExpEntry>& records) {
    AppendResult result;

    // Non-blocking open, so that a FIFO given as the file name cannot hang the engine.
    FileDescriptor file(
        ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644));
    if (file.get() < 0) {
        result.error = errno_text();
        return result;
    }
    const int fd = file.get();

    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.error = "not a regular file";
        return result;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    // Another engine appending to the same file waits here rather than interleave with us, and
    // the size read below stays true until our write is done.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (::fstat(fd, &st) != 0) {
        result.error = errno_text();
        return result;
    }

    off_t size = st.st_size;
    std::vector<char> buffer;
    buffer.reserve(SignatureV2Length + records.size() * RecordSize);

    if (size == 0)
        buffer.insert(buffer.end(), SignatureV2, SignatureV2 + SignatureV2Length);
    else {
        char head[SignatureV2Length];
        if (size < off_t(SignatureV2Length) ||
            ::pread(fd, head, SignatureV2Length, 0) != ssize_t(SignatureV2Length) ||
            std::memcmp(head, SignatureV2, SignatureV2Length) != 0) {
            result.error = "not an experience file";
            return result;
        }
        // A crash in an earlier append left part of a record: cut it, or every record after
        // it would be read shifted.
        const off_t torn = (size - off_t(SignatureV2Length)) % off_t(RecordSize);
        if (torn && ::ftruncate(fd, size - torn) != 0) {
            result.error = "cannot cut the torn last record: " + errno_text();
            return result;
        }
        size -= torn;
    }
    const size_t headerBytes = buffer.size();

    for (const ExpEntry& e : records) {
        char bytes[RecordSize];
        encode(e, bytes);
        buffer.insert(buffer.end(), bytes, bytes + RecordSize);
    }

    // No sync: this runs before "bestmove" on the game's clock, and a crash of the engine loses
    // nothing the kernel has. A power cut may tear the tail, which the next load tolerates and
    // the next append cuts.
    size_t written = 0;
    if (write_all(fd, buffer.data(), buffer.size(), written)) {
        if (file.close()) {
            result.ok = true;
            result.recordsKept = records.size();
            return result;
        }
        result.error = errno_text();
        // Closed already: cut by name, as the last thing this save does.
        if (::truncate(path.c_str(), size) != 0)
            result.recordsKept = std::min(records.size(), (written - headerBytes) / RecordSize);
        return result;
    }
    result.error = errno_text();

    // Back to the size before this save, still under the lock: a later save writes these
    // records again. If even that fails, the records that made it are not to be written twice.
    if (::ftruncate(fd, size) != 0 && written > headerBytes)
        result.recordsKept = std::min(records.size(), (written - headerBytes) / RecordSize);
    return result;
}

FileRebuilder::FileRebuilder(std::string p) : path(std::move(p)) {}

FileRebuilder::~FileRebuilder() {
    if (fd >= 0) ::close(fd);
    if (!tmpPath.empty()) ::unlink(tmpPath.c_str());
}

bool FileRebuilder::fail(const std::string& what) {
    error_ = what;
    return false;
}

bool FileRebuilder::refuse(const std::string& what, int error) {
    backupFailed = true;
    return fail(what + " (" + std::strerror(error) + "): " + path + " is left as it is");
}

bool FileRebuilder::open() {
    struct stat st;
    const bool old = ::stat(path.c_str(), &st) == 0;
    if (old && !S_ISREG(st.st_mode)) return fail(path + " is not a regular file");

    std::string pattern = path + ".tmpXXXXXX";
    fd = ::mkstemp(pattern.data());
    if (fd < 0) return fail("cannot create a file beside " + path + ": " + errno_text());
    tmpPath = pattern;
    ::fchmod(fd, old ? (st.st_mode & 07777) : 0644);

    buffer.reserve(WriteBufferSize + RecordSize);
    buffer.insert(buffer.end(), SignatureV2, SignatureV2 + SignatureV2Length);
    return true;
}

bool FileRebuilder::write(const ExpEntry& e) {
    if (fd < 0) return fail("no file open");
    char bytes[RecordSize];
    encode(e, bytes);
    buffer.insert(buffer.end(), bytes, bytes + RecordSize);
    return buffer.size() < WriteBufferSize || flush();
}

bool FileRebuilder::flush() {
    size_t written;
    if (!write_all(fd, buffer.data(), buffer.size(), written))
        return fail("cannot write " + tmpPath + ": " + errno_text());
    buffer.clear();
    return true;
}

bool FileRebuilder::commit() {
    if (fd < 0) return fail("no file open");
    if (!flush()) return false;
    if (::fsync(fd) != 0) return fail("cannot write " + tmpPath + ": " + errno_text());
    const int r = ::close(fd);
    fd = -1;
    if (r != 0) return fail("cannot write " + tmpPath + ": " + errno_text());

    // Only renames onto names that are free, so that this works where a rename does not
    // replace an existing file; the old file goes aside first and comes back on failure. An old
    // file that cannot go aside is not replaced: without its backup it would be lost.
    const std::string backup = path + ".bak";
    bool haveBackup = false;
    if (exists(path)) {
        if (exists(backup) && ::unlink(backup.c_str()) != 0) {
            const int error = errno;
            return refuse("Could not delete the existing backup file " + backup, error);
        }
        if (::rename(path.c_str(), backup.c_str()) != 0) {
            const int error = errno;
            return refuse("Could not move " + path + " to its backup " + backup, error);
        }
        haveBackup = true;
    }

    if (::rename(tmpPath.c_str(), path.c_str()) != 0) {
        const std::string why = errno_text();
        if (haveBackup && ::rename(backup.c_str(), path.c_str()) != 0)
            warnings_.push_back("Could not restore backup experience file: " + backup);
        return fail("cannot move " + tmpPath + " to " + path + ": " + why);
    }
    tmpPath.clear();
    backupMade = haveBackup;
    sync_directory_of(path);
    return true;
}

} // namespace Halvane::Experience