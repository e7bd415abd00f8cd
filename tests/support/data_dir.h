#ifndef HALVANE_TESTS_SUPPORT_DATA_DIR_H
#define HALVANE_TESTS_SUPPORT_DATA_DIR_H

#include <string>

namespace Halvane::TestSupport {

// The shared data folder: $ORVEK_DATA_DIR when set, else ../shared/data beside the project.
// Tests that need it skip with a message when what they need is not there.
std::string data_dir();

// The path of a regular file in the data folder, or "" when it is absent.
std::string data_file(const std::string& relativePath);

} // namespace Halvane::TestSupport

#endif // HALVANE_TESTS_SUPPORT_DATA_DIR_H
