#ifndef HALVANE_EXPERIENCE_FILE_H
#define HALVANE_EXPERIENCE_FILE_H

// Writing experience files without ever losing the one already there. An append adds whole
// records in one write to a file opened for appending, so two engines sharing a file never
// interleave inside a record; a rebuild writes a complete new file beside the old one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "experience/entry.h"

namespace Halvane::Experience {

constexpr char SignatureV2[] = "Orvek Experience version 2";
constexpr size_t SignatureV2Length = sizeof(SignatureV2) - 1;
constexpr char SignatureV1[] = "Orvek";
constexpr size_t SignatureV1Length = sizeof(SignatureV1) - 1;
constexpr size_t RecordSize = sizeof(ExpEntry);

// Writes go out in pieces of this size.
constexpr size_t WriteBufferSize = 16 * 1024 * 1024;

// The on-disk bytes of a record (little-endian, zero padding).
void encode(const ExpEntry& e, char* out);
ExpEntry decode(const char* in);

struct AppendResult {
    bool ok = false;
    // Records that stayed in the file: all on success, 0 after a failure whose partial write
    // was cut away, more only when even the cut failed.
    size_t recordsKept = 0;
    std::string error;
};

// Appends records to the file at `path`, creating it with the signature when absent or empty.
// Refuses a file that does not start with the signature, cuts a torn tail (a crash in an
// earlier append) back to the last whole record first, and cuts the file back to its size
// before this call when the write fails.
AppendResult append_records(const std::string& path, const std::vector<ExpEntry>& records);

// Builds a complete file in "<path>.tmp" and moves it into place. Nothing happens to `path`
// until commit(); a writer destroyed without commit removes its temporary file.
class FileRebuilder {
public:
    explicit FileRebuilder(std::string path);
    ~FileRebuilder();
    FileRebuilder(const FileRebuilder&) = delete;
    FileRebuilder& operator=(const FileRebuilder&) = delete;

    // Creates the temporary file and writes the signature.
    bool open();
    bool write(const ExpEntry& e);
    // Flushes, syncs and closes the new file, then moves the old file to "<path>.bak" (when
    // there is one) and the new one to `path`. Never renames onto an existing name unless that
    // is the only way left, and restores the old file when the last step fails. Refuses, with
    // the old file untouched, when the old file cannot be kept as the backup.
    bool commit();

    const std::string& error() const { return error_; }
    // Set after a commit that replaced an existing file and kept it as the backup.
    bool backup_made() const { return backupMade; }
    // Set after a commit refused because the backup could not be made; error() says why.
    bool backup_failed() const { return backupFailed; }
    // Warnings that did not stop the rebuild (a backup that could not be put back...).
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    bool flush();
    bool fail(const std::string& what);
    bool refuse(const std::string& what, int error);

    std::string path, tmpPath, error_;
    std::vector<std::string> warnings_;
    std::vector<char> buffer;
    int fd = -1;
    bool backupMade = false;
    bool backupFailed = false;
};

} // namespace Halvane::Experience
#endif // HALVANE_EXPERIENCE_FILE_H
