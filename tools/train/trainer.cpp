/*
 * Trains the float network with Adam on several threads. Each batch runs in two parallel phases:
 * threads first claim chunks of positions, compute their gradients and note which first-layer rows
 * they used, then claim parts of the first layer and step the rows noted for them. The small
 * remaining blocks are stepped afterwards on the calling thread. Rows are only read in the first
 * phase and each is written by one part in the second, so no locks are needed as long as the
 * phases stay apart. A checkpoint holds the weights, Adam's averages and the step count, which is
 * what training needs to carry on.
 */
#include "tools/train/trainer.h"

#include "eval/nnue/half_kp.h"
#include "eval/score_mapping.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numeric>
#include <thread>

namespace Halvane::Training {

namespace {

constexpr float Beta1 = 0.9f, Beta2 = 0.999f, Epsilon = 1e-8f;
constexpr uint32_t CheckpointMagic = 0x4F52544C;

// Parts of the first layer stepped independently: more than threads, so that a thread held
// up by the machine's other work delays a step by a small part only.
constexpr int RowParts = 64;
// Positions a thread claims at a time: a batch of 16384 makes 128 chunks, so a slow thread simply
// takes fewer of them.
constexpr size_t ChunkSize = 128;

// The calling thread does the work of number 0, so one thread means no thread is started. It
// returns after all have joined, which is what separates the two phases of a batch.
template <typename Work>
void run_parallel(int threads, Work work) {
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
    work(0);
    for (std::thread& th : pool) th.join();
}

// The engine's score for a network output y of the sample's position.
float predicted_score(const Sample& s, float y) {
    return Eval::fifty_move_damped(Eval::network_score(OutputUnits * y, s.scale), s.rule50);
}

double sample_loss(const FloatNetwork& net, const uint16_t* const features[2], const Sample& s,
                   float target, float k, Activations& a, float* slope) {
    const float y = forward(net, features, s.count, a);
    // The score is linear in y: its slope is the difference of two points.
    const float gain = predicted_score(s, 1.0f) - predicted_score(s, 0.0f);
    const LossTerms terms = loss_terms(predicted_score(s, y), target, k);
    // Chain rule: the loss changes with y as its slope by the score times the score's slope by y.
    // If y = 0 scores 0 and y = 1 scores 400, a loss slope of 0.001 becomes 0.4. Callers that want
    // the loss alone pass null.
    if (slope) *slope = terms.slope * gain;
    return terms.loss;
}

// The rows of the next position come from all over 42 MB: ask for them early.
void prefetch_rows(const SampleSet& set, const Sample& s, const float* table) {
    // Only a hint to the processor about where each row starts; the results do not depend on it.
    for (int p = 0; p < 2; ++p) {
        const uint16_t* features = set.features(s, p);
        for (int f = 0; f < s.count; ++f)
            __builtin_prefetch(table + size_t(features[f]) * HalfDimensions);
    }
}

void clamp_all(std::vector<float>& v, float limit) {
    for (float& x : v) x = std::clamp(x, -limit, limit);
}

} // namespace

Trainer::Trainer(FloatNetwork& net, const TrainOptions& options)
    : net(net), options(options), workers(std::max(1, options.threads)) {
    // A batch size of zero would keep the loop in train_epoch from ever advancing, and one above
    // the limit would overflow the 16 bits the keys have for a use.
    this->options.batchSize = std::clamp<size_t>(options.batchSize, 1, MaxBatchSize);
    // Every worker has its own list for every part, so threads can add to them without waiting for
    // each other.
    for (Worker& w : workers) w.uses.resize(RowParts);
    // Key: piece-square (10 bits), king (6 bits), then the use: position * 2 + perspective.
    static_assert(FeaturesPerKing < 1024 && InputDimensions / FeaturesPerKing <= 64, "key");
    // With 641 features per king, feature 1000 is king 1 and piece-square 359, owned by part 359 %
    // 64 = 39. The owner depends on the piece-square alone, so all king rows that share a factor
    // row fall to the same part.
    for (IndexType feature = 0; feature < InputDimensions; ++feature) {
        const uint32_t pieceSquare = feature % FeaturesPerKing, king = feature / FeaturesPerKing;
        rowKey.push_back(pieceSquare << 22 | king << 16);
        rowOwner.push_back(uint8_t(pieceSquare % RowParts));
    }
    ftRows.resize(net.ftWeights.size());
    ftBiases.resize(net.ftBiases.size());
    w1.resize(net.w1.size());
    b1.resize(net.b1.size());
    w2.resize(net.w2.size());
    b2.resize(net.b2.size());
    w3.resize(net.w3.size());
    b3.resize(net.b3.size());
    // Adam steps these copies, and the network's dense weights are set from them after each step.
    // They are the state to save and restore, not the weights in net.
    masterW1 = net.w1;
    masterW2 = net.w2;
    masterW3 = net.w3;
    net.set_dense_weights(masterW1, masterW2, masterW3);
}

float Trainer::target(const Sample& s) const {
    // A result of -1, 0 or 1 becomes 0, 0.5 or 1. With lambda 0.8, a score of 0 in a won game
    // gives 0.8 * 0.5 + 0.2 * 1 = 0.6.
    const float result = (float(s.result) + 1.0f) / 2.0f;
    return options.lambda * sigmoid(float(s.score) / options.k) + (1.0f - options.lambda) * result;
}

// Handles the positions first to first + count of the batch. It writes only to its own worker and
// to the slices of accGrads that belong to these positions, so chunks can run side by side. The
// weight is one over the batch size, which makes the summed gradients a mean.
void Trainer::accumulate(const SampleSet& set, const uint32_t* order, size_t first, size_t count,
                         float weight, Worker& w) {
    Activations a;
    for (size_t i = first; i < first + count; ++i) {
        const Sample& s = set.samples[order[i]];
        if (i + 1 < first + count)
            prefetch_rows(set, set.samples[order[i + 1]], net.ftWeights.data());
        // Half of the positions without castling rights are seen mirrored: twice the data.
        const bool mirror = options.mirror && s.mirrorable && ((order[i] ^ steps) & 1);
        // The set is shared by all threads and used again in later epochs, so mirrored indices go
        // into a local copy. Since steps grows by one per batch, position 6 is taken as it is at
        // step 0 and mirrored at step 1.
        uint16_t mirrored[2][Eval::NNUE::MaxActiveFeatures];
        const uint16_t* features[2] = {set.features(s, 0), set.features(s, 1)};
        if (mirror)
            for (int p = 0; p < 2; ++p) {
                for (int f = 0; f < s.count; ++f)
                    mirrored[p][f] = uint16_t(Eval::NNUE::mirrored_index(features[p][f]));
                features[p] = mirrored[p];
            }

        float slope;
        w.loss += sample_loss(net, features, s, target(s), options.k, a, &slope);
        // Each position has two rows of gradients here, one per perspective. Row i * 2 + p is the
        // number stored in the key below: position 3, perspective 1 is use 7.
        auto accGrad =
            reinterpret_cast<float(*)[HalfDimensions]>(accGrads.data() + i * TransformedDimensions);
        backward(net, a, slope * weight, w.dense, accGrad);

        for (int p = 0; p < 2; ++p) {
            // Uses the indices after mirroring, so the gradient reaches the rows that the forward
            // pass really read.
            for (int f = 0; f < s.count; ++f)
                w.uses[rowOwner[features[p][f]]].push_back(rowKey[features[p][f]] |
                                                           uint32_t(i * 2 + p));
        }
    }
}

// The correction for averages that start at zero is already in stepSize. At the first step m is
// 0.1 g and the root of v about 0.0316 |g|, and with the correction the parameter moves by about
// the learning rate whatever the size of g.
void Trainer::adam(float* param, float* m, float* v, const float* grad, size_t n) const {
    for (size_t i = 0; i < n; ++i) {
        m[i] = Beta1 * m[i] + (1.0f - Beta1) * grad[i];
        v[i] = Beta2 * v[i] + (1.0f - Beta2) * grad[i] * grad[i];
        param[i] -= stepSize * m[i] / (std::sqrt(v[i]) + Epsilon);
    }
}

// Each part owns the rows of some pieces on some squares (all king buckets of them). It
// takes the batch's uses of its rows sorted by piece-square and king, sums each row's
// gradient from the positions that use it, steps the row, and steps the shared factor row
// with the sum over its kings. No row is written by two parts.
void Trainer::update_rows(int part, std::vector<uint32_t>& keys) {
    keys.clear();
    for (Worker& w : workers) {
        keys.insert(keys.end(), w.uses[part].begin(), w.uses[part].end());
        // Emptied once taken, so the next batch does not count these uses again.
        w.uses[part].clear();
    }
    // Puts the uses of a row next to each other. The full key is sorted, position included, so a
    // row's gradient is summed in the same order whichever thread handled which chunk.
    std::sort(keys.begin(), keys.end());

    float grad[HalfDimensions], factorGrad[HalfDimensions];
    for (size_t at = 0; at < keys.size();) {
        const uint32_t pieceSquare = keys[at] >> 22;
        std::fill(std::begin(factorGrad), std::end(factorGrad), 0.0f);
        while (at < keys.size() && keys[at] >> 22 == pieceSquare) {
            // Piece-square and king together, so the inner loop covers exactly one row.
            const uint32_t bucket = keys[at] >> 16;
            std::fill(std::begin(grad), std::end(grad), 0.0f);
            for (; at < keys.size() && keys[at] >> 16 == bucket; ++at) {
                const float* g = accGrads.data() + size_t(keys[at] & 0xFFFF) * HalfDimensions;
                for (IndexType j = 0; j < HalfDimensions; ++j) grad[j] += g[j];
            }
            for (IndexType j = 0; j < HalfDimensions; ++j) factorGrad[j] += grad[j];
            // Turns the key back into the row: for bucket 22977 the low six bits give king 1, and
            // 1 * 641 + 359 is feature 1000 again. Rows the batch did not use are not stepped and
            // their averages stay as they are.
            step_row(int((bucket & 63) * FeaturesPerKing + pieceSquare), grad);
        }
        // The factor row is part of each of these rows, so its gradient is the sum of theirs. It
        // is stepped once, after the last king.
        step_row(factor_row(int(pieceSquare)), factorGrad);
    }
}

void Trainer::step_row(int row, const float* grad) {
    const size_t at = size_t(row) * HalfDimensions;
    float* weights = net.ftWeights.data() + at;
    // King-specific rows shrink towards zero, so that what holds for every king is learnt by
    // the shared factor row, from many more positions.
    if (row < int(InputDimensions) && options.rowDecay > 0) {
        // Applied to the weight directly and kept out of Adam's averages. A learning rate of 0.001
        // and a decay of 0.01 keep 0.99999 of the weight at each step that uses the row.
        const float keep = 1.0f - options.learningRate * options.rowDecay;
        for (IndexType j = 0; j < HalfDimensions; ++j) weights[j] *= keep;
    }
    adam(weights, ftRows.m.data() + at, ftRows.v.data() + at, grad, HalfDimensions);
}

void Trainer::train_batch(const SampleSet& set, const uint32_t* order, size_t count) {
    const int threads = int(workers.size());
    const float weight = 1.0f / float(count);
    assert(count <= MaxBatchSize);
    accGrads.resize(count * TransformedDimensions);
    std::atomic<size_t> nextChunk{0};
    run_parallel(threads, [&](int t) {
        // The atomic increment gives each chunk to one thread. A batch of 300 makes chunks at 0,
        // 128 and 256, the last with 44 positions.
        for (size_t first; (first = nextChunk++ * ChunkSize) < count;)
            accumulate(set, order, first, std::min(ChunkSize, count - first), weight, workers[t]);
    });

    // Must stand between the phases: the first reads steps to choose mirroring, and the correction
    // below needs a count of at least 1 or it would divide by zero. stepSize in turn has to be set
    // before any row is stepped.
    ++steps;
    stepSize = options.learningRate * std::sqrt(1.0f - std::pow(Beta2, float(steps))) /
               (1.0f - std::pow(Beta1, float(steps)));
    std::atomic<int> nextPart{0};
    run_parallel(threads, [&](int t) {
        for (int part; (part = nextPart++) < RowParts;) update_rows(part, workers[t].keys);
    });

    DenseGradients& total = workers[0].dense;
    for (size_t t = 1; t < workers.size(); ++t) {
        total.add(workers[t].dense);
        workers[t].dense.clear();
    }
    // The three arrays run in parallel, so a block must have the same place in all of them. The
    // master copies stand in for the network's dense weights.
    std::vector<float>* params[] = {&net.ftBiases, &masterW1, &net.b1, &masterW2,
                                    &net.b2,       &masterW3, &net.b3};
    const std::vector<float>* grads[] = {&total.ftBiases, &total.w1, &total.b1, &total.w2,
                                         &total.b2,       &total.w3, &total.b3};
    Moments* moments[] = {&ftBiases, &w1, &b1, &w2, &b2, &w3, &b3};
    for (size_t i = 0; i < std::size(params); ++i)
        adam(params[i]->data(), moments[i]->m.data(), moments[i]->v.data(), grads[i]->data(),
             params[i]->size());
    // The workers add to their gradients over all their chunks, so they have to start each batch
    // from zero.
    total.clear();
    // Unbounded copies would drift where rounding can no longer follow them.
    clamp_all(masterW1, HiddenWeightLimit);
    clamp_all(masterW2, HiddenWeightLimit);
    clamp_all(masterW3, OutputWeightLimit);
    // Comes after the clamping, so that the next batch runs on weights taken from the bounded
    // copies.
    net.set_dense_weights(masterW1, masterW2, masterW3);
}

EpochReport Trainer::train_epoch(const SampleSet& set, std::mt19937_64& rng, size_t limit) {
    std::vector<uint32_t> order(set.size());
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), rng);
    // Cutting a shuffled list gives a random choice without repeats; 0 means the full set.
    if (limit && limit < order.size()) order.resize(limit);

    for (Worker& w : workers) w.loss = 0;
    const auto start = std::chrono::steady_clock::now();
    // The last batch may be smaller: 40000 positions at 16384 give two full batches and one of
    // 7232, averaged over its own size.
    for (size_t at = 0; at < order.size(); at += options.batchSize)
        train_batch(set, order.data() + at, std::min(options.batchSize, order.size() - at));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EpochReport report;
    // Collected while training, so each position's loss comes from the weights before its batch
    // was stepped, not from those at the end of the epoch.
    for (const Worker& w : workers) report.trainLoss += w.loss;
    report.trainLoss /= double(std::max<size_t>(order.size(), 1));
    report.positionsPerSecond = double(order.size()) / std::max(seconds, 1e-9);
    return report;
}

double Trainer::loss(const SampleSet& set) const {
    const int threads = int(workers.size());
    std::vector<double> sums(threads, 0.0);
    run_parallel(threads, [&](int t) {
        Activations a;
        // The ranges meet without gap or overlap: 10 positions on 3 threads are split into 0-3,
        // 3-6 and 6-10. Positions are not mirrored here, so the measure does not change with the
        // step count.
        const size_t first = set.size() * t / threads, last = set.size() * (t + 1) / threads;
        for (size_t i = first; i < last; ++i) {
            const Sample& s = set.samples[i];
            const uint16_t* const features[2] = {set.features(s, 0), set.features(s, 1)};
            sums[t] += sample_loss(net, features, s, target(s), options.k, a, nullptr);
        }
    });
    return std::accumulate(sums.begin(), sums.end(), 0.0) / double(std::max<size_t>(set.size(), 1));
}

// The order of this list is the checkpoint's layout, for writing as well as reading; changing it
// makes existing checkpoints unreadable or mixes up their blocks. The dense weights and averages
// come from this trainer, the rest from the model passed in.
std::vector<std::vector<float>*> Trainer::state_blocks(FloatNetwork& model) {
    std::vector<std::vector<float>*> blocks = {&model.ftWeights, &model.ftBiases, &masterW1,
                                               &model.b1,        &masterW2,       &model.b2,
                                               &masterW3,        &model.b3};
    for (Moments* m : {&ftRows, &ftBiases, &w1, &b1, &w2, &b2, &w3, &b3}) {
        blocks.push_back(&m->m);
        blocks.push_back(&m->v);
    }
    return blocks;
}

bool Trainer::save_checkpoint(const std::string& path, int epoch, std::string& error) {
    const std::string temporary = path + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    const uint32_t header[2] = {CheckpointMagic, uint32_t(epoch)};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(&steps), sizeof steps);
    for (const std::vector<float>* block : state_blocks(net))
        out.write(reinterpret_cast<const char*>(block->data()),
                  std::streamsize(block->size() * sizeof(float)));
    // Closing first writes out what is still buffered, so the test below also sees errors that
    // appear only then.
    out.close();
    // Written aside and renamed, so a run cut short never leaves a half checkpoint behind.
    if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write the checkpoint " + path;
        return false;
    }
    return true;
}

bool Trainer::load_checkpoint(const std::string& path, int& epoch, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    uint32_t header[2] = {};
    uint64_t savedSteps = 0;
    in.read(reinterpret_cast<char*>(header), sizeof header);
    in.read(reinterpret_cast<char*>(&savedSteps), sizeof savedSteps);
    if (!in || header[0] != CheckpointMagic) {
        error = "not a checkpoint: " + path;
        return false;
    }
    // Read aside first: a bad file leaves the training state as it was.
    FloatNetwork loaded;
    // Built only to have blocks of the right sizes to read into.
    Trainer restored(loaded, TrainOptions{});
    for (std::vector<float>* block : restored.state_blocks(loaded))
        in.read(reinterpret_cast<char*>(block->data()),
                std::streamsize(block->size() * sizeof(float)));
    // The file has no block sizes of its own, so its length is the check: every block must be
    // filled and nothing may follow.
    if (!in || in.peek() != std::ifstream::traits_type::eof()) {
        error = "truncated or oversized checkpoint: " + path;
        return false;
    }
    const std::vector<std::vector<float>*> from = restored.state_blocks(loaded);
    const std::vector<std::vector<float>*> to = state_blocks(net);
    for (size_t i = 0; i < from.size(); ++i) to[i]->swap(*from[i]);
    // The checkpoint holds the master copies only, so the network's dense weights have to be set
    // from them again.
    net.set_dense_weights(masterW1, masterW2, masterW3);
    // The step count keeps Adam's correction and the alternation of mirroring going from where
    // they stopped.
    steps = savedSteps;
    epoch = int(header[1]);
    return true;
}

// Finds the K for which the sigmoid of the scores fits the game results with the smallest mean
// squared error.
float fit_k(const SampleSet& set) {
    auto error = [&](float k) {
        double total = 0;
        // Looks at roughly one to two million positions of a large set: 3.5 million give a stride
        // of 3 and 1166667 positions.
        const size_t stride = std::max<size_t>(set.size() / 1000000, 1);
        size_t n = 0;
        for (size_t i = 0; i < set.size(); i += stride, ++n) {
            const Sample& s = set.samples[i];
            const double d = sigmoid(float(s.score) / k) - (float(s.result) + 1.0f) / 2.0f;
            total += d * d;
        }
        return total / double(std::max<size_t>(n, 1));
    };
    // The error is unimodal in K: golden-section search.
    double lo = 50, hi = 2000;
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    // The first points are about 795 and 1255; if 795 fits better, the search goes on in 50..1255.
    // Each round keeps 0.618 of the range, so after 60 it is far narrower than a float can show,
    // and the result stays within 50..2000.
    for (int i = 0; i < 60; ++i) {
        const double a = hi - ratio * (hi - lo), b = lo + ratio * (hi - lo);
        if (error(float(a)) < error(float(b)))
            hi = b;
        else
            lo = a;
    }
    return float((lo + hi) / 2);
}

} // namespace Halvane::Training
