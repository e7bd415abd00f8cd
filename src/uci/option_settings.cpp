/*
 * Starts from default settings and lets each option with a fill write its field.
 */
#include "uci/option_settings.h"

namespace Halvane::UCI {

Settings settings_of(const OptionsMap& options) {
    Settings s;
    for (const auto& [name, option] : options) option.fill_into(s);
    return s;
}

} // namespace Halvane::UCI
