#ifndef HALVANE_EVAL_NNUE_NNUE_COMMON_H
#define HALVANE_EVAL_NNUE_NNUE_COMMON_H

// Constants and byte-order helpers shared by the network file reader and writer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <string>
#include <type_traits>

namespace Halvane::Eval::NNUE {

using IndexType = uint32_t;

constexpr uint32_t Version = 0x7AF32F16;
constexpr uint32_t NetworkHash = 0x3E5AA6EE;
constexpr uint32_t FeatureTransformerHash = 0x5D69D7B8;
constexpr uint32_t DenseNetworkHash = 0x63337156;

constexpr size_t CacheLineSize = 64;

constexpr bool host_is_little_endian() { return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__; }

template <typename IntType>
IntType from_little_endian_bytes(const unsigned char* bytes) {
    static_assert(std::is_integral_v<IntType>, "integers only");
    std::make_unsigned_t<IntType> v = 0;
    for (size_t i = 0; i < sizeof(IntType); ++i)
        v |= std::make_unsigned_t<IntType>(bytes[i]) << (8 * i);
    return IntType(v);
}

// Reads one value; on a short stream the stream fails and the result is 0.
template <typename IntType = uint32_t>
IntType read_little_endian(std::istream& stream) {
    unsigned char bytes[sizeof(IntType)] = {};
    stream.read(reinterpret_cast<char*>(bytes), sizeof(IntType));
    return from_little_endian_bytes<IntType>(bytes);
}

// Reads a whole array straight into place; only a big-endian host needs a second pass.
template <typename IntType>
void read_little_endian(std::istream& stream, IntType* out, size_t count) {
    stream.read(reinterpret_cast<char*>(out), std::streamsize(sizeof(IntType) * count));
    if constexpr (!host_is_little_endian() && sizeof(IntType) > 1)
        for (size_t i = 0; i < count; ++i) {
            unsigned char bytes[sizeof(IntType)];
            std::memcpy(bytes, &out[i], sizeof(IntType));
            out[i] = from_little_endian_bytes<IntType>(bytes);
        }
}

// Appends one value in file byte order.
template <typename IntType>
void write_little_endian(std::string& out, IntType value) {
    static_assert(std::is_integral_v<IntType>, "integers only");
    const auto v = static_cast<std::make_unsigned_t<IntType>>(value);
    for (size_t i = 0; i < sizeof(IntType); ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

constexpr size_t ceil_to_multiple(size_t n, size_t base) { return (n + base - 1) / base * base; }

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_NNUE_COMMON_H
