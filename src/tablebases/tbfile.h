#ifndef HALVANE_TABLEBASES_TBFILE_H
#define HALVANE_TABLEBASES_TBFILE_H

// Finding a table file in the search path and mapping it into memory.

#include <cstdint>
#include <fstream>
#include <string>

#include "tablebases/tables.h"

namespace Halvane::Tablebases {

// An input stream opened on the first of the ':'-separated directories that holds the file.
class TBFile : public std::ifstream {
public:
    TBFile(const std::string& paths, const std::string& fileName);

    // Maps the whole file read-only; returns the data after the magic, or null (base then null).
    // A size that is not 16 modulo 64 or a failed mapping ends the program.
    uint8_t* map(void** baseAddress, uint64_t* mappingSize, TBType type);

    static void unmap(void* baseAddress, uint64_t mappingSize);

    const std::string& name() const { return fname; }

private:
    std::string fname;
};

// Reports a table that cannot be used; its probes then fail.
void report_corrupted(const std::string& fileName);

} // namespace Halvane::Tablebases

#endif // HALVANE_TABLEBASES_TBFILE_H
