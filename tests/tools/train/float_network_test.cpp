#include "tools/train/float_network.h"

#include <cmath>
#include <functional>
#include <random>

#include <gtest/gtest.h>

namespace Halvane::Training {
namespace {

// A few active features per side, as in a bare endgame; the activations stay away from the
// clipping kinks so that the output is smooth in every parameter probed.
struct TinyCase {
    FloatNetwork net;
    uint16_t ours[3] = {5 * 641 + 12, 5 * 641 + 300, 5 * 641 + 640};
    uint16_t theirs[3] = {60 * 641 + 1, 60 * 641 + 77, 60 * 641 + 500};
    const uint16_t* features[2] = {ours, theirs};

    TinyCase() {
        net.init_random(3);
        std::mt19937_64 rng(5);
        std::uniform_real_distribution<float> d(-0.05f, 0.05f);
        for (float& x : net.ftWeights) x = d(rng);
        for (float& x : net.w3) x = d(rng) * 10;
    }

    float output() {
        Activations a;
        return forward(net, features, 3, a);
    }
};

TEST(FloatNetwork, BackwardMatchesFiniteDifferences) {
    TinyCase c;
    Activations a;
    forward(c.net, c.features, 3, a);
    DenseGradients grads;
    float accGrad[2][HalfDimensions];
    backward(c.net, a, 1.0f, grads, accGrad);

    // A first-layer row's gradient is the accumulator's: it is the same for the factor row.
    auto rowGrad = [&](int perspective) {
        return [&, perspective](size_t j) { return accGrad[perspective][j]; };
    };
    struct Probe {
        const char* name;
        std::vector<float>* params;
        size_t offset;
        std::function<float(size_t)> analytic;
    } probes[] = {
        {"ft bias", &c.net.ftBiases, 0, [&](size_t j) { return grads.ftBiases[j]; }},
        {"our row", &c.net.ftWeights, size_t(c.ours[1]) * HalfDimensions, rowGrad(0)},
        {"their row", &c.net.ftWeights, size_t(c.theirs[2]) * HalfDimensions, rowGrad(1)},
        {"factor row", &c.net.ftWeights, size_t(factor_row(c.ours[0])) * HalfDimensions,
         rowGrad(0)},
        {"w1", &c.net.w1, 0, [&](size_t j) { return grads.w1[j]; }},
        {"b1", &c.net.b1, 0, [&](size_t j) { return grads.b1[j]; }},
        {"w2", &c.net.w2, 0, [&](size_t j) { return grads.w2[j]; }},
        {"b2", &c.net.b2, 0, [&](size_t j) { return grads.b2[j]; }},
        {"w3", &c.net.w3, 0, [&](size_t j) { return grads.w3[j]; }},
        {"b3", &c.net.b3, 0, [&](size_t j) { return grads.b3[j]; }},
    };

    // The network is piecewise linear: where the two one-sided slopes differ, a clipping kink
    // lies within the step and the probe says nothing.
    const float step = 1e-3f, mid = c.output();
    for (Probe& p : probes) {
        // A first-layer probe covers one row; a dense one the whole block.
        const size_t span = p.params == &c.net.ftWeights ? HalfDimensions : p.params->size();
        const size_t stride = std::max<size_t>(span / 61, 1);
        int compared = 0;
        for (size_t j = 0; j < span; j += stride) {
            float& x = (*p.params)[p.offset + j];
            const float saved = x;
            x = saved + step;
            const float up = (c.output() - mid) / step;
            x = saved - step;
            const float down = (mid - c.output()) / step;
            x = saved;
            if (std::abs(up - down) > 1e-3f + 1e-2f * std::abs(up)) continue;
            EXPECT_NEAR(p.analytic(j), (up + down) / 2, 2e-3f + 2e-2f * std::abs(up))
                << p.name << " " << j;
            compared += p.analytic(j) != 0.0f;
        }
        EXPECT_GT(compared, 0) << p.name << ": every gradient is zero, nothing was checked";
    }
}

TEST(FloatNetwork, LossSlopeMatchesFiniteDifferences) {
    for (float prediction : {-900.0f, -50.0f, 0.0f, 120.0f, 2000.0f})
        for (float target : {0.0f, 0.3f, 1.0f}) {
            const float k = 250.0f, step = 0.5f;
            const float numeric = (loss_terms(prediction + step, target, k).loss -
                                   loss_terms(prediction - step, target, k).loss) /
                                  (2 * step);
            EXPECT_NEAR(loss_terms(prediction, target, k).slope, numeric, 1e-6f)
                << prediction << " " << target;
        }
}

} // namespace
} // namespace Halvane::Training
