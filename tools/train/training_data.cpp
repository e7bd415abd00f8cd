/*
 * Turns the text of game records into training samples. A text is loaded whole, plain or
 * decompressed, and split into lines of one game each; threads take contiguous shares, parse each
 * line and replay its moves on a board. Positions that pass the filters become samples whose
 * feature indices lie in one array shared by the whole set. A sample refers to that array by
 * offset, so samples and indices have to be rolled back or merged together. Every thread fills
 * sets of its own, which are joined in line order at the end.
 */
#include "tools/train/training_data.h"

#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "board/position.h"
#include "eval/evaluate.h"
#include "eval/nnue/half_kp.h"
#include "tools/common/game_record.h"
#include "uci/uci.h"

namespace Halvane::Training {

namespace {

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The file name goes to xz as one argument of a fixed list, never through a shell.
bool read_through_xz(const std::string& path, std::string& text, std::string& error) {
    int fds[2];
    if (pipe(fds) != 0) {
        error = "cannot create a pipe for xz";
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        error = "cannot start xz";
        return false;
    }
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        // The "--" ends xz's options, so a path that starts with a dash is still taken as a file
        // name.
        execlp("xz", "xz", "-dc", "--", path.c_str(), static_cast<char*>(nullptr));
        // Reached only if exec failed. _exit skips the exit handlers and stdio buffers copied from
        // the parent, and 127 is the status the parent reports as "cannot run xz".
        _exit(127);
    }
    // The parent has to drop its own write end: read returns 0 only once no process holds that end
    // open, so otherwise the loop below would never finish.
    close(fds[1]);
    char buffer[1 << 16];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Output that arrived before a failure stays in text, so its content counts only when true is
    // returned.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "cannot run xz"
                                                                : "xz could not decompress " + path;
        return false;
    }
    return true;
}

struct LineSpan {
    size_t begin, end;
};

// Gives half-open ranges without the newline and drops empty lines: "a\n\nb" yields {0,1} and
// {3,4}. Blank lines therefore take no game number.
std::vector<LineSpan> split_lines(const std::string& text) {
    std::vector<LineSpan> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        if (end > begin) lines.push_back({begin, end});
        begin = end + 1;
    }
    return lines;
}

// Writes our indices, then theirs, from the offset noted before either is inserted. Only the size
// of ours is stored, and SampleSet::features uses it to step to the second half, so both lists
// must have the same length.
void add_sample(const Position& pos, int score, int resultForWhite, SampleSet& set) {
    const Color us = pos.side_to_move();
    Eval::NNUE::IndexList ours, theirs;
    Eval::NNUE::append_active_indices(pos, us, &ours);
    Eval::NNUE::append_active_indices(pos, ~us, &theirs);

    Sample s;
    s.offset = set.indices.size();
    s.score = int16_t(internal_units(score));
    s.result = int8_t(us == WHITE ? resultForWhite : -resultForWhite);
    s.count = uint8_t(ours.size);
    s.rule50 = uint8_t(std::min(pos.rule50_count(), 255));
    // The field is unsigned, so a negative scale is stored as 0 instead of wrapping to a large
    // value.
    s.scale = uint16_t(std::max(Eval::network_scale(pos), 0));
    s.mirrorable = !pos.can_castle(ANY_CASTLING);
    set.indices.insert(set.indices.end(), ours.values, ours.values + ours.size);
    set.indices.insert(set.indices.end(), theirs.values, theirs.values + theirs.size);
    set.samples.push_back(s);
}

// A search to a fixed depth favours the side that moves last within it, so a score and the
// next one, from the other side, lean in turn towards each side to move. Neighbouring scores
// estimate the same value (every move is the search's best); their mean does without the
// lean, and with both neighbours (weights 1/4, 1/2, 1/4) with less noise too. A neighbour
// beyond the score limit is left out.
int smoothed_score(const Common::GameRecord& game, size_t ply, const Filters& filters) {
    const int score = game.scores[ply];
    auto usable = [&](size_t p) {
        return p < game.scores.size() && std::abs(game.scores[p]) <= filters.maxScore;
    };
    // A score beyond the limit comes back unsmoothed, so that replay_game still sees it as too
    // large and skips the position.
    if (filters.smoothing == 0 || !usable(ply)) return score;
    const bool before = filters.smoothing == 2 && ply > 0 && usable(ply - 1);
    const bool after = usable(ply + 1);
    // The neighbours are seen from the other side, hence the minus signs. With scores -20, 50, -40
    // this gives (100 + 20 + 40) / 4 = 40; with the next one alone it would be (50 + 40) / 2 = 45.
    if (before && after) return (2 * score - game.scores[ply - 1] - game.scores[ply + 1]) / 4;
    if (after) return (score - game.scores[ply + 1]) / 2;
    if (before) return (score - game.scores[ply - 1]) / 2;
    return score;
}

// Replays one record, taking the positions the filters keep. On an illegal move nothing of
// the game is taken.
bool replay_game(const Common::GameRecord& game, const Filters& filters, SampleSet& set,
                 size_t maxFens, ReadStats& stats, std::string& error) {
    // The position is given the addresses of these states. A deque does not move its elements when
    // it grows at the end, as a vector could, so earlier addresses stay valid.
    std::deque<StateInfo> states(1);
    Position pos;
    if (!pos.set(game.startFen, false, &states.back(), nullptr, error)) {
        error = "bad start FEN: " + error;
        return false;
    }

    const size_t samplesBefore = set.samples.size(), indicesBefore = set.indices.size();
    const size_t fensBefore = set.fens.size();
    // Counted apart and added only after the last move, so a game that fails midway leaves no
    // positions in the totals.
    ReadStats local;
    for (size_t ply = 0; ply < game.moves.size(); ++ply) {
        std::string text = game.moves[ply];
        const Move m = UCI::to_move(pos, text);
        if (m == MOVE_NONE) {
            set.samples.resize(samplesBefore);
            set.indices.resize(indicesBefore);
            set.fens.resize(fensBefore);
            error = "illegal move '" + game.moves[ply] + "' at ply " + std::to_string(ply + 1);
            return false;
        }

        const int score = smoothed_score(game, ply, filters);
        ++local.positions;
        // The first filter that applies takes the position, so kept and the four skipped counts
        // add up to positions. The checks look at the board before the move is made.
        if (int(ply) < filters.skipPlies)
            ++local.skippedOpening;
        else if (filters.skipChecks && pos.checkers())
            ++local.skippedCheck;
        else if (filters.skipTactical && pos.capture_or_promotion(m))
            ++local.skippedTactical;
        else if (std::abs(score) > filters.maxScore)
            ++local.skippedScore;
        else {
            ++local.kept;
            // Stored along with the sample until the cap is reached, so fens[i] belongs to
            // samples[i].
            if (set.fens.size() < maxFens) set.fens.push_back(pos.fen());
            add_sample(pos, score, game.result, set);
        }

        states.emplace_back();
        pos.do_move(m, states.back());
    }
    stats.add(local);
    return true;
}

} // namespace

// For example, 100 becomes 208, and 33 becomes 68.64, rounded to 69.
int internal_units(int centipawns) { return int(std::lround(double(centipawns) * 208.0 / 100.0)); }

void SampleSet::append(SampleSet&& other, size_t maxFens) {
    const uint64_t shift = indices.size();
    samples.reserve(samples.size() + other.samples.size());
    for (Sample s : other.samples) {
        // Offsets count from the start of the other set's indices. If this set already holds 100,
        // an offset of 0 becomes 100; the shift must be taken before the indices are appended.
        s.offset += shift;
        samples.push_back(s);
    }
    indices.insert(indices.end(), other.indices.begin(), other.indices.end());
    for (std::string& fen : other.fens)
        if (fens.size() < maxFens) fens.push_back(std::move(fen));
    other = SampleSet();
}

void ReadStats::add(const ReadStats& o) {
    games += o.games;
    malformed += o.malformed;
    positions += o.positions;
    kept += o.kept;
    skippedOpening += o.skippedOpening;
    skippedCheck += o.skippedCheck;
    skippedTactical += o.skippedTactical;
    skippedScore += o.skippedScore;
}

std::string ReadStats::summary() const {
    std::ostringstream out;
    out << games << " games (" << malformed << " malformed, skipped), " << positions
        << " positions, " << kept << " kept; skipped: " << skippedOpening << " opening plies, "
        << skippedCheck << " in check, " << skippedTactical << " capture or promotion, "
        << skippedScore << " beyond the score limit";
    return out.str();
}

bool read_game_file(const std::string& path, std::string& text, std::string& error) {
    text.clear();
    if (ends_with(path, ".xz")) return read_through_xz(path, text, error);

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream contents;
    // An empty file only sets the fail bit of contents, which is not checked, so it gives an empty
    // text and success.
    contents << in.rdbuf();
    text = contents.str();
    return true;
}

void extract_samples(const std::string& text, const ExtractOptions& options, SampleSet& train,
                     SampleSet& validation, ReadStats& stats) {
    const std::vector<LineSpan> lines = split_lines(text);
    const int threads = std::max(1, options.threads);

    struct Part {
        SampleSet train, validation;
        ReadStats stats;
        std::vector<std::string> errors;
    };
    std::vector<Part> parts(threads);
    std::vector<std::thread> workers;

    // Contiguous ranges keep the result independent of timing.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            Part& part = parts[t];
            // Ten lines on three threads give 0-3, 3-6 and 6-10, the end excluded. With more
            // threads than lines some ranges are empty.
            const size_t first = lines.size() * t / threads,
                         last = lines.size() * (t + 1) / threads;
            Common::GameRecord game;
            std::string error;
            for (size_t i = first; i < last; ++i) {
                const std::string line = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
                // Numbering runs on from firstGame, so the split does not depend on the thread
                // count. With firstGame 100 and validationEvery 50, the first line is held out. A
                // game goes to one side as a whole.
                const uint64_t number = options.firstGame + i;
                const bool held =
                    options.validationEvery > 0 && number % options.validationEvery == 0;
                SampleSet& set = held ? part.validation : part.train;
                ++part.stats.games;
                if (!Common::parse_game_line(line, game, error) ||
                    !replay_game(game, options.filters, set, held ? options.maxValidationFens : 0,
                                 part.stats, error)) {
                    ++part.stats.malformed;
                    // Each part may keep the full number of errors, since the first ones of the
                    // text could all fall into one part; the total is capped when they are
                    // printed.
                    if (int(part.errors.size()) < options.reportedErrors)
                        part.errors.push_back("game " + std::to_string(number + 1) + ": " + error);
                }
            }
        });
    for (std::thread& w : workers) w.join();

    int reported = 0;
    for (Part& part : parts) {
        for (const std::string& e : part.errors)
            if (reported++ < options.reportedErrors) std::cerr << "skipped " << e << std::endl;
        stats.add(part.stats);
        // Appends to what the caller's sets already hold, so several texts can be gathered in
        // turn. Merging by part restores line order.
        train.append(std::move(part.train), 0);
        validation.append(std::move(part.validation), options.maxValidationFens);
    }
}

} // namespace Halvane::Training
