/*
 * Talks to an engine process in UCI lines, with a deadline on each read. A successful start comes
 * first, since it launches the process and completes the handshake; new_game and go then use the
 * same process. The handshake steps share wait_for, which drops unrelated lines, while go reads
 * for itself so that it can keep scores and time the answer.
 */
#include "tools/match/uci_engine.h"

#include <sstream>

namespace Halvane::Match {

namespace {

bool starts_with(const std::string& line, const std::string& token) {
    // The token must end at a space or at the line's end, so "information" does not count as
    // "info". A line shorter than the token already fails the comparison, which keeps the index in
    // range.
    return line.compare(0, token.size(), token) == 0 &&
           (line.size() == token.size() || line[token.size()] == ' ');
}

// Keeps the score and depth of an info line, as a GUI shows them: pawns from the side to
// move's view, or M and the moves to mate.
void read_info(const std::string& line, EngineReply& reply) {
    // Values are gathered in locals and stored at the end, so a line without a usable score leaves
    // the reply's earlier score and depth together. "score cp 31" becomes "+0.31" and "score mate
    // -4" becomes "-M4". A line with "string" is dropped whole, as free text follows that word.
    std::istringstream in(line);
    std::string token;
    int depth = 0;
    std::string score;
    while (in >> token) {
        if (token == "depth")
            in >> depth;
        else if (token == "score") {
            std::string kind;
            long long value = 0;
            if (!(in >> kind >> value)) return;
            char text[32];
            if (kind == "cp")
                std::snprintf(text, sizeof text, "%+.2f", double(value) / 100);
            else if (kind == "mate")
                std::snprintf(text, sizeof text, "%sM%lld", value < 0 ? "-" : "+",
                              value < 0 ? -value : value);
            else
                return;
            score = text;
        } else if (token == "string")
            return;
    }
    if (!score.empty()) {
        reply.score = score;
        reply.depth = depth;
    }
}

} // namespace

bool UciEngine::wait_for(const std::string& token, Common::Clock::time_point deadline) {
    std::string line;
    for (;;) {
        switch (process_.read_line(line, deadline)) {
        case Common::EngineProcess::ReadStatus::Line:
            // The name is picked up in passing while start waits for "uciok". It begins after the
            // eight characters of "id name "; for a blank name the search gives npos, and npos + 1
            // is 0, so the erase empties it.
            if (starts_with(line, "id name")) {
                idName_ = line.size() > 8 ? line.substr(8) : "";
                idName_.erase(idName_.find_last_not_of(" \t") + 1);
            }
            if (starts_with(line, token)) return true;
            break;
        case Common::EngineProcess::ReadStatus::Timeout:
        case Common::EngineProcess::ReadStatus::Closed: return false;
        }
    }
}

bool UciEngine::start(const EngineConfig& config, std::string& error) {
    const auto argv = Common::split_command(config.command, error);
    if (argv.empty() || !process_.start(argv, error)) return false;

    // One deadline covers both waits, so time spent reaching "uciok" is taken from the time left
    // for "readyok".
    const auto deadline = Common::Clock::now() + std::chrono::milliseconds(HandshakeTimeoutMs);
    if (!process_.send("uci") || !wait_for("uciok", deadline)) {
        error = "no uciok from " + config.command;
        return false;
    }
    // An option with an empty value is sent without the "value" part, the form UCI uses for
    // buttons.
    for (const auto& [name, value] : config.options)
        process_.send("setoption name " + name + (value.empty() ? "" : " value " + value));
    if (!process_.send("isready") || !wait_for("readyok", deadline)) {
        error = "no readyok from " + config.command + " after its options";
        return false;
    }
    return true;
}

bool UciEngine::new_game(std::string& error) {
    const auto deadline = Common::Clock::now() + std::chrono::milliseconds(HandshakeTimeoutMs);
    if (!process_.send("ucinewgame") || !process_.send("isready") ||
        !wait_for("readyok", deadline)) {
        error = "no readyok after ucinewgame";
        return false;
    }
    return true;
}

EngineReply UciEngine::go(const std::string& position, const std::string& goCommand,
                          int64_t timeoutMs) {
    // The status starts as Died, so the early returns for a failed send or a closed stream need
    // not set it.
    EngineReply reply;
    if (!process_.send(position)) return reply;
    // The clock starts after the position is sent but before the go, so the time to write the go
    // counts as the engine's.
    const auto start = Common::Clock::now();
    if (!process_.send(goCommand)) return reply;
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);

    std::string line;
    for (;;) {
        const auto status = process_.read_line(line, deadline);
        reply.elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Common::Clock::now() - start)
                .count();
        if (status == Common::EngineProcess::ReadStatus::Timeout) {
            reply.status = EngineReply::Status::Timeout;
            return reply;
        }
        if (status == Common::EngineProcess::ReadStatus::Closed) return reply;
        if (starts_with(line, "info"))
            read_info(line, reply);
        else if (starts_with(line, "bestmove")) {
            // Extraction stops at a space: "bestmove e2e4 ponder e7e5" yields "e2e4". A bare
            // "bestmove" leaves the move empty but still has status Move.
            std::istringstream in(line.substr(8));
            in >> reply.move;
            reply.status = EngineReply::Status::Move;
            return reply;
        }
    }
}

} // namespace Halvane::Match
