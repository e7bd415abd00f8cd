/*
 * Runs and differentiates a small network that sees a position from two sides. For each position,
 * forward fills the Activations, loss_terms gives the slope of the loss in the prediction, and
 * backward turns the output's gradient into parameter gradients. Dense gradients add up over calls
 * until clear, and add merges two sets of them. The accumulator gradient is handed back for the
 * caller to apply to the first-layer rows.
 */
#include "tools/train/float_network.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace Halvane::Training {

namespace {

void uniform(std::vector<float>& v, float limit, std::mt19937_64& rng) {
    std::uniform_real_distribution<float> dist(-limit, limit);
    for (float& x : v) x = dist(rng);
}

// Nearest point of the grid of signed bytes times 1 / scale.
void snap(const std::vector<float>& from, std::vector<float>& to, float scale) {
    // With scale 64, 0.3 becomes 19.2, then 19, and is stored as 0.296875; 2.5 would be 160 and is
    // held at 127 / 64. The target must be at least as long as the source.
    for (size_t i = 0; i < from.size(); ++i)
        to[i] = std::clamp(std::round(from[i] * scale), -128.0f, 127.0f) / scale;
}

float clipped(float x) { return std::clamp(x, 0.0f, 1.0f); }
// The slope of clipped is 1 strictly inside the range and taken as 0 at both ends, so a saturated
// unit passes no gradient back.
bool passes(float x) { return x > 0.0f && x < 1.0f; }

// Partial sums in independent lanes, so the compiler may vectorise the sum.
template <size_t N>
float dot(const float* a, const float* b) {
    // Float addition is not associative, so a single running sum would bind the compiler to one
    // order. A length that is not a multiple of 16 would make the inner loop read past the end.
    constexpr size_t Lanes = 16;
    static_assert(N % Lanes == 0, "whole lanes only");
    float part[Lanes] = {};
    for (size_t i = 0; i < N; i += Lanes)
        for (size_t l = 0; l < Lanes; ++l) part[l] += a[i + l] * b[i + l];
    float sum = 0;
    for (float p : part) sum += p;
    return sum;
}

void add_into(std::vector<float>& to, const std::vector<float>& from) {
    for (size_t i = 0; i < to.size(); ++i) to[i] += from[i];
}

} // namespace

void FloatNetwork::init_random(uint64_t seed) {
    std::mt19937_64 rng(seed);
    uniform(ftWeights, 0.01f, rng);
    // The factor rows start at zero, so at first they add nothing to the king rows. Their
    // discarded draws still advance the generator: skipping them would change the dense weights a
    // given seed produces.
    std::fill(ftWeights.begin() + size_t(InputDimensions) * HalfDimensions, ftWeights.end(), 0.0f);
    // From 0.5, even 30 active rows of at most 0.01 each shift a unit by no more than 0.3, so it
    // starts inside the range where gradients pass.
    std::fill(ftBiases.begin(), ftBiases.end(), 0.5f);
    uniform(w1, 1.0f / std::sqrt(float(TransformedDimensions)), rng);
    uniform(b1, 0.1f, rng);
    uniform(w2, 1.0f / std::sqrt(float(Hidden1Dimensions)), rng);
    uniform(b2, 0.1f, rng);
    uniform(w3, 1.0f / std::sqrt(float(Hidden2Dimensions)), rng);
    b3[0] = 0.0f;
}

void FloatNetwork::set_dense_weights(const std::vector<float>& from1,
                                     const std::vector<float>& from2,
                                     const std::vector<float>& from3) {
    // The sources should be unrounded copies: the hidden grid has steps of 1/64, and updates below
    // half a step would be lost if rounded weights were fed back in. Biases are not touched here.
    snap(from1, w1, HiddenWeightScale);
    snap(from2, w2, HiddenWeightScale);
    snap(from3, w3, OutputWeightScale);
}

float forward(const FloatNetwork& net, const uint16_t* const features[2], int count,
              Activations& a) {
    for (int p = 0; p < 2; ++p) {
        float* acc = a.acc[p];
        std::memcpy(acc, net.ftBiases.data(), sizeof(float) * HalfDimensions);
        for (int i = 0; i < count; ++i) {
            // The king's row and its shared factor row are summed. If a king has 641 features,
            // feature 700 uses factor row 41024 + 59.
            const float* row = net.row(features[p][i]);
            const float* factor = net.row(factor_row(features[p][i]));
            for (IndexType j = 0; j < HalfDimensions; ++j) acc[j] += row[j] + factor[j];
        }
    }

    float x[TransformedDimensions];
    // The halves are joined with features[0] first, so the dense weights can tell the side to move
    // from the other side.
    for (int p = 0; p < 2; ++p)
        for (IndexType j = 0; j < HalfDimensions; ++j)
            x[p * HalfDimensions + j] = clipped(a.acc[p][j]);

    for (IndexType o = 0; o < Hidden1Dimensions; ++o) {
        const float* w = net.w1.data() + o * TransformedDimensions;
        const float s = net.b1[o] + dot<TransformedDimensions>(w, x);
        a.z1[o] = s;
        a.h1[o] = clipped(s);
    }
    for (IndexType o = 0; o < Hidden2Dimensions; ++o) {
        const float* w = net.w2.data() + o * Hidden1Dimensions;
        const float s = net.b2[o] + dot<Hidden1Dimensions>(w, a.h1);
        a.z2[o] = s;
        a.h2[o] = clipped(s);
    }
    const float y = net.b3[0] + dot<Hidden2Dimensions>(net.w3.data(), a.h2);
    a.output = y;
    return y;
}

// Works from the output back to the accumulators by the chain rule, and needs the Activations that
// forward filled with the same weights. It adds to g but overwrites accGrad.
void backward(const FloatNetwork& net, const Activations& a, float outputGrad, DenseGradients& g,
              float accGrad[2][HalfDimensions]) {
    float dz2[Hidden2Dimensions];
    g.b3[0] += outputGrad;
    for (IndexType i = 0; i < Hidden2Dimensions; ++i) {
        g.w3[i] += outputGrad * a.h2[i];
        dz2[i] = passes(a.z2[i]) ? outputGrad * net.w3[i] : 0.0f;
    }

    float dh1[Hidden1Dimensions] = {};
    for (IndexType o = 0; o < Hidden2Dimensions; ++o) {
        // A zero gradient would add nothing to the sums below, so the whole row is skipped.
        if (dz2[o] == 0.0f) continue;
        const float* w = net.w2.data() + o * Hidden1Dimensions;
        float* gw = g.w2.data() + o * Hidden1Dimensions;
        g.b2[o] += dz2[o];
        for (IndexType i = 0; i < Hidden1Dimensions; ++i) {
            gw[i] += dz2[o] * a.h1[i];
            dh1[i] += dz2[o] * w[i];
        }
    }

    // The first layer's inputs are not kept in Activations, so they are rebuilt with the clipping
    // and order that forward uses.
    float x[TransformedDimensions], dx[TransformedDimensions] = {};
    for (int p = 0; p < 2; ++p)
        for (IndexType j = 0; j < HalfDimensions; ++j)
            x[p * HalfDimensions + j] = clipped(a.acc[p][j]);

    for (IndexType o = 0; o < Hidden1Dimensions; ++o) {
        const float dz1 = passes(a.z1[o]) ? dh1[o] : 0.0f;
        if (dz1 == 0.0f) continue;
        const float* w = net.w1.data() + o * TransformedDimensions;
        float* gw = g.w1.data() + o * TransformedDimensions;
        g.b1[o] += dz1;
        for (IndexType i = 0; i < TransformedDimensions; ++i) {
            gw[i] += dz1 * x[i];
            dx[i] += dz1 * w[i];
        }
    }

    for (int p = 0; p < 2; ++p)
        for (IndexType j = 0; j < HalfDimensions; ++j) {
            const float d = passes(a.acc[p][j]) ? dx[p * HalfDimensions + j] : 0.0f;
            accGrad[p][j] = d;
            // Both sides start from the same biases, so both gradients add into one entry.
            g.ftBiases[j] += d;
        }
}

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

LossTerms loss_terms(float prediction, float target, float k) {
    const float p = sigmoid(prediction / k);
    const float diff = p - target;
    // For prediction 0 and target 1, p is 0.5, the loss 0.25 and the slope -0.25 / k. The slope is
    // in the prediction, so a caller that scales the output must multiply by that gain before
    // backward. k must not be zero.
    return {diff * diff, 2.0f * diff * p * (1.0f - p) / k};
}

void DenseGradients::clear() {
    // A vector added to DenseParameters must also be listed here and in add, or its gradients
    // would carry over between steps or be lost in merging.
    for (std::vector<float>* v : {&ftBiases, &w1, &b1, &w2, &b2, &w3, &b3})
        std::fill(v->begin(), v->end(), 0.0f);
}

void DenseGradients::add(const DenseGradients& o) {
    add_into(ftBiases, o.ftBiases);
    add_into(w1, o.w1);
    add_into(b1, o.b1);
    add_into(w2, o.w2);
    add_into(b2, o.b2);
    add_into(w3, o.w3);
    add_into(b3, o.b3);
}

} // namespace Halvane::Training
