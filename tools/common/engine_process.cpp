/*
 * Runs a child program and talks to it in lines over two pipes. start() spawns it and keeps the
 * parent's two pipe ends; send() writes to one, and read_line() gathers bytes from the other in
 * buffer_ until a whole line is there. stop() ends and reaps the child. Before a successful
 * start() both descriptors are -1, so send() returns false and read_line() reports Closed.
 */
#include "tools/common/engine_process.h"

#include "tools/common/fd_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Halvane::Common {

// Failure is an empty result with error set; a successful split leaves error alone. Quotes may
// open inside a word, so a"b c"d gives the single word ab cd, and a backslash is an ordinary
// character.
std::vector<std::string> split_command(const std::string& command, std::string& error) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (char c : command) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            // A quote begins a word even when nothing is inside it, so "" passes an empty
            // argument.
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote) {
        error = "unmatched quote in command: " + command;
        return {};
    }
    if (inWord) words.push_back(word);
    if (words.empty()) error = "empty engine command";
    return words;
}

bool EngineProcess::start(const std::vector<std::string>& argv, std::string& error) {
    ignore_sigpipe();
    if (argv.empty()) {
        error = "empty engine command";
        return false;
    }
    // Close-on-exec everywhere: another game's engine must not inherit these pipe ends, or
    // this engine's death would never show as end of output.
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        ::close(toChild[0]);
        ::close(toChild[1]);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves close-on-exec off on the copy, so the child keeps its new stdin and stdout while
    // the original pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    // Its own process group: an interrupt at the terminal stops the runner, whose engines then
    // see their input end, instead of killing the engines mid-game.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), environ);
    // The child's ends are closed here whether or not the spawn worked: while the parent itself
    // held the write end of the output pipe, read() would never see the end of output.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (rc != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        // With -1 here started() stays false and stop() does nothing.
        pid_ = -1;
        error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    in_ = toChild[1];
    out_ = fromChild[0];
    return true;
}

bool EngineProcess::send(const std::string& line) { return write_all(in_, line + "\n"); }

EngineProcess::ReadStatus EngineProcess::read_line(std::string& line, Clock::time_point deadline) {
    for (;;) {
        // The buffer is searched before the closed and deadline checks, so lines already received
        // are still handed out after the child has exited or the time is up. A partial line stays
        // buffered across a Timeout.
        const size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return ReadStatus::Line;
        }
        if (closed_ || out_ < 0) return ReadStatus::Closed;

        // The cast drops fractions: 0.4 ms left becomes 0, and the 1 added below makes poll wait
        // instead of spinning. The cap keeps the wait within poll's int; a longer deadline just
        // takes another round.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0) return ReadStatus::Timeout;
        pollfd pfd{out_, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, int(std::min<long long>(left.count() + 1, 1 << 30)));
        if (ready < 0 && errno != EINTR) return ReadStatus::Closed;
        if (ready <= 0) continue;

        char chunk[4096];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            // A last line without its line end still counts.
            closed_ = true;
            if (!buffer_.empty()) buffer_ += '\n';
            continue;
        }
        buffer_.append(chunk, size_t(n));
    }
}

void EngineProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return;
    send("quit");
    close_fd(in_);
    const auto deadline = Clock::now() + grace;
    int status = 0;
    pid_t done = 0;
    // waitpid gives 0 while the child still runs. Any other value ends the wait and skips the
    // kill.
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    close_fd(out_);
    // The pid is reaped and may be reused by the system, so a second stop() must not signal it.
    pid_ = -1;
}

} // namespace Halvane::Common
