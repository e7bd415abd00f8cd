#ifndef HALVANE_TOOLS_MATCH_GAME_H
#define HALVANE_TOOLS_MATCH_GAME_H

// One game between two UCI engines: the runner keeps the clocks and the rules.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/openings.h"
#include "tools/common/rules.h"
#include "tools/match/uci_engine.h"

namespace Halvane::Match {

struct TimeControl {
    int64_t baseMs = 10000;
    int64_t incMs = 100;
    // Time an engine may overrun its clock before it loses on time.
    int64_t marginMs = 0;
};

// "10+0.1", "60", "0.5+0.01": seconds of base time and increment.
bool parse_time_control(const std::string& text, TimeControl& tc);
std::string time_control_text(const TimeControl& tc); // the PGN form, "10+0.1"

struct PlayedMove {
    std::string san;
    std::string uci;
    bool book = false; // from the opening, not chosen by an engine
    std::string score;
    int depth = 0;
    int64_t elapsedMs = 0;
    int64_t clockLeftMs = 0; // after the move and its increment
};

struct GameRecord {
    std::string whiteName, blackName;
    std::string startFen; // the opening's own start, before its moves
    std::vector<PlayedMove> moves;
    Common::GameResult result = Common::GameResult::None;
    std::string reason;      // "White mates", "Black loses on time", ...
    std::string termination; // the PGN Termination tag: "normal", "time forfeit", ...
};

// Plays the game from the opening, the engines started afresh. Start-up failures, time forfeits,
// illegal moves and engines that die lose the game for that engine. Once stop is set the game
// ends without a result before the next move.
GameRecord play_game(const EngineConfig& white, const EngineConfig& black,
                     const Common::Opening& opening, const TimeControl& tc,
                     const std::atomic<bool>* stop = nullptr);

} // namespace Halvane::Match

#endif // HALVANE_TOOLS_MATCH_GAME_H
