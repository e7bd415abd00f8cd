/*
 * Locates shared test data: an empty environment variable counts as unset, and a missing file or a
 * folder gives an empty string instead of an exception.
 */
#include "support/data_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace Halvane::TestSupport {

std::string data_dir() {
    const char* env = std::getenv("ORVEK_DATA_DIR");
    return env && *env ? std::string(env) : std::string(ORVEK_SOURCE_DIR "/../shared/data");
}

std::string data_file(const std::string& relativePath) {
    const std::string path = data_dir() + "/" + relativePath;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

} // namespace Halvane::TestSupport
