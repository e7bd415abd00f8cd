#ifndef HALVANE_EXPERIENCE_READER_H
#define HALVANE_EXPERIENCE_READER_H

// Readers of the two experience file versions: each recognises its signature and reads records
// into version-2 entries.

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "experience/entry.h"

namespace Halvane::Experience {

class ExperienceReader {
public:
    virtual ~ExperienceReader() = default;
    virtual int get_version() const = 0;
    // Does the open file carry this version's signature? Sets the fields below.
    virtual bool check_signature(std::istream& in, uint64_t fileSize) = 0;
    // Reads the next record; false on a short or failed read.
    virtual bool read(std::istream& in, ExpEntry& e) = 0;

    bool signatureMatched = false;
    uint64_t entryCount = 0;
    // Bytes behind the last whole record: the tail of an append that was cut short.
    uint64_t tornBytes = 0;

protected:
    bool check_signature_set_count(std::istream& in, uint64_t fileSize, const char* signature,
                                   size_t signatureLength, size_t entrySize);
};

namespace V2 {
class ExperienceReader : public Experience::ExperienceReader {
public:
    int get_version() const override { return 2; }
    bool check_signature(std::istream& in, uint64_t fileSize) override;
    bool read(std::istream& in, ExpEntry& e) override;
};
} // namespace V2

namespace V1 {
class ExperienceReader : public Experience::ExperienceReader {
public:
    int get_version() const override { return 1; }
    bool check_signature(std::istream& in, uint64_t fileSize) override;
    bool read(std::istream& in, ExpEntry& e) override;

private:
    char record[24] = {};
};
} // namespace V1

// The readers in the order they are tried: newest version first.
std::vector<std::unique_ptr<ExperienceReader>> make_readers();

// The version of the experience file at `path` as it is now (1 or 2); 0 when it is no
// experience file, is missing or is not a regular file.
int file_version(const std::string& path);

} // namespace Halvane::Experience
#endif // HALVANE_EXPERIENCE_READER_H
