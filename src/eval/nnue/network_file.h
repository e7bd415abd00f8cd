#ifndef HALVANE_EVAL_NNUE_NETWORK_FILE_H
#define HALVANE_EVAL_NNUE_NETWORK_FILE_H

// Reading a network file into aligned parameter blocks. A load either installs a completely
// read and checked network or leaves the one in use untouched.

#include <istream>
#include <memory>
#include <string>

#include "eval/nnue/feature_transformer.h"
#include "eval/nnue/network.h"

namespace Halvane::Eval::NNUE {

struct LargePageDeleter {
    template <typename T>
    void operator()(T* p) const {
        p->~T();
        release_large_pages(p);
    }
    static void release_large_pages(void* p);
};

struct AlignedDeleter {
    template <typename T>
    void operator()(T* p) const {
        p->~T();
        release_aligned(p);
    }
    static void release_aligned(void* p);
};

template <typename T>
using LargePagePtr = std::unique_ptr<T, LargePageDeleter>;
template <typename T>
using AlignedPtr = std::unique_ptr<T, AlignedDeleter>;

// The parameters in use; null until the first successful load.
extern LargePagePtr<FeatureTransformer> feature_transformer;
extern AlignedPtr<Network> network;
// The name given to the last load attempt.
extern std::string fileName;

bool read_header(std::istream& stream, uint32_t* hashValue, std::string* architecture);

// Reads a whole file into fresh blocks; they are handed out only when everything checked out.
bool read_parameters(std::istream& stream, LargePagePtr<FeatureTransformer>& transformer,
                     AlignedPtr<Network>& dense);

bool load_eval(std::string name, std::istream& stream);

namespace Detail {

// Fresh zero-filled blocks; false when the memory cannot be had.
bool allocate(LargePagePtr<FeatureTransformer>& pointer);
bool allocate(AlignedPtr<Network>& pointer);

template <typename Block>
bool read_parameters(std::istream& stream, uint32_t expectedHash, Block& block) {
    const uint32_t header = read_little_endian<uint32_t>(stream);
    if (!stream || header != expectedHash) return false;
    return block.read_parameters(stream);
}

} // namespace Detail

} // namespace Halvane::Eval::NNUE

#endif // HALVANE_EVAL_NNUE_NETWORK_FILE_H
