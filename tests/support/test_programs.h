#ifndef HALVANE_TESTS_SUPPORT_TEST_PROGRAMS_H
#define HALVANE_TESTS_SUPPORT_TEST_PROGRAMS_H

#include <string>

namespace Halvane::TestSupport {

// The path of a stand-in program built from a tests/**/programs/ source file.
std::string test_program(const std::string& name);

} // namespace Halvane::TestSupport

#endif // HALVANE_TESTS_SUPPORT_TEST_PROGRAMS_H
