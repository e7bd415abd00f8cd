#ifndef HALVANE_TOOLS_MATCH_UCI_ENGINE_H
#define HALVANE_TOOLS_MATCH_UCI_ENGINE_H

// One engine of a game, driven over UCI.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/engine_process.h"

namespace Halvane::Match {

struct EngineConfig {
    std::string name;    // shown in the PGN and the score lines
    std::string command; // program and arguments
    std::vector<std::pair<std::string, std::string>> options; // sent with setoption
};

// What the engine answered to one "go".
struct EngineReply {
    enum class Status { Move, Timeout, Died };
    Status status = Status::Died;
    std::string move;    // the text after "bestmove"
    int64_t elapsed = 0; // milliseconds from "go" to "bestmove"
    std::string score;   // "+0.31", "-M4" or "" from the last info line with a score
    int depth = 0;
};

class UciEngine {
public:
    static constexpr int64_t HandshakeTimeoutMs = 10000;

    // Starts the program, waits for "uciok", sends the options and waits for "readyok".
    bool start(const EngineConfig& config, std::string& error);
    // "ucinewgame", then waits for "readyok".
    bool new_game(std::string& error);
    // Sends the position and the go command, then waits for "bestmove" until timeoutMs
    // after the go was sent.
    EngineReply go(const std::string& position, const std::string& goCommand, int64_t timeoutMs);
    void stop() { process_.stop(); }

    const std::string& id_name() const { return idName_; }

private:
    // Reads until a line that starts with the token, or the deadline.
    bool wait_for(const std::string& token, Common::Clock::time_point deadline);

    Common::EngineProcess process_;
    std::string idName_;
};

} // namespace Halvane::Match

#endif // HALVANE_TOOLS_MATCH_UCI_ENGINE_H
