/*
 * Copies the stream's buffer in binary mode, so line ends and zero bytes stay unchanged.
 */
#include "support/file_text.h"

#include <fstream>
#include <sstream>

namespace Halvane::TestSupport {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace Halvane::TestSupport
