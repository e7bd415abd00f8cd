#ifndef HALVANE_TOOLS_TRAIN_TRAINER_H
#define HALVANE_TOOLS_TRAIN_TRAINER_H

// Mini-batch training of the float network with Adam on many threads. Only the first-layer
// rows that a batch touches are read and stepped, so a step costs what the batch's positions
// cost, not the 42 MB of the first layer.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tools/train/float_network.h"
#include "tools/train/training_data.h"

namespace Halvane::Training {

// A use of a row is numbered position * 2 + perspective in 16 bits.
constexpr size_t MaxBatchSize = 32768;

struct TrainOptions {
    float lambda = 1.0f; // weight of the search score against the game result in the target
    float k = 400.0f;    // internal units of the sigmoid
    size_t batchSize = 16384;
    float learningRate = 1e-3f;
    float rowDecay = 0.0f; // decoupled weight decay of the king-specific first-layer rows
    bool mirror = true;    // train on positions without castling rights mirrored, too
    int threads = 1;
};

struct EpochReport {
    double trainLoss = 0;
    double positionsPerSecond = 0;
};

class Trainer {
public:
    Trainer(FloatNetwork& net, const TrainOptions& options);

    // One shuffled pass over the set, or its first `limit` positions in shuffled order.
    EpochReport train_epoch(const SampleSet& set, std::mt19937_64& rng, size_t limit = 0);

    // Mean loss over the set with the training target.
    double loss(const SampleSet& set) const;

    void set_learning_rate(float rate) { options.learningRate = rate; }
    void set_lambda(float lambda) { options.lambda = lambda; }
    float lambda() const { return options.lambda; }
    float learning_rate() const { return options.learningRate; }

    // The network and the optimiser's state, to resume exactly where training stopped.
    bool save_checkpoint(const std::string& path, int epoch, std::string& error);
    bool load_checkpoint(const std::string& path, int& epoch, std::string& error);

private:
    struct Moments {
        std::vector<float> m, v;
        void resize(size_t n) {
            m.assign(n, 0.0f);
            v.assign(n, 0.0f);
        }
    };
    struct Worker {
        DenseGradients dense;
        // Uses of first-layer rows by this worker's positions, by the part that steps them.
        std::vector<std::vector<uint32_t>> uses;
        std::vector<uint32_t> keys; // scratch: the uses of one part's rows, sorted
        double loss = 0;
    };

    void train_batch(const SampleSet& set, const uint32_t* order, size_t count);
    void accumulate(const SampleSet& set, const uint32_t* order, size_t first, size_t count,
                    float weight, Worker& w);
    void update_rows(int part, std::vector<uint32_t>& keys);
    void step_row(int row, const float* grad);
    void adam(float* param, float* m, float* v, const float* grad, size_t n) const;
    float target(const Sample& s) const;
    // The network's blocks, then the first and second moments of each, in file order.
    std::vector<std::vector<float>*> state_blocks(FloatNetwork& model);

    FloatNetwork& net;
    TrainOptions options;
    std::vector<Worker> workers;
    // Per position of the batch, the gradient of both accumulators.
    std::vector<float> accGrads;
    // Per first-layer row, the high bits of its sort key, and the part that steps it.
    std::vector<uint32_t> rowKey;
    std::vector<uint8_t> rowOwner;
    Moments ftRows, ftBiases, w1, b1, w2, b2, w3, b3;
    // The dense weights as the optimiser steps them; the network has them rounded.
    std::vector<float> masterW1, masterW2, masterW3;
    uint64_t steps = 0;
    float stepSize = 0; // learning rate with Adam's bias correction for the current step
};

// The K for which sigmoid(score / K) best predicts the results of the set.
float fit_k(const SampleSet& set);

} // namespace Halvane::Training

#endif // HALVANE_TOOLS_TRAIN_TRAINER_H
