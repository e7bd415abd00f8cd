#ifndef ORVEK_TESTS_SUPPORT_FILE_TEXT_H
#define ORVEK_TESTS_SUPPORT_FILE_TEXT_H

#include <string>

namespace Halvane::TestSupport {

// The whole file, byte for byte; empty when it cannot be read.
std::string file_text(const std::string& path);

} // namespace Halvane::TestSupport

#endif // ORVEK_TESTS_SUPPORT_FILE_TEXT_H
