// Times the engine from process start to "readyok": the best of several starts, against the
// 50 ms a GUI should wait at most. Usage: startup_bench [engine path] [starts]

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this; it is passed on so that the engine inherits the
// environment.
extern char** environ;

namespace {

constexpr double TargetMs = 50.0;

// Milliseconds from spawning the engine to reading "readyok"; negative when that fails.
double time_one_start(const std::string& engine) {
    int toEngine[2], fromEngine[2];
    if (pipe(toEngine) != 0 || pipe(fromEngine) != 0) return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toEngine[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromEngine[1], STDOUT_FILENO);
    // The child must not keep the parent's ends: holding the write end of its own input would stop
    // it from ever seeing end of file there.
    posix_spawn_file_actions_addclose(&actions, toEngine[1]);
    posix_spawn_file_actions_addclose(&actions, fromEngine[0]);

    const auto start = std::chrono::steady_clock::now();
    char* argv[] = {const_cast<char*>(engine.c_str()), nullptr};
    pid_t pid;
    const bool spawned = posix_spawn(&pid, engine.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. With the write end still open here, the read below would
    // block for ever if the engine exited without answering.
    close(toEngine[0]);
    close(fromEngine[1]);

    double ms = -1;
    if (spawned && write(toEngine[1], "isready\n", 8) == 8) {
        std::string seen;
        char buffer[4096];
        // A reply can arrive in pieces or after other output, so everything read so far is
        // searched: "rea" followed by "dyok" and a newline still matches.
        for (ssize_t n; (n = read(fromEngine[0], buffer, sizeof buffer)) > 0;) {
            seen.append(buffer, size_t(n));
            if (seen.find("readyok\n") != std::string::npos) {
                ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               start)
                         .count();
                break;
            }
        }
    }

    if (spawned) {
        // An engine that cannot be told to quit is killed, so that the wait ends. Waiting also
        // reaps the process before the next start is timed.
        if (write(toEngine[1], "quit\n", 5) != 5) kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(toEngine[1]);
    close(fromEngine[0]);
    return ms;
}

} // namespace

int main(int argc, char* argv[]) {
    std::string engine = argc > 1 ? argv[1] : "";
    if (engine.empty()) {
        // By default the engine built beside this program.
        const std::string self = argv[0];
        const auto slash = self.find_last_of('/');
        // A program run as build/startup_bench looks for build/orvek; without a slash in its name
        // it looks in the current directory.
        engine = (slash == std::string::npos ? "." : self.substr(0, slash)) + "/orvek";
    }
    // Text that is not a number reads as 0, so the lower bound keeps at least one start and the
    // mean well defined.
    const int starts = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;

    double best = 1e9, total = 0;
    for (int i = 0; i < starts; ++i) {
        const double ms = time_one_start(engine);
        if (ms < 0) {
            std::fprintf(stderr, "%s did not answer readyok\n", engine.c_str());
            return 1;
        }
        best = std::min(best, ms);
        total += ms;
    }

    std::printf(
        "start to readyok: best %.2f ms, mean %.2f ms over %d starts (target %.0f ms): %s\n", best,
        total / starts, starts, TargetMs, best < TargetMs ? "met" : "missed");
    // The exit status tells the outcomes apart: 0 for target met, 2 for missed, 1 for an engine
    // that did not answer.
    return best < TargetMs ? 0 : 2;
}
