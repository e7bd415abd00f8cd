#ifndef HALVANE_TOOLS_TRAIN_TRAINING_DATA_H
#define HALVANE_TOOLS_TRAIN_TRAINING_DATA_H

// Training positions rebuilt from game records, kept compact in memory: per position its
// HalfKP feature indices (side to move's perspective first), the search score in internal
// units, the result from the side to move, and what the evaluation does to the network value.

#include <cstdint>
#include <string>
#include <vector>

namespace Halvane::Training {

struct Filters {
    int skipPlies = 0;        // plies at the start of each record that are never taken
    int maxScore = 3000;      // UCI centipawns; beyond it (and every mate) a position is skipped
    bool skipChecks = true;   // the side to move is in check
    bool skipTactical = true; // the best move captures or promotes
    int smoothing = 1; // 0: scores as they are; 1: with the next one; 2: with both neighbours
};

struct Sample {
    uint64_t offset; // first index in SampleSet::indices: count of ours, then count of theirs
    int16_t score;   // internal units, side to move's view
    int8_t result;   // 1 win, 0 draw, -1 loss for the side to move
    uint8_t count;   // active features per perspective
    uint8_t rule50;  // the evaluation damps the value with it
    uint16_t scale;  // network scale of the evaluation, over 1024
    bool mirrorable; // no castling rights: the position mirrored a <-> h is just as good
};

struct SampleSet {
    std::vector<Sample> samples;
    std::vector<uint16_t> indices;
    std::vector<std::string> fens; // of the first samples, for checking an exported network

    size_t size() const { return samples.size(); }
    const uint16_t* features(const Sample& s, int perspective) const {
        return indices.data() + s.offset + size_t(perspective) * s.count;
    }
    void append(SampleSet&& other, size_t maxFens);
};

struct ReadStats {
    uint64_t games = 0, malformed = 0, positions = 0, kept = 0;
    uint64_t skippedOpening = 0, skippedCheck = 0, skippedTactical = 0, skippedScore = 0;

    void add(const ReadStats& other);
    std::string summary() const;
};

// UCI centipawns to internal units, rounded to nearest.
int internal_units(int centipawns);

// Whole file contents; a name ending in ".xz" is streamed through "xz -dc".
bool read_game_file(const std::string& path, std::string& text, std::string& error);

struct ExtractOptions {
    Filters filters;
    int validationEvery = 50; // game n goes to validation when n % validationEvery == 0
    size_t maxValidationFens = 4096;
    int threads = 1;
    uint64_t firstGame = 0;  // number of the text's first game, for the validation split
    int reportedErrors = 10; // malformed lines reported on stderr, per text
};

// Replays every game of the text into train and validation samples. Malformed games are
// counted, reported and skipped as a whole.
void extract_samples(const std::string& text, const ExtractOptions& options, SampleSet& train,
                     SampleSet& validation, ReadStats& stats);

} // namespace Halvane::Training

#endif // HALVANE_TOOLS_TRAIN_TRAINING_DATA_H
