/*
 * Turns a float network into the engine's integer file, reads such a file back, and measures how
 * far the engine's evaluation strays from the float model. Writing and reading go through the same
 * blocks in the same order with the same scales, so a change to one side needs the same change on
 * the other. The first-layer factor rows exist only in the float model: they are added into the
 * king-specific rows on writing and come back as zeros. The check loads the written file into the
 * engine and evaluates each usable position both ways.
 */
#include "tools/train/network_export.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <istream>
#include <limits>

#include "board/position.h"
#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/half_kp.h"
#include "eval/nnue/network_file.h"

namespace Halvane::Training {

namespace {

// Appends to a string the caller owns and keeps no position of its own, so the caller may also
// append to the string directly between two calls, as is done for the description.
class ByteWriter {
public:
    explicit ByteWriter(std::string& out) : out(out) {}

    // The caller names the type, since it decides how many bytes go into the file.
    template <typename IntType>
    void put(IntType value) {
        Eval::NNUE::write_little_endian(out, value);
    }

    // Rounded to nearest and clipped to the integer type.
    template <typename IntType>
    void put_scaled(float value, float scale, double shift = 0) {
        // With scale 64 and int8_t, 1.3 becomes 83.2 and is stored as 83, while 3.0 becomes 192
        // and is clipped to 127. The work is done in double because a float cannot hold the
        // largest int32_t exactly.
        const double v = std::round(double(value) * scale + shift);
        put(IntType(std::clamp<double>(v, std::numeric_limits<IntType>::min(),
                                       std::numeric_limits<IntType>::max())));
    }

    // Writes no element count: the reader knows the sizes from the network's shape.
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

// The inverse of put_scaled: what a stored integer stands for in the float model.
template <typename IntType>
void get_scaled(std::istream& in, float* to, size_t count, float scale, double shift = 0) {
    // Undoes the scale and shift but not the rounding: 83 at scale 64 comes back as 1.297, not
    // 1.3. Failed reads are not reported here; the caller tests the stream after the last block.
    std::vector<IntType> raw(count);
    Eval::NNUE::read_little_endian(in, raw.data(), count);
    for (size_t i = 0; i < count; ++i) to[i] = float((double(raw[i]) - shift) / double(scale));
}

template <typename IntType>
void get_scaled(std::istream& in, std::vector<float>& to, float scale, double shift = 0) {
    get_scaled<IntType>(in, to.data(), to.size(), scale, shift);
}

// The stream is tested after the read, so a file that ends inside the header fails whatever value
// came back.
bool block_header(std::istream& in, uint32_t expected) {
    return Eval::NNUE::read_little_endian<uint32_t>(in) == expected && in;
}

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
    // The engine has no factor rows, so each row is written as the sum it stands for. Adding
    // before rounding means one rounding error per weight instead of two.
    for (int feature = 0; feature < int(InputDimensions); ++feature) {
        const float* row = net.row(feature);
        const float* factor = net.row(factor_row(feature));
        for (IndexType j = 0; j < HalfDimensions; ++j)
            out.put_scaled<int16_t>(row[j] + factor[j], ActivationScale);
    }

    out.put<uint32_t>(DenseNetworkHash);
    // A hidden bias is added to products of an activation and a weight, so its scale is the
    // product of their two scales.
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
    // A failed open or write leaves the stream in a failed state that flush does not clear, so
    // this one test covers all three steps.
    if (!file.flush()) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool read_network_file(const std::string& path, FloatNetwork& net, std::string& description,
                       std::string& error) {
    using namespace Eval::NNUE;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    uint32_t hash = 0;
    std::string text;
    FloatNetwork read;
    if (!read_header(in, &hash, &text) || hash != NetworkHash) {
        error = path + " is not a network of this shape (its header does not match)";
        return false;
    }
    // Each block is read only after its header matched, and whole stays false from the first
    // mismatch on.
    bool whole = block_header(in, FeatureTransformerHash);
    if (whole) {
        get_scaled<int16_t>(in, read.ftBiases, ActivationScale);
        // The file holds each HalfKP row with its factor row added in: the factor rows start
        // at zero.
        get_scaled<int16_t>(in, read.ftWeights.data(), size_t(InputDimensions) * HalfDimensions,
                            ActivationScale);
        std::fill(read.ftWeights.begin() + size_t(InputDimensions) * HalfDimensions,
                  read.ftWeights.end(), 0.0f);
        whole = block_header(in, DenseNetworkHash);
    }
    if (whole) {
        get_scaled<int32_t>(in, read.b1, ActivationScale * HiddenWeightScale, HalfShift);
        get_scaled<int8_t>(in, read.w1, HiddenWeightScale);
        get_scaled<int32_t>(in, read.b2, ActivationScale * HiddenWeightScale, HalfShift);
        get_scaled<int8_t>(in, read.w2, HiddenWeightScale);
        get_scaled<int32_t>(in, read.b3, OutputValueScale);
        get_scaled<int8_t>(in, read.w3, OutputWeightScale);
        // The stream has to be tested first, because peek also answers end of file on a failed
        // stream and a short file would pass. Bytes left over after the last block are refused as
        // well.
        whole = in && in.peek() == std::istream::traits_type::eof();
    }
    if (!whole) {
        error = path + " is not a whole network file (a block header or its size is wrong)";
        return false;
    }
    // The caller's objects change only here, after every test has passed.
    net = std::move(read);
    description = std::move(text);
    return true;
}

float float_network_value(const FloatNetwork& net, const Position& pos) {
    Eval::NNUE::IndexList lists[2];
    Eval::NNUE::append_active_indices(pos, pos.side_to_move(), &lists[0]);
    Eval::NNUE::append_active_indices(pos, ~pos.side_to_move(), &lists[1]);
    uint16_t indices[2][Eval::NNUE::IndexList::Capacity];
    // The indices fit in 16 bits, as the first layer has 41024 inputs. List 0 is the side to move
    // and list 1 the opponent.
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < lists[p].size; ++i) indices[p][i] = uint16_t(lists[p].values[i]);

    const uint16_t* const features[2] = {indices[0], indices[1]};
    Activations a;
    // One count serves both lists: in HalfKP each piece other than a king gives one feature to
    // either side.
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
        // Declared before pos, which is given its address, so it is destroyed after it.
        StateInfo st;
        Position pos;
        std::string error;
        // A position that cannot be set up is left out of the count and the means.
        if (!pos.set(fen, false, &st, nullptr, error)) continue;
        const double expected = float_network_value(net, pos);
        const double diff = std::abs(double(Eval::NNUE::evaluate(pos)) - expected);
        magnitude += std::abs(expected);
        check.largestDifference = std::max(check.largestDifference, diff);
        total += diff;
        ++check.positions;
    }
    // With no position counted, the means stay at zero instead of dividing by zero.
    if (check.positions) {
        check.meanDifference = total / double(check.positions);
        check.meanMagnitude = magnitude / double(check.positions);
    }
    return check;
}

} // namespace Halvane::Training
