/*
 * Plays a match on several threads and keeps one running score. Workers in run_match draw game
 * indices from a shared atomic counter, play each game and hand it to a single Scoreboard, whose
 * mutex makes a game's PGN entry, count, progress lines and results file one step. A decided
 * sequential test raises the board's stop flag, which ends the workers' loops and is also passed
 * to the games being played. The score and the abandoned count are read without the lock, so the
 * workers must be joined first.
 */
#include "tools/match/match.h"

#include <atomic>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>

#include "tools/match/pgn.h"
#include "tools/match/report.h"

namespace Halvane::Match {

namespace {

std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y.%m.%d", &local);
    return text;
}

// Points of the first engine in a game: 2 for a win, 1 for a draw, 0 for a loss.
int first_engine_points(const GameRecord& game, bool firstIsWhite) {
    if (game.result == Common::GameResult::Draw) return 1;
    // count() filters out games without a result before this point; one would read as a Black win
    // here. If White wins and the first engine is Black, true == false gives 0 points.
    const bool whiteWon = game.result == Common::GameResult::WhiteWins;
    return whiteWon == firstIsWhite ? 2 : 0;
}

class Scoreboard {
public:
    Scoreboard(const MatchConfig& config, std::ostream& progress)
        : config_(config), progress_(progress), results_(results_header(config)) {
        // Appending keeps the games that are already in the file.
        if (!config.pgnPath.empty()) pgn_.open(config.pgnPath, std::ios::app);
        header_.date = today();
        header_.timeControl = time_control_text(config.tc);
    }

    bool pgn_failed() const { return !config_.pgnPath.empty() && !pgn_; }

    const std::atomic<bool>& stopped() const { return stopped_; }
    int abandoned() const { return abandoned_; }

    // Game index of this run (the first engine White in the even ones).
    void record(int index, const GameRecord& game) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The test's decision is the match's result: what ends after it does not count.
        if (stopped_) {
            ++abandoned_;
            return;
        }
        // With firstPair 10, index 3 becomes game 24, since the ten pairs before this run hold
        // games 1 to 20.
        const int64_t number = 2 * config_.firstPair + index + 1; // in the whole match
        if (pgn_.is_open()) {
            header_.round = int(number);
            write_pgn(pgn_, game, header_);
            pgn_.flush();
        }
        const bool pairCompleted = count(index, game);
        progress_ << "Finished game " << number << " (" << game.whiteName << " vs "
                  << game.blackName << "): " << Common::result_text(game.result) << " {"
                  << game.reason << "}\n";
        report(pairCompleted);
        save_results();
        progress_.flush();
    }

    MatchScore score() const { return score_; }

private:
    // Adds the game to the score; true when it completes its pair.
    bool count(int index, const GameRecord& game) {
        // A game without a result (a bad opening) is reported and not counted.
        if (game.result == Common::GameResult::None) return false;
        const int points = first_engine_points(game, index % 2 == 0);
        (points == 2 ? score_.wins : points == 1 ? score_.draws : score_.losses)++;
        // The games of a pair can finish in either order on different threads, so the first one
        // waits in pending_ for its partner. The sum of their points is the index: a win and a
        // draw give 2 + 1 = 3, so pairs[3] grows. If the partner ends without a result, the entry
        // stays and the pair is not counted.
        auto pair = pending_.find(index / 2);
        if (pair == pending_.end()) {
            pending_[index / 2] = points;
            return false;
        }
        score_.pairs[size_t(pair->second + points)]++;
        pending_.erase(pair);
        return true;
    }

    void report(bool pairCompleted) {
        progress_ << "Score of " << config_.engines[0].name << " vs " << config_.engines[1].name
                  << ": " << score_.wins << " - " << score_.losses << " - " << score_.draws << "  ["
                  << format_score() << "] " << score_.games();
        SprtStatus sprt;
        if (config_.sprt) {
            sprt = sprt_status(score_.pairs, *config_.sprt);
            progress_ << ", " << sprt_text(sprt, *config_.sprt);
        }
        progress_ << '\n';
        // The pair counts change only when a pair completes, so a decision is acted on only then.
        const bool decided = pairCompleted && sprt.decision != SprtDecision::None;
        // The increment stands first so that it runs for every game reported, even one without a
        // result. eloEvery is a divisor and must not be zero.
        if (++finished_ % config_.eloEvery == 0 || finished_ == config_.games || decided)
            progress_ << elo_line(score_) << '\n';
        if (decided) {
            stopped_ = true;
            progress_ << "Sequential test: "
                      << (sprt.decision == SprtDecision::AcceptH1 ? "H1" : "H0")
                      << " accepted after " << score_.games() << " games\n";
        }
    }

    // Keeps the file up to date as the match goes, so a match that never ends leaves its
    // games, marked unfinished.
    void save_results() {
        if (config_.resultsPath.empty()) return;
        results_.score = score_;
        std::string error;
        // The write is tried again after later games, but a failure is warned of only once.
        if (!write_results(config_.resultsPath, results_, error) && !resultsFailed_) {
            resultsFailed_ = true;
            progress_ << "Warning: " << error << '\n';
        }
    }

    std::string format_score() const {
        char text[16];
        std::snprintf(text, sizeof text, "%.3f", score_.score());
        return text;
    }

    const MatchConfig& config_;
    std::ostream& progress_;
    std::ofstream pgn_;
    PgnHeader header_;
    std::mutex mutex_;
    MatchScore score_;
    std::map<int, int> pending_; // first engine's points in the first finished game of a pair
    int finished_ = 0;
    std::atomic<bool> stopped_{false};
    int abandoned_ = 0;
    MatchResults results_;
    bool resultsFailed_ = false;
};

} // namespace

MatchResults results_header(const MatchConfig& config) {
    MatchResults r;
    for (int e = 0; e < 2; ++e) r.engines[e] = config.engines[e];
    r.tc = time_control_text(config.tc);
    r.timeMarginMs = config.tc.marginMs;
    r.openingsSource = config.openingsSource;
    r.openingsIdentity = openings_identity(config.openings);
    r.seed = config.seed;
    r.firstPair = config.firstPair;
    // Rounds up: 5 games make 3 pairs, the last with a single game.
    r.pairs = (config.games + 1) / 2;
    return r;
}

MatchScore run_match(const MatchConfig& config, std::ostream& progress) {
    Scoreboard board(config, progress);
    if (board.pgn_failed()) progress << "Warning: cannot write " << config.pgnPath << '\n';

    std::atomic<int> next{0};
    auto worker = [&] {
        // The last index a worker draws may push next past config.games; the comparison discards
        // it.
        for (int index; !board.stopped() && (index = next++) < config.games;) {
            // Both games of a pair get the same opening, and the list wraps around: with firstPair
            // 10 and 8 openings, index 2 plays opening 11 % 8 = 3. The list must not be empty, as
            // its size is the divisor.
            const Common::Opening& opening =
                config.openings[size_t(config.firstPair + index / 2) % config.openings.size()];
            const bool firstIsWhite = index % 2 == 0;
            const EngineConfig& white = config.engines[firstIsWhite ? 0 : 1];
            const EngineConfig& black = config.engines[firstIsWhite ? 1 : 0];
            board.record(index, play_game(white, black, opening, config.tc, &board.stopped()));
        }
    };
    std::vector<std::thread> workers;
    // A concurrency of 8 for 2 games starts 2 threads. With no games one worker still starts and
    // ends at once.
    const int threads = std::max(1, std::min(config.concurrency, config.games));
    for (int i = 0; i < threads; ++i) workers.emplace_back(worker);
    for (auto& w : workers) w.join();
    if (const int n = board.abandoned())
        progress << "Abandoned " << n << (n == 1 ? " game" : " games")
                 << " still running at the decision; not counted" << std::endl;
    return board.score();
}

} // namespace Halvane::Match
