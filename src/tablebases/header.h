#ifndef HALVANE_TABLEBASES_HEADER_H
#define HALVANE_TABLEBASES_HEADER_H

// Reading a mapped table file's header into the decoding descriptors.

#include <cstdint>

#include "tablebases/tables.h"

namespace Halvane::Tablebases {

// Parses everything after the magic. False when a region lies outside the mapping, the listed
// pieces do not match the material, or a number is beyond what the decoder can hold.
bool set(TBTable& table, TBType type, const uint8_t* data);

inline uint32_t read_le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

inline uint32_t read_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace Halvane::Tablebases

#endif // HALVANE_TABLEBASES_HEADER_H
