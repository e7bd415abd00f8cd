#ifndef HALVANE_TOOLS_DATAGEN_DATAGEN_CONFIG_H
#define HALVANE_TOOLS_DATAGEN_DATAGEN_CONFIG_H

// What orvek-datagen is asked to do, read from its command line.

#include <cstdint>
#include <string>

namespace Halvane::Datagen {

struct DatagenConfig {
    std::string out;    // ".xz" at the end compresses through xz
    bool force = false; // overwrite an existing output file
    int64_t games = 0;  // 0: until the time limit
    // The run plays games firstGame, firstGame + 1, ... of the seed's sequence; a shard of a
    // larger run when shard is set (--first-game given), which its progress lines name.
    int64_t firstGame = 0;
    bool shard = false;
    double seconds = 0; // 0: no time limit
    int depth = 9;      // used when nodes is 0
    int64_t nodes = 0;
    uint64_t seed = 1;
    int threads = 1;     // worker processes, each one single-threaded search
    int hash = 16;       // MB per worker
    std::string syzygy;  // tablebase folders, ':'-separated
    std::string network; // empty: classical evaluation
    std::string book;    // Polyglot book for the first plies
    int bookPlies = 8;
    std::string fens;                   // file of start positions, one FEN a line
    int randomMin = -1, randomMax = -1; // uniformly random plies; -1 until resolved
    int maxStartScore = 400;            // centipawns
    int progressSeconds = 5;
};

// The usage text of --help.
extern const char* const DatagenUsage;

// Reads the arguments (without the program name). False with a reason for a bad or missing
// argument; help is set for --help.
bool parse_datagen_args(int argc, const char* const argv[], DatagenConfig& config, bool& help,
                        std::string& error);

} // namespace Halvane::Datagen

#endif // HALVANE_TOOLS_DATAGEN_DATAGEN_CONFIG_H
