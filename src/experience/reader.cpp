/*
 * Finds out which experience file version a stream holds and decodes its records into ExpEntry. A
 * caller takes the readers from make_readers and asks them in turn with check_signature; the first
 * match fixes the version and the number of whole records. A successful check leaves the stream
 * just behind the signature, so read must follow it directly, at most entryCount times.
 */
#include "experience/reader.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <new>

#include "experience/file.h"
#include "util/paths.h"
#include "util/sync_out.h"

namespace Halvane::Experience {

using namespace Halvane;

namespace {

// The stream may come from a failed read or stand at its end, so its state is cleared before
// seeking. On success it stands behind the signature, which the check for cut-off files relies on.
bool starts_with_v2_signature(std::istream& in, uint64_t fileSize) {
    if (fileSize < SignatureV2Length) return false;
    in.clear();
    in.seekg(0, std::ios::beg);
    char head[SignatureV2Length];
    return in.read(head, SignatureV2Length) &&
           std::memcmp(head, SignatureV2, SignatureV2Length) == 0;
}

} // namespace

// Matches only if the bytes behind the signature are a whole number of records. With a signature
// of 10 bytes and records of 24, a size of 58 gives 2 records, while 60 gives no match. A file of
// just the signature matches with 0 records.
bool ExperienceReader::check_signature_set_count(std::istream& in, uint64_t fileSize,
                                                 const char* signature, size_t signatureLength,
                                                 size_t entrySize) {
    signatureMatched = false;
    entryCount = 0;
    tornBytes = 0;

    // Also keeps the unsigned subtractions below from wrapping around.
    if (fileSize < signatureLength) return false;

    in.clear();
    in.seekg(0, std::ios::beg);

    std::unique_ptr<char[]> buffer(new (std::nothrow) char[signatureLength]);
    if (!buffer) {
        sync_cout << "info string Failed to allocate " << signatureLength
                  << " bytes for experience signature verification" << sync_endl;
        return false;
    }

    if (!in.read(buffer.get(), std::streamsize(signatureLength))) {
        sync_cout << "info string Failed to read " << signatureLength
                  << " bytes for experience signature verification" << sync_endl;
        return false;
    }

    if (std::memcmp(buffer.get(), signature, signatureLength) == 0) {
        signatureMatched = (fileSize - signatureLength) % entrySize == 0;
        entryCount = signatureMatched ? (fileSize - signatureLength) / entrySize : 0;
    }
    return signatureMatched;
}

namespace V2 {

bool ExperienceReader::check_signature(std::istream& in, uint64_t fileSize) {
    check_signature_set_count(in, fileSize, SignatureV2, SignatureV2Length, RecordSize);

    // A crash during an append leaves part of a record behind: the whole records are still
    // this file's, and it must not be taken for an old-version file.
    if (!signatureMatched && starts_with_v2_signature(in, fileSize)) {
        signatureMatched = true;
        // Three whole records and 5 more bytes give entryCount 3 and tornBytes 5.
        entryCount = (fileSize - SignatureV2Length) / RecordSize;
        tornBytes = (fileSize - SignatureV2Length) % RecordSize;
    }
    return signatureMatched;
}

// A short read leaves the entry as it was.
bool ExperienceReader::read(std::istream& in, ExpEntry& e) {
    char bytes[RecordSize];
    if (!in.read(bytes, RecordSize)) return false;
    e = decode(bytes);
    return true;
}

} // namespace V2

namespace V1 {

bool ExperienceReader::check_signature(std::istream& in, uint64_t fileSize) {
    // The new signature starts with the old one: such a file is a damaged new one.
    if (starts_with_v2_signature(in, fileSize)) {
        // The fields are reset here because the shared check, which otherwise does it, is not
        // reached.
        signatureMatched = false;
        entryCount = tornBytes = 0;
        return false;
    }
    return check_signature_set_count(in, fileSize, SignatureV1, SignatureV1Length, RecordSize);
}

bool ExperienceReader::read(std::istream& in, ExpEntry& e) {
    if (!in.read(record, sizeof(record))) return false;
    e = decode(record);
    // Set after decoding, so an imported record counts as one observation when entries are merged.
    e.count = 1;
    e.padding = 0;
    return true;
}

} // namespace V1

// Readers keep the result of their last check, so each call makes a fresh set.
std::vector<std::unique_ptr<ExperienceReader>> make_readers() {
    std::vector<std::unique_ptr<ExperienceReader>> readers;
    readers.push_back(std::make_unique<V2::ExperienceReader>());
    readers.push_back(std::make_unique<V1::ExperienceReader>());
    return readers;
}

int file_version(const std::string& path) {
    // Only regular files: opening a FIFO to read would block.
    if (!Utility::file_exists(path)) return 0;
    // Opened at the end so that tellg gives the size; the checks seek back to the start
    // themselves.
    std::ifstream in(path, std::ios::in | std::ios::binary | std::ios::ate);
    if (!in.is_open()) return 0;
    const uint64_t size = uint64_t(in.tellg());
    for (auto& r : make_readers())
        if (r->check_signature(in, size)) return r->get_version();
    return 0;
}

} // namespace Halvane::Experience
