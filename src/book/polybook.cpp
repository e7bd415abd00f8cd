#include "book/polybook.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <new>
#include <sys/stat.h>

#include "util/paths.h"
#include "util/sync_out.h"

namespace Halvane {

namespace {

constexpr size_t EntrySize = 16;
static_assert(sizeof(PolyBook::Entry) == EntrySize, "book entries are read straight from disk");

// Narrow the binary search until this many entries are left, then scan.
constexpr int ScanWindow = 8;

void report(const std::string& line) { sync_cout << line << sync_endl; }

// The name as given if it exists, else a bare name next to the program; "" if neither exists.
std::string book_path(const std::string& fileName) {
    struct stat status;
    if (stat(fileName.c_str(), &status) == 0) return fileName;
    const std::string beside = Utility::map_path(fileName);
    return beside != fileName && stat(beside.c_str(), &status) == 0 ? beside : "";
}

uint64_t read_big_endian(const unsigned char* bytes, int size) {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) value = (value << 8) | bytes[i];
    return value;
}

// Rewrites one record read raw from the file (big-endian) in native order.
void to_native(PolyBook::Entry& e) {
    unsigned char raw[EntrySize];
    std::copy_n(reinterpret_cast<const unsigned char*>(&e), EntrySize, raw);
    e.key = read_big_endian(raw, 8);
    e.move = uint16_t(read_big_endian(raw + 8, 2));
    e.weight = uint16_t(read_big_endian(raw + 10, 2));
    e.learn = uint32_t(read_big_endian(raw + 12, 4));
}

} // namespace

PolyBook::PolyBook() : rng(uint64_t(std::time(nullptr))) {}

PolyBook::~PolyBook() { release(); }

void PolyBook::release() {
    delete[] entries;
    entries = nullptr;
    entryCount = 0;
}

void PolyBook::seed_random(uint64_t seed) { rng = PRNG(seed); }

void PolyBook::init(const std::string& fileName) {
    enabled = false;

    if (fileName.empty() || fileName == "<empty>") return;

    const std::string path = book_path(fileName);
    // A FIFO would block the opening for good; a directory or a device has no usable size.
    if (!path.empty() && !Utility::file_exists(path)) {
        report("info string Could not read " + fileName);
        return;
    }
    FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file) {
        report("info string Could not open " + fileName);
        return;
    }

    release();

    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        std::fclose(file);
        report("info string Could not read " + fileName);
        return;
    }

    // A trailing partial record is ignored. A file without one whole record (empty, or cut
    // short) holds no book: saying it loaded would hide a wrong or damaged file.
    const uint64_t count = uint64_t(status.st_size) / EntrySize;
    if (count == 0) {
        std::fclose(file);
        report("info string Could not read " + fileName);
        return;
    }
    if (count > uint64_t(INT32_MAX) || !(entries = new (std::nothrow) Entry[count])) {
        std::fclose(file);
        report("info string Memory allocation failed" + fileName);
        return;
    }
    entryCount = int32_t(count);

    const size_t bytesRead = std::fread(entries, 1, count * EntrySize, file);
    std::fclose(file);
    if (bytesRead != count * EntrySize) {
        release();
        report("info string Could not read " + fileName);
        return;
    }

    std::for_each(entries, entries + entryCount, to_native);

    report("info string Book loaded: " + fileName);
    enabled = true;
}

int PolyBook::find_first_key(Key key) {
    weightSum = 0;
    firstIndex = bestIndex = randomIndex = -1;
    matchCount = 0;

    int lo = 0, hi = entryCount;
    while (hi - lo > ScanWindow) {
        const int mid = lo + (hi - lo) / 2;
        if (entries[mid].key < key)
            lo = mid;
        else if (entries[mid].key > key)
            hi = mid;
        else {
            lo = std::max(0, mid - ScanWindow / 2);
            hi = std::min(entryCount, mid + ScanWindow / 2);
        }
    }

    for (int i = lo; i < hi; ++i)
        if (entries[i].key == key) {
            // The window may have opened in the middle of the key's run.
            while (i > 0 && entries[i - 1].key == key) --i;
            firstIndex = i;
            return get_key_data();
        }

    return -1;
}

int PolyBook::get_key_data() {
    const Key key = entries[firstIndex].key;

    bestIndex = firstIndex;
    for (int i = firstIndex; i < entryCount && entries[i].key == key; ++i) {
        ++matchCount;
        weightSum += entries[i].weight;
        if (entries[i].weight > entries[bestIndex].weight) bestIndex = i;
    }

    uint32_t r = rng.rand<uint32_t>();

    // Each entry owns [weights before it, that sum plus its weight), so weight 0 is never drawn.
    randomIndex = bestIndex;
    if (weightSum) {
        r %= weightSum;
        uint32_t below = 0;
        for (int i = firstIndex; i < firstIndex + matchCount; ++i) {
            below += entries[i].weight;
            if (r < below) {
                randomIndex = i;
                break;
            }
        }
    }

    return matchCount;
}

} // namespace Halvane
