#ifndef HALVANE_TESTS_SUPPORT_FLAG_FUZZ_H
#define HALVANE_TESTS_SUPPORT_FLAG_FUZZ_H

// Random values for the numeric flags of a tool's command line. The tool runs with arguments
// that stop it right after its flags are read (a required argument is left out), so a run
// does no work: every value must either be refused with a message naming its flag, or the
// run must end with the message about the missing argument. Values that fit no flag of any
// tool (1e20, NaN, hexadecimal, blanks...) must be refused.

#include <cstdint>
#include <string>
#include <vector>

namespace Halvane::TestSupport {

struct NumericFlag {
    std::string name; // "--epochs"
    std::string good; // a value the tool takes
};

struct FlagFuzzTarget {
    std::string program;
    std::vector<std::string> baseArgs; // the arguments without the required one
    std::string missingMessage;        // what the run says when every flag was taken
    std::vector<NumericFlag> flags;
};

// Runs the program `rounds` times per flag; failures are reported to the current test with the
// command line that shows them. ORVEK_FUZZ_SEED changes the seed.
void fuzz_numeric_flags(const FlagFuzzTarget& target, int rounds, uint64_t seed);

} // namespace Halvane::TestSupport

#endif // HALVANE_TESTS_SUPPORT_FLAG_FUZZ_H
