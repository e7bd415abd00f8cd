#include "tools/train/network_export.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <limits>

#include "board/position.h"
#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/half_kp.h"
#include "eval/nnue/network_file.h"

namespace Halvane::Training {

namespace {

class ByteWriter {
public:
    explicit ByteWriter(std::string& out) : out(out) {}

    template <typename IntType>
    void put(IntType value) {
        Eval::NNUE::write_little_endian(out, value);
    }

    // Rounded to nearest and clipped to the integer type.
    template <typename IntType>
    void put_scaled(float value, float scale, double shift = 0) {
        const double v = std::round(double(value) * scale + shift);
        put(IntType(std::clamp<double>(v, std::numeric_limits<IntType>::min(),
                                       std::numeric_limits<IntType>::max())));
    }

    template <typename IntType>
    void put_scaled(const std::vector<float>& values, float scale, double shift = 0) {
        for (float v : values) put_scaled<IntType>(v, scale, shift);
    }

private:
    std::string& out;
};

// The engine shifts the hidden sums right, rounding down; half a step more in each bias turns
// that into rounding to nearest, so the export carries no bias against the float model.
constexpr double HalfShift = 1 << (Eval::NNUE::WeightScaleBits - 1);

} // namespace

std::string network_file_bytes(const FloatNetwork& net, const std::string& description) {
    using namespace Eval::NNUE;
    std::string bytes;
    bytes.reserve(FileSizeWithoutArchitecture + description.size());
    ByteWriter out(bytes);

    out.put<uint32_t>(Version);
    out.put<uint32_t>(NetworkHash);
    out.put<uint32_t>(uint32_t(description.size()));
    bytes += description;

    out.put<uint32_t>(FeatureTransformerHash);
    out.put_scaled<int16_t>(net.ftBiases, ActivationScale);
    for (int feature = 0; feature < int(InputDimensions); ++feature) {
        const float* row = net.row(feature);
        const float* factor = net.row(factor_row(feature));
        for (IndexType j = 0; j < HalfDimensions; ++j)
            out.put_scaled<int16_t>(row[j] + factor[j], ActivationScale);
    }

    out.put<uint32_t>(DenseNetworkHash);
    out.put_scaled<int32_t>(net.b1, ActivationScale * HiddenWeightScale, HalfShift);
    out.put_scaled<int8_t>(net.w1, HiddenWeightScale);
    out.put_scaled<int32_t>(net.b2, ActivationScale * HiddenWeightScale, HalfShift);
    out.put_scaled<int8_t>(net.w2, HiddenWeightScale);
    out.put_scaled<int32_t>(net.b3, OutputValueScale);
    out.put_scaled<int8_t>(net.w3, OutputWeightScale);
    return bytes;
}

bool write_network_file(const std::string& path, const FloatNetwork& net,
                        const std::string& description, std::string& error) {
    const std::string bytes = network_file_bytes(net, description);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    if (!file.flush()) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

float float_network_value(const FloatNetwork& net, const Position& pos) {
    Eval::NNUE::IndexList lists[2];
    Eval::NNUE::append_active_indices(pos, pos.side_to_move(), &lists[0]);
    Eval::NNUE::append_active_indices(pos, ~pos.side_to_move(), &lists[1]);
    uint16_t indices[2][Eval::NNUE::IndexList::Capacity];
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < lists[p].size; ++i) indices[p][i] = uint16_t(lists[p].values[i]);

    const uint16_t* const features[2] = {indices[0], indices[1]};
    Activations a;
    return forward(net, features, lists[0].size, a) * OutputUnits;
}

ExportCheck check_export(const FloatNetwork& net, const std::string& path,
                         const std::vector<std::string>& fens) {
    ExportCheck check;
    std::ifstream stream(path, std::ios::binary);
    if (!stream || !Eval::NNUE::load_eval(path, stream)) {
        check.error = "the engine could not load " + path;
        return check;
    }

    double total = 0, magnitude = 0;
    for (const std::string& fen : fens) {
        StateInfo st;
        Position pos;
        std::string error;
        if (!pos.set(fen, false, &st, nullptr, error)) continue;
        const double expected = float_network_value(net, pos);
        const double diff = std::abs(double(Eval::NNUE::evaluate(pos)) - expected);
        magnitude += std::abs(expected);
        check.largestDifference = std::max(check.largestDifference, diff);
        total += diff;
        ++check.positions;
    }
    if (check.positions) {
        check.meanDifference = total / double(check.positions);
        check.meanMagnitude = magnitude / double(check.positions);
    }
    return check;
}

} // namespace Halvane::Training
