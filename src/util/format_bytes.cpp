/*
 * Prints a byte count in the largest unit, up to GB, that it reaches; decimals has no effect below
 * 1024, and 1536 with two decimals gives "1.50KB".
 */
#include "util/format_bytes.h"

#include <iomanip>
#include <sstream>

namespace Halvane {

std::string format_bytes(uint64_t bytes, int decimals) {
    constexpr uint64_t KB = 1024, MB = KB * 1024, GB = MB * 1024;
    if (bytes < KB) return std::to_string(bytes) + " B";

    const double scale = bytes < MB ? KB : bytes < GB ? MB : GB;
    const char* unit = bytes < MB ? "KB" : bytes < GB ? "MB" : "GB";
    std::ostringstream ss;
    ss << std::fixed << std::setprecision(decimals) << double(bytes) / scale << unit;
    return ss.str();
}

} // namespace Halvane
