#ifndef HALVANE_TOOLS_DATAGEN_SELFPLAY_H
#define HALVANE_TOOLS_DATAGEN_SELFPLAY_H

// One self-play game with the engine in this process.

#include <cstdint>
#include <string>

#include "tools/common/game_record.h"
#include "tools/datagen/datagen_config.h"
#include "tools/datagen/start_positions.h"

namespace Halvane::Datagen {

// Score adjudication and the length cap of the shared training games.
constexpr int WinScore = 2500;
constexpr int WinScorePlies = 8;
constexpr int MaxGamePlies = 400;
constexpr int TablebasePieces = 4;

// Starts the engine as the program does (tables, one search thread, options from the
// configuration). Once per process; the engine's output goes to standard output.
void start_worker_engine(const char* argv0, const DatagenConfig& config);

// Ends the engine: its threads are joined.
void stop_worker_engine();

// Plays the game of the given seed to its end. The same seed gives the same game: the hash
// table and the search statistics are cleared first, and a single-threaded search to a depth
// or a node count depends on nothing else. False when no start position within the score cap
// was found.
bool play_game(const DatagenConfig& config, const StartPositions& starts, uint64_t gameSeed,
               Common::GameRecord& game, std::string& error);

// The seed of game index of a run, spread so that neighbouring games share nothing.
uint64_t game_seed(uint64_t runSeed, uint64_t index);

} // namespace Halvane::Datagen

#endif // HALVANE_TOOLS_DATAGEN_SELFPLAY_H
