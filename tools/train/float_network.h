#ifndef HALVANE_TOOLS_TRAIN_FLOAT_NETWORK_H
#define HALVANE_TOOLS_TRAIN_FLOAT_NETWORK_H

// The network in floating point, with the engine's layer shapes and clipped activations. An
// activation of 1.0 stands for the engine's 127, and an output of 1.0 for OutputUnits internal
// units. Besides the 41024 HalfKP rows the first layer has one king-independent row per piece
// and square, which the export adds into every king's row.

#include <cstdint>
#include <vector>

#include "eval/nnue/nnue_architecture.h"

namespace Halvane::Training {

using Eval::NNUE::FeaturesPerKing;
using Eval::NNUE::HalfDimensions;
using Eval::NNUE::Hidden1Dimensions;
using Eval::NNUE::Hidden2Dimensions;
using Eval::NNUE::IndexType;
using Eval::NNUE::InputDimensions;
using Eval::NNUE::TransformedDimensions;

constexpr int FactorRows = FeaturesPerKing;
constexpr int TransformerRows = InputDimensions + FactorRows;
constexpr float OutputUnits = 600.0f;

// What one step of each quantised parameter is worth in the float model.
constexpr float ActivationScale = 127.0f;
constexpr float HiddenWeightScale = 64.0f;
constexpr float OutputValueScale = OutputUnits * 16.0f; // the engine divides the output by 16
constexpr float OutputWeightScale = OutputValueScale / ActivationScale;

// The largest float weights whose quantised form fits a signed byte.
constexpr float HiddenWeightLimit = 127.0f / HiddenWeightScale;
constexpr float OutputWeightLimit = 127.0f / OutputWeightScale;

// The factor row that shares a HalfKP row's piece and square.
constexpr int factor_row(int feature) { return InputDimensions + feature % FeaturesPerKing; }

// The first-layer biases and the dense layers: the parameters, or their gradients.
struct DenseParameters {
    std::vector<float> ftBiases = std::vector<float>(HalfDimensions);
    std::vector<float> w1 = std::vector<float>(Hidden1Dimensions * TransformedDimensions);
    std::vector<float> b1 = std::vector<float>(Hidden1Dimensions);
    std::vector<float> w2 = std::vector<float>(Hidden2Dimensions * Hidden1Dimensions);
    std::vector<float> b2 = std::vector<float>(Hidden2Dimensions);
    std::vector<float> w3 = std::vector<float>(Hidden2Dimensions);
    std::vector<float> b3 = std::vector<float>(1);
};

struct FloatNetwork : DenseParameters {
    std::vector<float> ftWeights = std::vector<float>(size_t(TransformerRows) * HalfDimensions);

    // Small first-layer weights, accumulators starting mid-range, fan-in scaled dense layers.
    void init_random(uint64_t seed);
    // Sets the dense weights to the nearest values the export represents exactly, so that the
    // model trained is the model exported (the optimiser keeps its own unrounded copies).
    void set_dense_weights(const std::vector<float>& w1, const std::vector<float>& w2,
                           const std::vector<float>& w3);

    const float* row(int r) const { return ftWeights.data() + size_t(r) * HalfDimensions; }
};

// Everything the backward pass needs from the forward pass of one position.
struct Activations {
    float acc[2][HalfDimensions];
    float z1[Hidden1Dimensions], h1[Hidden1Dimensions];
    float z2[Hidden2Dimensions], h2[Hidden2Dimensions];
    float output;
};

// features[0]: the side to move's active HalfKP indices, features[1]: the other side's.
float forward(const FloatNetwork& net, const uint16_t* const features[2], int count,
              Activations& a);

// Gradients of the dense layers and the first-layer biases; the first-layer rows go to a sink
// with add_row(row, gradient of 256).
struct DenseGradients : DenseParameters {
    void clear();
    void add(const DenseGradients& other);
};

// Back-propagates dLoss/dOutput. Returns the accumulator gradient in accGrad (ours, then
// theirs) so that the caller adds it to each active row and its factor row.
void backward(const FloatNetwork& net, const Activations& a, float outputGrad,
              DenseGradients& grads, float accGrad[2][HalfDimensions]);

// Squared error between sigmoid(prediction / k) and the target, with its slope in the
// prediction; prediction = gain * output + offset, in internal units.
struct LossTerms {
    float loss, slope;
};
LossTerms loss_terms(float prediction, float target, float k);

float sigmoid(float x);

} // namespace Halvane::Training

#endif // HALVANE_TOOLS_TRAIN_FLOAT_NETWORK_H
