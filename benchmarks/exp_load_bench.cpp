// Times the load of a large experience file: writes one of N records (random positions, a few
// moves each, some duplicates) unless it exists, then loads it into a store and probes it.
//
// Usage: exp_load_bench <file> [records, default 10000000]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <vector>

#include <sys/stat.h>

#include "experience/file.h"
#include "experience/store.h"

using namespace Halvane::Experience;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Streams the records through a FileRebuilder and stops at the first failed write. Success is
// reported only if the final commit succeeds too.
bool write_file(const std::string& path, uint64_t records) {
    std::mt19937_64 rng(2026);
    FileRebuilder writer(path);
    if (!writer.open()) return false;
    // About three records fall on each position: 10000000 records draw from 3333334 positions,
    // which is where repeated keys come from.
    const uint64_t positions = records / 3 + 1;
    for (uint64_t i = 0; i < records; ++i) {
        // The offset of 1 to 63, taken modulo 64, means a move never ends where it began: from 60
        // with offset 10 gives 70 % 64 = 6.
        const int from = int(rng() % 64), to = (from + 1 + int(rng() % 63)) % 64;
        // The wrapping multiplication spreads small indices over 64 bits, and adding 1 after the
        // remainder keeps the key from being zero; index 0 gives key 1. Braced initialisers are
        // evaluated left to right, so the order of the random draws is fixed.
        const ExpEntry e{1 + (rng() % positions) * 0x9E3779B97F4A7C15ULL % 0xFFFFFFFFFFFFFFF0ULL,
                         uint32_t((from << 6) | to),
                         int32_t(rng() % 2001) - 1000,
                         int32_t(4 + rng() % 40),
                         uint16_t(1 + rng() % 5),
                         0};
        if (!writer.write(e)) return false;
    }
    return writer.commit();
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::cerr << "Usage: exp_load_bench <file> [records]\n";
        return 1;
    }
    const std::string path = argv[1];
    const uint64_t records = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10000000;

    struct stat st;
    // The record count matters only when the file has to be written; an existing file is loaded as
    // it stands.
    if (::stat(path.c_str(), &st) != 0) {
        const auto start = Clock::now();
        if (!write_file(path, records)) {
            std::cerr << "cannot write " << path << "\n";
            return 1;
        }
        std::printf("wrote %llu records in %.2f s\n", (unsigned long long)records,
                    seconds_since(start));
    }

    ExperienceData store;
    const auto start = Clock::now();
    const bool ok = store.load(path, true);
    const double loadSeconds = seconds_since(start);
    std::printf("load: %s, %zu positions in %.2f s\n", ok ? "ok" : "failed", store.position_count(),
                loadSeconds);

    std::mt19937_64 rng(1);
    const auto probeStart = Clock::now();
    size_t found = 0;
    constexpr int Probes = 10000000;
    // Setting the lowest bit keeps the key from being zero. The count is printed below, so the
    // probes cannot be dropped.
    for (int i = 0; i < Probes; ++i) found += store.probe(rng() | 1) != nullptr;
    std::printf("probe (mostly misses): %.1f ns each (%zu found)\n",
                std::chrono::duration<double, std::nano>(Clock::now() - probeStart).count() /
                    Probes,
                found);
    return ok ? 0 : 1;
}
