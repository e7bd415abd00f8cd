/*
 * Joins the program folder fixed at compile time with a name.
 */
#include "support/test_programs.h"

namespace Halvane::TestSupport {

std::string test_program(const std::string& name) {
    return std::string(ORVEK_TEST_PROGRAM_DIR) + "/" + name;
}

} // namespace Halvane::TestSupport
