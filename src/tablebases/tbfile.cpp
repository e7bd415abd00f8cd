/*
 * Finds a table file in the directory list and maps it read-only. The constructor leaves the
 * chosen path in fname, and map reopens that path by descriptor. A file that cannot be opened or
 * has the wrong magic yields null, whereas a wrong size or a failed mmap ends the program.
 */
#include "tablebases/tbfile.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/sync_out.h"

namespace Halvane::Tablebases {

namespace {

// Indexed by TBType, so the order must follow WDL, DTZ.
constexpr uint32_t Magic[2] = {0x5D23E871, 0xA50C66D7};

[[noreturn]] void fatal(const char* message, const std::string& fileName) {
    std::cerr << message << fileName << std::endl;
    // Tables are mapped on first use, on a search thread.
    exit_now(EXIT_FAILURE);
}

} // namespace

TBFile::TBFile(const std::string& paths, const std::string& fileName) {
    size_t start = 0;
    while (start <= paths.size()) {
        size_t end = paths.find(':', start);
        if (end == std::string::npos) end = paths.size();
        std::string dir = paths.substr(start, end - start);
        start = end + 1;
        // An empty entry would turn the name into a path from the root.
        if (dir.empty()) continue;
        fname = dir + "/" + fileName;
        // A folder opens as a stream here but can never be mapped: look further.
        struct stat status;
        if (stat(fname.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        open(fname);
        if (is_open()) return;
    }
}

uint8_t* TBFile::map(void** baseAddress, uint64_t* mappingSize, TBType type) {
    if (is_open()) close();

    *baseAddress = nullptr;
    *mappingSize = 0;

    int fd = ::open(fname.c_str(), O_RDONLY);
    if (fd == -1) return nullptr;

    struct stat statbuf;
    // When the search found nothing, fname is the last path tried and may be a folder, which a
    // read-only open accepts.
    if (fstat(fd, &statbuf) != 0 || !S_ISREG(statbuf.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // Sizes such as 80 or 144 pass. An empty file does not, so the magic bytes read below exist.
    if (statbuf.st_size % 64 != 16) {
        ::close(fd);
        fatal("Corrupt tablebase file ", fname);
    }

    uint64_t size = uint64_t(statbuf.st_size);
    void* base = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        ::close(fd);
        fatal("Could not mmap() ", fname);
    }
    // Random access makes read-ahead wasteful. The mapping outlives the descriptor, which can be
    // closed at once.
    madvise(base, size, MADV_RANDOM);
    ::close(fd);

    const uint8_t* data = static_cast<const uint8_t*>(base);
    uint32_t magic = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                     uint32_t(data[3]) << 24;
    if (magic != Magic[type]) {
        report_corrupted(fname);
        unmap(base, size);
        return nullptr;
    }

    *baseAddress = base;
    *mappingSize = size;
    // The caller parses from just past the magic but must unmap from base, hence the two pointers.
    return static_cast<uint8_t*>(base) + 4;
}

void TBFile::unmap(void* baseAddress, uint64_t mappingSize) {
    // Null is accepted because a descriptor that was never probed is destroyed without a mapping.
    if (baseAddress) munmap(baseAddress, mappingSize);
}

void report_corrupted(const std::string& fileName) {
    std::cerr << "Corrupted table in file " << fileName << std::endl;
}

} // namespace Halvane::Tablebases
