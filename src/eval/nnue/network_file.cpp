/*
 * Turns a stream of network bytes into the two parameter blocks that evaluation reads. load_eval
 * gathers both blocks in local owners. read_parameters checks the header, allocates, fills the
 * transformer and then the dense layers in file order, and finally rearranges both to a common
 * lane order. The globals are replaced only after all of that has succeeded, so every early return
 * simply frees the local blocks.
 */
#include "eval/nnue/network_file.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "eval/nnue/lane_order.h"

namespace Halvane::Eval::NNUE {

LargePagePtr<FeatureTransformer> feature_transformer;
AlignedPtr<Network> network;
std::string fileName;

namespace {

constexpr size_t PageSize = 4096;
constexpr size_t HugePageSize = size_t(2) << 20;

// Large blocks sit on whole huge pages where the kernel offers them: the transformer rows are
// read at random, and fewer TLB misses make the incremental update faster.
void* allocate_large_pages(size_t bytes) {
    // aligned_alloc expects a size that is a multiple of the alignment, hence the rounding: 5000
    // bytes become 8192 on 4 KiB pages, 3 MiB become 4 MiB on huge pages.
    const size_t alignment = bytes >= HugePageSize ? HugePageSize : PageSize;
    bytes = ceil_to_multiple(bytes, alignment);
    void* mem = std::aligned_alloc(alignment, bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only a hint, so its result is ignored: the block works the same on ordinary pages.
    if (mem && alignment == HugePageSize) madvise(mem, bytes, MADV_HUGEPAGE);
#endif
    return mem;
}

// Remaining bytes of a seekable stream, or -1 when it cannot tell.
std::streamoff bytes_left(std::istream& stream) {
    const std::streampos here = stream.tellg();
    if (here == std::streampos(-1)) return -1;
    stream.seekg(0, std::ios::end);
    const std::streampos end = stream.tellg();
    stream.seekg(here);
    // A failed seek leaves the stream in a failed state, which would make the reads that follow
    // fail too. Clearing it and seeking back lets the caller go on without a known size.
    if (end == std::streampos(-1) || !stream) {
        stream.clear();
        stream.seekg(here);
        return -1;
    }
    return std::streamoff(end - here);
}

// Reads the text in slices, so a length field larger than the data never reserves memory.
bool read_text(std::istream& stream, uint32_t length, std::string* text) {
    constexpr size_t Slice = 64 * 1024;
    char buffer[Slice];
    text->clear();
    for (size_t left = length; left > 0;) {
        // A length of 150000 is read as 65536, 65536 and 18928 bytes; a length of 0 skips the loop
        // and gives an empty text.
        const size_t n = left < Slice ? left : Slice;
        if (!stream.read(buffer, std::streamsize(n))) return false;
        text->append(buffer, n);
        left -= n;
    }
    return true;
}

} // namespace

// Pairs with std::aligned_alloc; the deleter has already run the destructor.
void LargePageDeleter::release_large_pages(void* p) { std::free(p); }
void AlignedDeleter::release_aligned(void* p) { std::free(p); }

namespace Detail {

bool allocate(LargePagePtr<FeatureTransformer>& pointer) {
    static std::atomic<uint64_t> lastId{0};
    void* mem = allocate_large_pages(sizeof(FeatureTransformer));
    pointer.reset(mem ? new (mem) FeatureTransformer() : nullptr);
    // Counting starts at 1, because 0 marks a refresh cache that was never filled. A new id for
    // each block keeps cached accumulators from being matched with other parameters.
    if (pointer) pointer->id = ++lastId;
    return pointer != nullptr;
}

bool allocate(AlignedPtr<Network>& pointer) {
    constexpr size_t alignment =
        alignof(Network) > CacheLineSize ? alignof(Network) : CacheLineSize;
    void* mem = std::aligned_alloc(alignment, ceil_to_multiple(sizeof(Network), alignment));
    pointer.reset(mem ? new (mem) Network() : nullptr);
    return pointer != nullptr;
}

} // namespace Detail

bool read_header(std::istream& stream, uint32_t* hashValue, std::string* architecture) {
    const uint32_t version = read_little_endian<uint32_t>(stream);
    *hashValue = read_little_endian<uint32_t>(stream);
    const uint32_t length = read_little_endian<uint32_t>(stream);
    // One check covers all three fields: a short read leaves the stream failed.
    if (!stream || version != Version) return false;

    const std::streamoff left = bytes_left(stream);
    // When the size is unknown (-1) this test is skipped, and read_text finds the shortage
    // instead.
    if (left >= 0 && std::streamoff(length) > left) return false;

    return read_text(stream, length, architecture);
}

bool read_parameters(std::istream& stream, LargePagePtr<FeatureTransformer>& transformer,
                     AlignedPtr<Network>& dense) {
    uint32_t hashValue;
    std::string architecture;
    if (!read_header(stream, &hashValue, &architecture) || hashValue != NetworkHash) return false;

    if (!Detail::allocate(transformer) || !Detail::allocate(dense)) return false;

    if (!Detail::read_parameters(stream, FeatureTransformerHash, *transformer)) return false;
    if (!Detail::read_parameters(stream, DenseNetworkHash, *dense)) return false;
    // The last weight must also be the last byte, so a longer file is refused.
    if (!stream || stream.peek() != std::istream::traits_type::eof()) return false;

    // Lanes that are often zero together share groups of four, which the dense kernels skip.
    const LaneOrder order = cluster_lanes(*transformer);
    transformer->reorder_lanes(order);
    // Four steps down from the output layer, through two activations and the second hidden layer,
    // lead to the affine layer that reads the transformed features. Its inputs must follow the
    // same order as the transformer's lanes, and the number of steps changes with the layer stack.
    dense->previousLayer.previousLayer.previousLayer.previousLayer.reorder_inputs(order);
    return true;
}

bool load_eval(std::string name, std::istream& stream) {
    fileName = std::move(name);

    LargePagePtr<FeatureTransformer> transformer;
    AlignedPtr<Network> dense;
    if (!read_parameters(stream, transformer, dense)) return false;

    // The move destroys the previous block, so nothing may be evaluating with it at this point.
    feature_transformer = std::move(transformer);
    network = std::move(dense);
    return true;
}

} // namespace Halvane::Eval::NNUE
