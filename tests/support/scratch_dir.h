#ifndef HALVANE_TESTS_SUPPORT_SCRATCH_DIR_H
#define HALVANE_TESTS_SUPPORT_SCRATCH_DIR_H

#include <string>

namespace Halvane::TestSupport {

// A folder of this test process under the system's temporary folder, made on first use and
// removed with everything in it when the process ends, so runs leave nothing behind.
const std::string& scratch_dir();

} // namespace Halvane::TestSupport

#endif // HALVANE_TESTS_SUPPORT_SCRATCH_DIR_H
