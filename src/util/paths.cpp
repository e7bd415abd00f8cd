/*
 * Keeps the program's folder and resolves bare data file names against it; init has to run before
 * map_path for the folder to count.
 */
#include "util/paths.h"

#include <sys/stat.h>

namespace Halvane::Utility {

std::string myFolder;

void init(const std::string& programPath) {
    const auto slash = programPath.find_last_of('/');
    myFolder = slash == std::string::npos ? "" : programPath.substr(0, slash);
}

std::string unquote(const std::string& s) {
    // Two quotes with nothing between them are returned unchanged, since the length must exceed
    // two.
    if (s.size() > 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

std::string map_path(const std::string& path) {
    if (!path.empty() && !myFolder.empty() && path.find('/') == std::string::npos)
        return myFolder + "/" + path;
    return path;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace Halvane::Utility
