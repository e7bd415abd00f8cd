#ifndef HALVANE_UTIL_PATHS_H
#define HALVANE_UTIL_PATHS_H

// Paths of data files that live next to the program.

#include <string>

namespace Halvane::Utility {

// The directory of the program ("" when it was started without a "/" in its path).
extern std::string myFolder;

void init(const std::string& programPath);

// "'name'" or "\"name\"" without its quotes; anything else as it is.
std::string unquote(const std::string& s);

// A bare file name is taken relative to the program's directory.
std::string map_path(const std::string& path);

// Whether the path names a regular file (through links). Anything else (a FIFO, a device, a
// folder) is no data file: opening it may block for good, or reading it never end.
bool file_exists(const std::string& path);

} // namespace Halvane::Utility

#endif // HALVANE_UTIL_PATHS_H
