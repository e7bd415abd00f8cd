#ifndef HALVANE_TESTS_SUPPORT_ENGINE_SESSION_H
#define HALVANE_TESTS_SUPPORT_ENGINE_SESSION_H

// Runs the real engine as a child process, talking to it through pipes as a GUI would.
//
// Every wait has a deadline, so a silent or hung engine fails a test instead of hanging it.
// Output and error text are drained whenever the session waits or writes, so the engine never
// blocks on a full pipe while the test is busy sending. The destructor closes the engine's input
// (end of input means "quit"), gives it a moment to exit and kills it otherwise.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Halvane::TestSupport {

using Millis = std::chrono::milliseconds;

// The built engine, as CMake tells every test binary.
std::string engine_path();

// The lines without the experience store's reports (its load at start-up, its save at exit),
// which come whenever the store is done.
std::vector<std::string> without_experience_reports(const std::vector<std::string>& lines);

class EngineSession {
public:
    // Long enough for a sanitized engine on a loaded machine; only a failing test waits it out.
    static constexpr Millis DefaultTimeout{30000};

    explicit EngineSession(const std::vector<std::string>& args = {},
                           const std::string& program = engine_path());
    ~EngineSession();

    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // How long the destructor waits for the engine to exit after closing its input.
    void set_exit_grace(Millis grace) { exitGrace_ = grace; }

    bool running() const { return pid_ > 0 && !exited_; }
    pid_t pid() const { return pid_; }

    // Writes text + "\n" (send) or the bytes as they are (send_raw). False if the engine stopped
    // reading before the deadline or has gone.
    bool send(const std::string& line, Millis timeout = DefaultTimeout);
    bool send_raw(const std::string& bytes, Millis timeout = DefaultTimeout);
    // Ends the engine's input.
    void close_input();

    // The next output line without its line end; nothing on timeout or when output has ended.
    std::optional<std::string> read_line(Millis timeout = DefaultTimeout);

    // Reads lines until one satisfies the predicate (returned last in the result) or the deadline
    // passes; `found` tells which.
    std::vector<std::string> read_until(const std::function<bool(const std::string&)>& done,
                                        bool* found = nullptr, Millis timeout = DefaultTimeout);
    // Same, for a line equal to `line`.
    std::vector<std::string> read_until_line(const std::string& line, bool* found = nullptr,
                                             Millis timeout = DefaultTimeout);

    // Sends "isready" and returns everything printed before "readyok" (which is left out); a
    // way to collect a command's whole output. `ok` is false if "readyok" never came.
    std::vector<std::string> sync(bool* ok = nullptr, Millis timeout = DefaultTimeout);

    // Sends one command and returns its output (what came before the following "readyok"),
    // failing the current test if it could not be sent or no "readyok" came.
    std::vector<std::string> run(const std::string& command);

    // Every remaining output line until the engine closes its output or the deadline passes.
    std::vector<std::string> read_all(Millis timeout = DefaultTimeout);

    // The exit status (or 128 + signal) once the engine has ended; nothing on timeout.
    std::optional<int> wait_exit(Millis timeout = DefaultTimeout);

    // What the engine wrote to standard error so far.
    const std::string& error_text();
    // Output received but not yet returned as lines.
    std::string pending_output() const { return out_.substr(outPos_); }

private:
    using Clock = std::chrono::steady_clock;

    // Waits for output (and, if given, for room in the input pipe) until the deadline, draining
    // whatever arrives. Returns false when the deadline has passed.
    bool pump(Clock::time_point deadline, bool wantWrite);
    void drain(int& fd, std::string& into);
    bool reap(bool block);
    std::optional<std::string> take_line();

    pid_t pid_ = -1;
    int in_ = -1, out_fd_ = -1, err_ = -1;
    Millis exitGrace_{3000};
    bool exited_ = false;
    int status_ = -1;
    std::string out_, errText_;
    size_t outPos_ = 0; // start of the output not yet returned
};

// A program run with its input closed, to its end.
struct FinishedRun {
    std::optional<int> status; // nothing if it had not ended by the deadline
    std::string output, errors;
};
FinishedRun run_to_end(const std::vector<std::string>& args, const std::string& program,
                       Millis timeout = std::chrono::seconds(30));

} // namespace Halvane::TestSupport

#endif // HALVANE_TESTS_SUPPORT_ENGINE_SESSION_H
