#ifndef HALVANE_UTIL_FORMAT_BYTES_H
#define HALVANE_UTIL_FORMAT_BYTES_H

#include <cstdint>
#include <string>

namespace Halvane {

// Human-readable size: "1023 B", "1.00KB", "1.46MB", "2.00GB".
std::string format_bytes(uint64_t bytes, int decimals = 2);

} // namespace Halvane

#endif // HALVANE_UTIL_FORMAT_BYTES_H
