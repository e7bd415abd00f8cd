#ifndef HALVANE_UCI_HELP_H
#define HALVANE_UCI_HELP_H

// The short usage text that `help` at the prompt and `orvek --help` print.

#include <string>

namespace Halvane::UCI {

// Lines separated by line ends; the last has none.
std::string usage_text();

} // namespace Halvane::UCI

#endif // HALVANE_UCI_HELP_H
