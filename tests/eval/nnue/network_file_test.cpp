/*
 * Builds network files in memory with the generator, feeds them to the loader and compares what it
 * holds with the bytes at fixed offsets in the file. Loading replaces the globals
 * feature_transformer, network and fileName, so a test that reads parameters first loads a network
 * of its own. Further checks cover the reordered weight copies the kernels use, the limit on
 * 16-bit sums, and files that must be refused without disturbing the network in use. Streams that
 * cannot seek go through the same loader as ordinary ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <streambuf>
#include <vector>

#include "eval/nnue/network_file.h"
#include "eval/nnue/network_generator.h"

namespace Halvane::Eval::NNUE {
namespace {

using Generator::Flaw;
using Generator::NetworkRecipe;

// The casts to uint8_t matter where char is signed: a low byte of 0xFF would otherwise widen to -1
// and overwrite the high byte in the OR. Bytes FE FF give 0xFFFE, which is -2.
int16_t le16(const std::string& bytes, size_t offset) {
    return int16_t(uint8_t(bytes[offset]) | uint8_t(bytes[offset + 1]) << 8);
}

// Goes from the highest byte down, so each shift makes room for the next lower one. The sum is
// kept unsigned because shifting into the sign bit of a signed int is not portable; only the
// finished value is converted.
int32_t le32(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes[offset + i]);
    return int32_t(v);
}

bool load_bytes(const std::string& name, const std::string& bytes) {
    std::istringstream stream(bytes);
    return load_eval(name, stream);
}

// A stream that cannot seek, like a pipe: the loader must not rely on knowing the size.
class UnseekableBuffer : public std::streambuf {
public:
    // Only the read area is set, and it points straight into the caller's string, so that string
    // must outlive the buffer. The const_cast is needed because setg takes char*. Seeking fails
    // since the base class versions of seekoff and seekpos, not overridden here, report failure.
    explicit UnseekableBuffer(const std::string& bytes) {
        char* begin = const_cast<char*>(bytes.data());
        setg(begin, begin, begin + bytes.size());
    }
};

TEST(NetworkFile, GeneratorIsDeterministicAndSeedDependent) {
    NetworkRecipe a, b;
    b.seed = 2;
    const std::string first = Generator::network_bytes(a);
    EXPECT_EQ(first, Generator::network_bytes(a));
    EXPECT_NE(first, Generator::network_bytes(b));
    EXPECT_EQ(first.size(), FileSizeWithoutArchitecture + a.architecture.size());
}

// With n bytes of architecture text, the transformer's biases start at 16 + n: twelve header
// bytes, the text, then a four-byte hash. Its 256 biases take 512 bytes and its 41024 * 256
// weights 21004288, so the last weight sits at 21004814 + n. Another four-byte hash follows before
// the dense layers.
TEST(NetworkFile, ValidFileIsReadBlockByBlockInFileOrder) {
    NetworkRecipe recipe;
    recipe.seed = 7;
    const std::string bytes = Generator::network_bytes(recipe);
    ASSERT_TRUE(load_bytes("seven.nnue", bytes));
    ASSERT_TRUE(feature_transformer && network);
    EXPECT_EQ(fileName, "seven.nnue");

    const size_t n = recipe.architecture.size();
    const size_t transformer = 16 + n;
    EXPECT_EQ(feature_transformer->bias(0), le16(bytes, transformer));
    EXPECT_EQ(feature_transformer->bias(255), le16(bytes, transformer + 510));
    EXPECT_EQ(feature_transformer->weight(0, 0), le16(bytes, transformer + 512));
    EXPECT_EQ(feature_transformer->weight(41023, 255), le16(bytes, 21004814 + n));

    const size_t dense = 21004820 + n;
    // The network object is the output layer and owns the chain of layers before it. Two steps
    // back lead from one dense layer to the previous one, so four steps reach the first.
    const auto& hidden1 = network->previousLayer.previousLayer.previousLayer.previousLayer;
    const auto& hidden2 = network->previousLayer.previousLayer;
    EXPECT_EQ(hidden1.biases[0], le32(bytes, dense));
    EXPECT_EQ(hidden1.weights[0], int8_t(bytes[dense + 128]));
    EXPECT_EQ(hidden1.weights[32 * 512 - 1], int8_t(bytes[dense + 128 + 16383]));
    EXPECT_EQ(hidden2.biases[31], le32(bytes, 21021332 + n + 124));
    EXPECT_EQ(hidden2.weights[1 * 32 + 0], int8_t(bytes[21021460 + n + 32]));
    EXPECT_EQ(network->biases[0], le32(bytes, 21022484 + n));
    EXPECT_EQ(network->weights[31], int8_t(bytes[21022519 + n]));
}

// The loader's copies of each dense layer, in the orders the kernels read, must each hold every
// weight of the file exactly once; index gives the place of the file's weight (o, i).
template <IndexType In, IndexType Out, typename Weight, typename Index>
void expect_copy_of_file_order(const Weight* copy, Index index, const std::string& bytes,
                               size_t weightsAt) {
    // Counts the hits on each place of the copy. Comparing values alone would miss an index that
    // sends two equal weights to one place; a count of one everywhere proves the index is a
    // permutation.
    std::vector<int> seen(static_cast<size_t>(In) * Out, 0);
    for (IndexType o = 0; o < Out; ++o)
        for (IndexType i = 0; i < In; ++i) {
            const size_t at = index(o, i);
            ASSERT_LT(at, seen.size());
            ++seen[at];
            ASSERT_EQ(copy[at], int8_t(bytes[weightsAt + size_t(o) * In + i]))
                << "output " << o << " input " << i;
        }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), long(seen.size()));
}

// Input i of the file is input inputAt(i) of the layer in every copy but the file's own.
template <typename Layer, typename InputAt>
void expect_copies_of_file_order(const Layer& layer, const std::string& bytes, size_t weightsAt,
                                 InputAt inputAt) {
    constexpr IndexType In = Layer::InputDimensions, Out = Layer::OutputDimensions;
    // Turns a three-argument order function into the (o, i) form expected above. The inner lambda
    // captures by copy because it outlives the parameter order of this call.
    auto by = [&](size_t (*order)(IndexType, IndexType, IndexType)) {
        return [=](IndexType o, IndexType i) { return order(o, inputAt(i), Out); };
    };
    expect_copy_of_file_order<In, Out>(
        layer.weights, [](IndexType o, IndexType i) { return size_t(o) * In + i; }, bytes,
        weightsAt);
    // Also row by row like the file's own copy, but with the inputs inside each row moved by
    // inputAt.
    expect_copy_of_file_order<In, Out>(
        layer.rows, [&](IndexType o, IndexType i) { return size_t(o) * In + inputAt(i); }, bytes,
        weightsAt);
    expect_copy_of_file_order<In, Out>(layer.groupedWeights, by(grouped_weight_index), bytes,
                                       weightsAt);
    expect_copy_of_file_order<In, Out>(layer.pairedWeights, by(paired_weight_index), bytes,
                                       weightsAt);
}

TEST(NetworkFile, KernelLayoutsAreThePermutedFileWeights) {
    // Full-range weights, so a copy that lost the sign or the top bit of a weight shows.
    NetworkRecipe recipe;
    recipe.seed = 8;
    recipe.style = Generator::Style::Extreme;
    const std::string bytes = Generator::network_bytes(recipe);
    ASSERT_TRUE(load_bytes("eight.nnue", bytes));
    const size_t n = recipe.architecture.size();
    const auto& hidden1 = network->previousLayer.previousLayer.previousLayer.previousLayer;
    const auto& hidden2 = network->previousLayer.previousLayer;
    // The first layer takes its inputs in the transformer's lane order, each half alike.
    const auto lane = [](IndexType i) {
        // The division keeps the half and the remainder picks the lane: with halves of 256, input
        // 300 becomes 256 + place_of_lane(44). The order belongs to the transformer just loaded,
        // so this must run after load_bytes.
        return i / HalfDimensions * HalfDimensions +
               feature_transformer->place_of_lane(i % HalfDimensions);
    };
    const auto same = [](IndexType i) { return i; };
    // Each offset points past the layer's biases: 128 bytes for the 32 of a hidden layer, four for
    // the single one of the output layer.
    expect_copies_of_file_order(hidden1, bytes, 21004948 + n, lane);
    expect_copies_of_file_order(hidden2, bytes, 21021460 + n, same);
    expect_copies_of_file_order(*network, bytes, 21022488 + n, same);
}

// The bound on 16-bit sums is exact at its edges: two groups whose pair can reach 127 * 129 fit
// together (32766), one more unit in either does not (32893); likewise for the negative side.
TEST(NetworkFile, SummableGroupsStopWhereSixteenBitsWouldOverflow) {
    struct Weight {
        IndexType output, input;
        int8_t value;
    };
    struct Case {
        const char* what;
        std::vector<Weight> weights;
        int expected;
    };
    // Inputs come in groups of four, and each group holds two pairs that are summed separately.
    // Four groups with a weight of 65 reach 4 * 65 * 127 = 33020, too much, while two reach 16510,
    // so the answer is 2. The negative cases use groups 127 and 0, which shows that groups far
    // apart count together too. Opposite signs, different pairs and different outputs do not add
    // up.
    const std::vector<Case> cases = {
        {"all zero", {}, 4},
        {"one full group", {{3, 0, 127}, {3, 1, 127}}, 4},
        {"two groups at the positive edge", {{3, 0, 127}, {3, 1, 2}, {3, 4, 127}, {3, 5, 2}}, 4},
        {"two groups past it", {{3, 0, 127}, {3, 1, 2}, {3, 4, 127}, {3, 5, 3}}, 1},
        {"two groups at the negative edge",
         {{9, 510, -128}, {9, 511, -1}, {9, 2, -128}, {9, 3, -1}},
         4},
        {"two groups past it", {{9, 510, -128}, {9, 511, -2}, {9, 2, -128}, {9, 3, -1}}, 1},
        {"four groups that fit in twos", {{5, 0, 65}, {5, 4, 65}, {5, 8, 65}, {5, 12, 65}}, 2},
        {"signs apart", {{0, 0, 127}, {0, 1, -128}, {0, 4, 127}, {0, 5, -128}}, 4},
        {"pairs apart", {{0, 0, 127}, {0, 1, 127}, {0, 6, 127}, {0, 7, 127}}, 4},
        {"outputs apart", {{0, 0, 127}, {0, 1, 127}, {1, 4, 127}, {1, 5, 127}}, 4},
    };
    using Hidden1 = Layers::AffineTransform<InputLayer, Hidden1Dimensions>;
    for (const Case& c : cases) {
        std::vector<int8_t> rows(size_t(Hidden1Dimensions) * TransformedDimensions, 0);
        for (const Weight& w : c.weights)
            rows[size_t(w.output) * TransformedDimensions + w.input] = w.value;
        EXPECT_EQ(Hidden1::summable_groups(rows.data()), c.expected) << c.what;
    }
}

TEST(NetworkFile, EmptyArchitectureTextIsAccepted) {
    NetworkRecipe recipe;
    recipe.architecture.clear();
    const std::string bytes = Generator::network_bytes(recipe);
    // Without text the file is 12 header bytes, two hashes of four bytes, 21004800 bytes of
    // transformer and 17700 of dense layers.
    EXPECT_EQ(bytes.size(), 21022520u);
    EXPECT_TRUE(load_bytes("empty-architecture.nnue", bytes));
}

TEST(NetworkFile, BrokenFilesFailAndKeepTheNetworkInUse) {
    NetworkRecipe good;
    good.seed = 11;
    ASSERT_TRUE(load_bytes("good.nnue", Generator::network_bytes(good)));
    // Unchanged addresses show that the objects were not replaced, and the sampled weight that
    // they were not written over in place. The broken files use another seed, so their parameters
    // differ from the good ones.
    const FeatureTransformer* transformerInUse = feature_transformer.get();
    const Network* networkInUse = network.get();
    const int16_t firstWeight = feature_transformer->weight(123, 45);

    for (Flaw flaw :
         {Flaw::WrongVersion, Flaw::WrongNetworkHash, Flaw::WrongTransformerHash,
          Flaw::WrongDenseHash, Flaw::Truncated, Flaw::ExtraByte, Flaw::OversizedArchitecture}) {
        NetworkRecipe broken;
        broken.seed = 12;
        broken.flaw = flaw;
        EXPECT_FALSE(load_bytes("broken.nnue", Generator::network_bytes(broken)))
            << Generator::flaw_name(flaw);
        // The name changes even when loading fails, so fileName alone does not tell which network
        // is in use.
        EXPECT_EQ(fileName, "broken.nnue");
        EXPECT_EQ(feature_transformer.get(), transformerInUse) << Generator::flaw_name(flaw);
        EXPECT_EQ(network.get(), networkInUse) << Generator::flaw_name(flaw);
        EXPECT_EQ(feature_transformer->weight(123, 45), firstWeight);
    }
}

TEST(NetworkFile, EmptyAndTinyStreamsFail) {
    EXPECT_FALSE(load_bytes("empty", ""));
    // The explicit length makes a stream of exactly four bytes, which ends inside the header.
    EXPECT_FALSE(load_bytes("short", std::string("\x16\x2f\xf3\x7a", 4)));
}

TEST(NetworkFile, OversizedArchitectureFailsOnUnseekableStreamsToo) {
    NetworkRecipe recipe;
    recipe.flaw = Flaw::OversizedArchitecture;
    const std::string bytes = Generator::network_bytes(recipe);
    UnseekableBuffer buffer(bytes);
    std::istream stream(&buffer);
    EXPECT_FALSE(load_eval("pipe", stream));

    // The header alone decides, before any parameter block exists.
    std::istringstream seekable(bytes);
    // Left unset on purpose of the check: after a failed read_header the hash is not looked at,
    // while the text must still be empty.
    uint32_t hash;
    std::string architecture;
    EXPECT_FALSE(read_header(seekable, &hash, &architecture));
    EXPECT_TRUE(architecture.empty());
}

TEST(NetworkFile, ValidFileLoadsFromUnseekableStream) {
    const std::string bytes = Generator::network_bytes(NetworkRecipe{});
    // The buffer keeps pointers into bytes, so the generated string needs a name and must be
    // declared first.
    UnseekableBuffer buffer(bytes);
    std::istream stream(&buffer);
    EXPECT_TRUE(load_eval("pipe", stream));
}

TEST(NetworkFile, HeaderGivesHashAndArchitecture) {
    NetworkRecipe recipe;
    recipe.architecture = "a small text";
    std::istringstream stream(Generator::network_bytes(recipe));
    uint32_t hash = 0;
    std::string architecture;
    ASSERT_TRUE(read_header(stream, &hash, &architecture));
    EXPECT_EQ(hash, NetworkHash);
    EXPECT_EQ(architecture, "a small text");
}

} // namespace
} // namespace Halvane::Eval::NNUE
