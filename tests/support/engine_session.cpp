/*
 * Spawns a program with pipes on its standard streams and trades lines with it through
 * non-blocking descriptors. Waiting on those pipes goes through pump(), which polls and hands
 * readable ones to drain(); drain() appends to out_ or errText_, and take_line() cuts lines from
 * out_ at outPos_. read_line() loops over those steps, and the other readers are built on it. A
 * descriptor of -1 means that stream is closed, and exited_ means reap() has collected the child
 * and status_ is final. The buffers have no lock, so a session belongs to one thread at a time.
 */
#include "support/engine_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/scratch_dir.h"

extern char** environ;

namespace Halvane::TestSupport {

namespace {

// A write to an engine that has died must fail with EPIPE, not kill the test binary.
void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// Resetting to -1 makes a second close harmless and is how the other methods learn that a stream
// has ended.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Without this, drain() would block once a pipe is empty, and a write to a full pipe would outlast
// its deadline.
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

} // namespace

// The environment wins over the path compiled in, so the same test binary can be pointed at
// another engine.
std::string engine_path() {
    if (const char* env = std::getenv("ORVEK_ENGINE_PATH")) return env;
#ifdef ORVEK_ENGINE_PATH
    return ORVEK_ENGINE_PATH;
#else
    return "orvek";
#endif
}

// A failed pipe or spawn does not throw: pid_ and the descriptors stay -1, so running() is false,
// sends fail and reads return nothing.
EngineSession::EngineSession(const std::vector<std::string>& args, const std::string& program) {
    ignore_sigpipe();

    int inPipe[2], outPipe[2], errPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0) return;
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        ::close(inPipe[0]), ::close(inPipe[1]);
        return;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(inPipe[0]), ::close(inPipe[1]), ::close(outPipe[0]), ::close(outPipe[1]);
        return;
    }

    // The copies on 0, 1 and 2 lose close-on-exec; every other pipe end stays out of the child,
    // so a second session's engine cannot hold this one's input open.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

    // The engine keeps its experience file next to itself: started through a folder of its own,
    // a session neither reads nor writes one beside the build's engine, nor another session's.
    std::string launched = program;
    // Only the default engine is started through a link; other programs run from their given path.
    // If the folder or link cannot be made, launched still holds the program's own path.
    if (program == engine_path()) {
        static std::atomic<int> counter{0};
        const std::string folder = scratch_dir() + "/engine_" + std::to_string(counter++);
        if (::mkdir(folder.c_str(), 0755) == 0 &&
            ::symlink(program.c_str(), (folder + "/orvek").c_str()) == 0)
            launched = folder + "/orvek";
    }

    // argv points into the strings of argStore, so argStore must be complete before the pointers
    // are taken and must outlive the spawn. The first entry is the launched path, as argv[0].
    std::vector<std::string> argStore{launched};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid;
    const int rc = ::posix_spawn(&pid, launched.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    ::close(inPipe[0]), ::close(outPipe[1]), ::close(errPipe[1]);
    // Only the parent's three ends are kept. Had its copy of outPipe[1] stayed open, the output
    // pipe would never report its end, even after the engine exits.
    in_ = inPipe[1], out_fd_ = outPipe[0], err_ = errPipe[0];
    if (rc != 0) {
        close_fd(in_), close_fd(out_fd_), close_fd(err_);
        return;
    }
    pid_ = pid;
    set_nonblocking(in_), set_nonblocking(out_fd_), set_nonblocking(err_);
}

EngineSession::~EngineSession() {
    // Closing the input comes first so the engine can leave by itself. After a kill, the blocking
    // reap() collects the child, which would otherwise stay behind as a zombie.
    if (pid_ > 0 && !exited_) {
        close_input();
        if (!wait_exit(exitGrace_)) {
            ::kill(pid_, SIGKILL);
            reap(true);
        }
    }
    close_fd(in_), close_fd(out_fd_), close_fd(err_);
}

bool EngineSession::send(const std::string& line, Millis timeout) {
    return send_raw(line + "\n", timeout);
}

// A pipe may accept only part of the bytes, so done counts what has gone out: if 4096 of 10000
// bytes fit, the next write starts at offset 4096. On false, some bytes may already have been
// delivered.
bool EngineSession::send_raw(const std::string& bytes, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    size_t done = 0;
    while (done < bytes.size()) {
        // Checked on every turn because pump() closes in_ when the pipe reports that its reader
        // has gone.
        if (in_ < 0) return false;
        const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The engine is busy: keep its output flowing while we wait, or both sides block.
            if (!pump(deadline, true)) return false;
            continue;
        }
        return false; // EPIPE: the engine no longer reads
    }
    return true;
}

void EngineSession::close_input() { close_fd(in_); }

// Returns a line only once its line end has arrived. With "a\nb" buffered, the first call gives
// "a" and moves outPos_ to 2; the next gives nothing and leaves "b" for later output to complete.
std::optional<std::string> EngineSession::take_line() {
    const auto nl = out_.find('\n', outPos_);
    if (nl == std::string::npos) return std::nullopt;
    std::string line = out_.substr(outPos_, nl - outPos_);
    outPos_ = nl + 1;
    // Drop consumed text now and then, not per line, so reading stays linear.
    if (outPos_ > 65536 && outPos_ * 2 > out_.size()) out_.erase(0, outPos_), outPos_ = 0;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> EngineSession::read_line(Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Buffered lines are served before any waiting, so even a zero timeout returns a line that
        // has already arrived.
        if (auto line = take_line()) return line;
        if (out_fd_ < 0) {
            // Output has ended; a last line without its line end still counts.
            if (outPos_ == out_.size()) return std::nullopt;
            std::string rest = out_.substr(outPos_);
            // Emptying the buffer makes the following call report the end instead of this
            // remainder again.
            out_.clear(), outPos_ = 0;
            return rest;
        }
        // The last pump() may have received data just as the deadline passed, so the buffer gets
        // one more look.
        if (!pump(deadline, false)) return take_line();
    }
}

std::vector<std::string>
EngineSession::read_until(const std::function<bool(const std::string&)>& done, bool* found,
                          Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<std::string> lines;
    if (found) *found = false;
    for (;;) {
        // The deadline covers the whole call, so each line gets only the time left: with 30 s in
        // total and 12 s used, the next line may take 18 s. Once time is up, the clamp to zero
        // still allows buffered lines to be returned.
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        auto line = read_line(std::max(left, Millis(0)));
        if (!line) return lines;
        lines.push_back(*line);
        if (done(*line)) {
            if (found) *found = true;
            return lines;
        }
    }
}

std::vector<std::string> EngineSession::read_until_line(const std::string& wanted, bool* found,
                                                        Millis timeout) {
    return read_until([&](const std::string& l) { return l == wanted; }, found, timeout);
}

std::vector<std::string> EngineSession::sync(bool* ok, Millis timeout) {
    bool found = false;
    std::vector<std::string> lines;
    // Sending and reading each get the full timeout, so a call can last up to about twice as long.
    if (send("isready", timeout)) lines = read_until_line("readyok", &found, timeout);
    if (found) lines.pop_back();
    if (ok) *ok = found;
    return lines;
}

std::vector<std::string> EngineSession::read_all(Millis timeout) {
    std::vector<std::string> lines;
    // The comma expression stores the line and yields false, so no line stops the reading; only
    // the end of output or the deadline does.
    read_until([&](const std::string& l) { return lines.push_back(l), false; }, nullptr, timeout);
    return lines;
}

std::optional<int> EngineSession::wait_exit(Millis timeout) {
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The child is checked before the clock, so a zero timeout still notices an engine that
        // has already ended.
        if (reap(false)) return status_;
        // With both pipes closed, pump() returns at once and the loop would spin, hence the short
        // sleep. Otherwise it pumps in slices of 10 ms, so an exit that leaves the pipes quiet is
        // still noticed soon.
        if (Clock::now() >= deadline) return std::nullopt;
        // Keep draining: an engine blocked on a full output pipe would never exit.
        if (out_fd_ < 0 && err_ < 0)
            std::this_thread::sleep_for(Millis(2));
        else
            pump(std::min(deadline, Clock::now() + Millis(10)), false);
    }
}

const std::string& EngineSession::error_text() {
    // A deadline of now makes this a single brief poll that collects what has already arrived. The
    // returned reference is to the live buffer, which later calls may extend.
    pump(Clock::now(), false);
    return errText_;
}

bool EngineSession::reap(bool block) {
    // A child can be waited for only once, so later calls rely on the remembered result instead of
    // calling waitpid() again.
    if (exited_) return true;
    if (pid_ <= 0) return false;
    int st = 0;
    pid_t r;
    do r = ::waitpid(pid_, &st, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r != pid_) return false;
    exited_ = true;
    // An exit code of 2 stays 2, while death by signal 9 becomes 128 + 9 = 137.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    return true;
}

// Reads until the pipe is empty for now or has ended. Taking fd by reference lets the close at the
// end reset the session's own member to -1.
void EngineSession::drain(int& fd, std::string& into) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        close_fd(fd); // end of output or a broken pipe
        return;
    }
}

// Also returns false at once when there is no open pipe to wait on. A true result only means that
// time is left, not that data came, so callers check their own condition and loop.
bool EngineSession::pump(Clock::time_point deadline, bool wantWrite) {
    pollfd fds[3];
    // poll() takes a packed array, so each index records where a stream landed, or -1 if it was
    // left out. With output closed, the error pipe sits at 0.
    int n = 0, outIdx = -1, errIdx = -1, inIdx = -1;
    if (out_fd_ >= 0) outIdx = n, fds[n++] = {out_fd_, POLLIN, 0};
    if (err_ >= 0) errIdx = n, fds[n++] = {err_, POLLIN, 0};
    if (wantWrite && in_ >= 0) inIdx = n, fds[n++] = {in_, POLLOUT, 0};
    if (n == 0) return false;

    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
    // Round up so a deadline a fraction of a millisecond away still gets one last look.
    const int wait = int(std::clamp<long long>(left + 1, 0, 1000000));
    // With 0.4 ms to go, left is 0 and the wait 1 ms; a deadline at least a whole millisecond past
    // gives a poll that does not wait.
    const int r = ::poll(fds, nfds_t(n), left < 0 ? 0 : wait);
    if (r < 0 && errno != EINTR) return false;

    // Any event counts, not just POLLIN: a hang-up must reach drain() too, since its read of zero
    // bytes is what closes the descriptor.
    if (outIdx >= 0 && fds[outIdx].revents) drain(out_fd_, out_);
    if (errIdx >= 0 && fds[errIdx].revents) drain(err_, errText_);
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLERR | POLLHUP))) close_fd(in_);
    return Clock::now() < deadline;
}

std::vector<std::string> EngineSession::run(const std::string& command) {
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // after a failed send the sync still runs.
    EXPECT_TRUE(send(command)) << command;
    bool ok = false;
    auto lines = sync(&ok);
    EXPECT_TRUE(ok) << "no readyok after: " << command;
    return lines;
}

std::vector<std::string> without_experience_reports(const std::vector<std::string>& lines) {
    // A line is dropped only if it both starts with "info string " and mentions the experience
    // file; rfind() with position 0 tests the start alone.
    std::vector<std::string> kept;
    for (const std::string& l : lines)
        if (l.rfind("info string ", 0) != 0 || l.find("experience file") == std::string::npos)
            kept.push_back(l);
    return kept;
}

FinishedRun run_to_end(const std::vector<std::string>& args, const std::string& program,
                       Millis timeout) {
    EngineSession session(args, program);
    // Closed before reading, so a program that reads its input sees the end of it and does not
    // wait for more.
    session.close_input();
    FinishedRun run;
    for (const std::string& line : session.read_all(timeout)) run.output += line + "\n";
    // Output is read to its end first, then the exit is awaited, each with the full timeout. Error
    // text comes last, to include what was written just before the exit.
    run.status = session.wait_exit(timeout);
    run.errors = session.error_text();
    return run;
}

} // namespace Halvane::TestSupport
