#ifndef HALVANE_TOOLS_COMMON_ENGINE_PROCESS_H
#define HALVANE_TOOLS_COMMON_ENGINE_PROCESS_H

// A child program talked to through pipes, one line at a time, with a deadline on every read.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Halvane::Common {

using Clock = std::chrono::steady_clock;

// Splits a command into program and arguments at blanks; single or double quotes keep blanks
// inside an argument. No shell sees the command, so its characters have no other meaning.
std::vector<std::string> split_command(const std::string& command, std::string& error);

class EngineProcess {
public:
    enum class ReadStatus { Line, Timeout, Closed };

    EngineProcess() = default;
    ~EngineProcess() { stop(); }
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    // Starts the program (looked up in PATH when it has no slash); false with a reason if it
    // could not be started.
    bool start(const std::vector<std::string>& argv, std::string& error);
    // Writes the line and its line end; false once the program has stopped reading.
    bool send(const std::string& line);
    // The next output line without its line end.
    ReadStatus read_line(std::string& line, Clock::time_point deadline);
    // Closes the program's input (which asks a UCI engine to quit), waits up to the grace
    // period for it to exit and kills it after that.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffer_;
    bool closed_ = false;
};

} // namespace Halvane::Common

#endif // HALVANE_TOOLS_COMMON_ENGINE_PROCESS_H
