#ifndef HALVANE_UCI_MISC_H
#define HALVANE_UCI_MISC_H

// Identification and small text helpers.

#include <cstdint>
#include <string>

#include "util/format_bytes.h"

namespace Halvane {

// "Orvek AI 2.00 ..." with the author; the long form adds the build description and date.
std::string engine_info(bool to_uci = false);
std::string compiler_info();
void show_logo();

} // namespace Halvane

#endif // HALVANE_UCI_MISC_H
