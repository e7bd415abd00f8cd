/*
 * Plays games in forked worker processes and writes their lines in order of game number. The
 * parent checks the inputs, opens the output and forks, then sends each worker one game number at
 * a time through a pipe and polls the pipes the replies come back on. A reply earns its worker the
 * next number, and lines that arrive early wait in a map for their turn. Closing a worker's
 * command pipe tells it to end, and the loop is over when no reply pipe is left open. The first
 * error stops new games but lets running ones finish.
 */
#include "tools/datagen/worker_pool.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <memory>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/nnue/evaluate_nnue.h"
#include "eval/psqt.h"
#include "tablebases/tables.h"
#include "tools/common/fd_io.h"
#include "tools/datagen/game_writer.h"
#include "tools/datagen/selfplay.h"
#include "util/paths.h"

namespace Halvane::Datagen {

namespace {

using Common::close_fd;
using Common::write_all;

using Clock = std::chrono::steady_clock;

// This type can be written in a signal handler; the flag is read before a game is handed out and
// for the exit status.
volatile std::sig_atomic_t interrupted = 0;

// The first interrupt stops handing out games; a second one ends the program at once.
void on_interrupt(int) {
    interrupted = 1;
    std::signal(SIGINT, SIG_DFL);
}

// The parent's view of one process. commands at -1 means it gets no more games, results at -1 that
// its exit has been collected. buffer keeps the start of a reply whose end has not arrived yet.
struct Worker {
    pid_t pid = -1;
    int commands = -1; // game numbers to play
    int results = -1;  // "<number> <positions>\t<line>" or "<number> !<error>"
    std::string buffer;
    bool busy = false;
};

// The worker's side: play the games it is given until its input ends.
[[noreturn]] void worker_main(const DatagenConfig& config, const char* argv0,
                              const StartPositions& starts, int commands, int results) {
    // The parent decides when to stop; the engine's console output is of no use here.
    std::signal(SIGINT, SIG_IGN);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    start_worker_engine(argv0, config);

    FILE* in = ::fdopen(commands, "r");
    char line[64];
    // fgets returns null once the parent has closed its end, which is the normal way out. A 64-bit
    // number has at most 20 digits, so a command fits the buffer.
    while (in && std::fgets(line, sizeof line, in)) {
        const uint64_t index = std::strtoull(line, nullptr, 10);
        Common::GameRecord game;
        std::string error;
        const bool ok = play_game(config, starts, game_seed(config.seed, index), game, error);
        const std::string reply =
            std::to_string(index) +
            (ok ? " " + std::to_string(game.moves.size()) + "\t" + Common::game_line(game)
                : " !" + error) +
            "\n";
        // A failed game is reported before the worker leaves, so the parent reads the reason first
        // and the end of the pipe after it.
        if (!Common::write_all(results, reply) || !ok) break;
    }
    // The engine's threads are joined first; _exit then skips static destructors and output
    // buffers copied from the parent by the fork.
    stop_worker_engine();
    ::_exit(0);
}

// Checks what the workers would only find out one by one, and badly: the network, the
// tablebases, the book and the start positions.
bool check_inputs(const DatagenConfig& config, const char* argv0, StartPositions& starts,
                  std::string& error) {
    // These initialisers come before starts.init, which sets up positions and generates moves. As
    // all this runs before the fork, the workers inherit the loaded book and bases.
    Utility::init(argv0);
    PSQT::init();
    Bitboards::init();
    Position::init();
    if (!starts.init(config, error)) return false;
    if (!config.network.empty() && !Eval::NNUE::load_eval_file(config.network)) {
        error = "cannot load the network " + config.network;
        return false;
    }
    if (!config.syzygy.empty()) {
        // This copy serves the check alone and is freed at the end of the block; the workers open
        // the folders again through their engine's options.
        const auto tables = std::make_unique<Tablebases::TBTables>();
        tables->init(config.syzygy);
        if (tables->max_cardinality() == 0) {
            error = "no tablebases found in " + config.syzygy;
            return false;
        }
    }
    return true;
}

std::string exit_text(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// "[games 100-199] ", which names a shard in its progress lines; nothing for a whole run.
std::string shard_tag(const DatagenConfig& config) {
    if (!config.shard) return "";
    const std::string first = std::to_string(config.firstGame);
    // The last number is inclusive: first game 100 with 100 games gives 100 + 100 - 1 = 199.
    // Without a game count the text is "[games 100 on] ".
    return "[games " + first +
           (config.games ? "-" + std::to_string(config.firstGame + config.games - 1) : " on") +
           "] ";
}

// Counts finished games and positions for the progress lines. Its clock starts at construction,
// and last_ moves with every report, so the interval runs from the latest line printed.
class Progress {
public:
    Progress(std::ostream& out, int threads, std::string tag)
        : out_(out), threads_(threads), tag_(std::move(tag)) {}

    void add(int64_t positions) {
        ++games_;
        positions_ += positions;
    }
    void report_if_due(int seconds) {
        if (Clock::now() - last_ >= std::chrono::seconds(seconds)) report();
    }
    void report() {
        last_ = Clock::now();
        const double elapsed =
            std::max(1e-3, std::chrono::duration<double>(last_ - start_).count());
        // 9000 positions in 60 s with 4 workers give 150.0 positions/s and 37.5 per worker. The
        // floor of a millisecond above keeps the division finite.
        const double rate = double(positions_) / elapsed;
        char text[200];
        std::snprintf(text, sizeof text,
                      "games %lld, positions %lld, %.1f positions/s (%.1f per worker), %.0f s",
                      (long long)games_, (long long)positions_, rate, rate / threads_, elapsed);
        out_ << tag_ << text << std::endl;
    }
    int64_t games() const { return games_; }
    const std::string& tag() const { return tag_; }

private:
    std::ostream& out_;
    int threads_;
    std::string tag_;
    int64_t games_ = 0, positions_ = 0;
    Clock::time_point start_ = Clock::now(), last_ = Clock::now();
};

} // namespace

int run_datagen(const DatagenConfig& config, const char* argv0, std::ostream& progress) {
    StartPositions starts;
    std::string error;
    if (!check_inputs(config, argv0, starts, error)) {
        progress << "orvek-datagen: " << error << std::endl;
        return 1;
    }
    GameWriter writer;
    if (!writer.open(config.out, config.force, error)) {
        progress << "orvek-datagen: " << error << std::endl;
        return 1;
    }
    // A write to a worker that has died must come back as a failure, which hand_out handles, and
    // not end the program by a signal.
    Common::ignore_sigpipe();
    std::signal(SIGINT, on_interrupt);

    // Text still buffered at the fork would be copied into the workers and could appear twice.
    std::cout.flush();
    progress.flush();
    std::vector<Worker> workers(size_t(config.threads));
    for (auto& w : workers) {
        int commands[2], results[2];
        if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(results, O_CLOEXEC) != 0) {
            progress << "orvek-datagen: " << std::strerror(errno) << std::endl;
            return 1;
        }
        // A fork carries over just the calling thread, so the engine and its search threads are
        // started inside the worker.
        w.pid = ::fork();
        if (w.pid == 0) {
            // Only this worker's own pipe ends stay open, so every other end sees it go.
            for (auto& other : workers)
                if (&other != &w) Common::close_fd(other.commands), Common::close_fd(other.results);
            ::close(commands[1]);
            ::close(results[0]);
            // A copy of the pipe into xz left open here would keep xz waiting for input for as
            // long as this worker lives.
            writer.close_in_child();
            worker_main(config, argv0, starts, commands[0], results[1]);
        }
        ::close(commands[0]);
        ::close(results[1]);
        w.commands = commands[1];
        w.results = results[0];
        if (w.pid < 0) {
            progress << "orvek-datagen: cannot start a worker: " << std::strerror(errno)
                     << std::endl;
            return 1;
        }
    }

    const auto start = Clock::now();
    // The limits govern starting a game, not finishing it, so a run can outlast its seconds. With
    // first game 100 and 50 games, 149 is the last one started. Zero for either limit switches it
    // off.
    const auto may_start_game = [&](uint64_t next) {
        if (interrupted || error.size()) return false;
        if (config.games && next >= uint64_t(config.firstGame + config.games)) return false;
        return !config.seconds ||
               std::chrono::duration<double>(Clock::now() - start).count() < config.seconds;
    };
    // next is the number to hand out, nextToWrite the lowest one whose line is not written yet.
    uint64_t next = uint64_t(config.firstGame), nextToWrite = next;
    std::map<uint64_t, std::string> finished; // games done ahead of the one written next
    Progress meter(progress, config.threads, shard_tag(config));

    // next advances only after the number was sent, so a broken pipe does not use up a game: the
    // next free worker gets it.
    auto hand_out = [&](Worker& w) {
        if (w.commands >= 0 && may_start_game(next) &&
            Common::write_all(w.commands, std::to_string(next) + "\n")) {
            ++next;
            w.busy = true;
        } else
            Common::close_fd(w.commands); // no more games: the worker ends
    };
    // One game each to begin with; after that, a reply is what brings a worker its next number.
    for (auto& w : workers) hand_out(w);

    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Worker*> owners;
        for (auto& w : workers)
            if (w.results >= 0) fds.push_back({w.results, POLLIN, 0}), owners.push_back(&w);
        if (fds.empty()) break;
        // The timeout lets progress lines appear while no worker replies. A poll cut short by a
        // signal just goes round again.
        const int ready = ::poll(fds.data(), fds.size(), 250);
        meter.report_if_due(config.progressSeconds);
        if (ready <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Worker& w = *owners[i];
            char chunk[65536];
            const ssize_t n = ::read(w.results, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            // The worker has gone. That is the expected end for an idle one whose commands were
            // closed, and an error if it still owed a reply. With results at -1 it drops out of
            // the next poll.
            if (n <= 0) {
                int status = 0;
                ::waitpid(w.pid, &status, 0);
                w.pid = -1;
                Common::close_fd(w.results);
                Common::close_fd(w.commands);
                if (w.busy && error.empty())
                    error = "a worker died during a game (" + exit_text(status) + ")";
                continue;
            }
            // A read may stop in the middle of a reply, so the bytes are collected and cut at line
            // ends; what remains waits for the next read.
            w.buffer.append(chunk, size_t(n));
            for (size_t end; (end = w.buffer.find('\n')) != std::string::npos;) {
                const std::string reply = w.buffer.substr(0, end);
                w.buffer.erase(0, end + 1);
                w.busy = false;
                char* rest = nullptr;
                const uint64_t index = std::strtoull(reply.c_str(), &rest, 10);
                // rest points just behind the number: for "17 !no start" it is " !no start", and
                // rest + 2 is the reason. The worker gets no further game, as it leaves by itself
                // after such a reply.
                if (*rest == ' ' && rest[1] == '!') {
                    if (error.empty()) error = rest + 2;
                    continue;
                }
                const auto tab = reply.find('\t');
                // strtoll skips the space and stops at the tab, so "17 84" before the tab counts
                // 84 positions; what follows the tab is the line to write.
                meter.add(std::strtoll(rest, nullptr, 10));
                finished[index] = reply.substr(tab + 1);
                // If 5 is due and 6 and 7 are already here, the arrival of 5 writes all three and
                // leaves 8 due. This relies on the map being sorted by number.
                for (auto it = finished.begin(); it != finished.end() && it->first == nextToWrite;
                     it = finished.erase(it), ++nextToWrite)
                    if (!writer.write_line(it->second) && error.empty())
                        error = "cannot write " + config.out;
                hand_out(w);
            }
        }
    }

    // After a failure, games beyond the one that is missing are still kept, out of order.
    for (const auto& [index, line] : finished)
        if (!writer.write_line(line) && error.empty()) error = "cannot write " + config.out;

    meter.report();
    std::string closeError;
    // Closing can reveal a failure the single writes did not, such as xz's exit status. An earlier
    // error keeps precedence, as it is nearer the cause.
    if (!writer.close(closeError) && error.empty()) error = closeError;
    if (!error.empty()) {
        progress << "orvek-datagen: " << error << std::endl;
        return 1;
    }
    progress << meter.tag() << "wrote " << meter.games() << " games to " << config.out << std::endl;
    // 130 is the shell's convention for an interrupt, 128 plus signal number 2. The games that
    // were running have been finished and written by then.
    return interrupted ? 130 : 0;
}

} // namespace Halvane::Datagen
