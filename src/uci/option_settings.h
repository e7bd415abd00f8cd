#ifndef HALVANE_UCI_OPTION_SETTINGS_H
#define HALVANE_UCI_OPTION_SETTINGS_H

// The one place that turns the option table into the settings of the subsystems below the
// console; nothing below it reads the table.

#include "eval/nnue/evaluate_nnue.h"
#include "experience/experience.h"
#include "search/search_settings.h"
#include "uci/options.h"

namespace Halvane::UCI {

// Taken when "go" starts a search.
Search::Settings search_settings(const OptionsMap& options);

// Pushed when an experience option changes, and at start-up.
Experience::Settings experience_settings(const OptionsMap& options);

// Pushed when "Use NNUE" or "EvalFile" changes, and at start-up.
Eval::NNUE::Settings network_settings(const OptionsMap& options);

} // namespace Halvane::UCI

#endif // HALVANE_UCI_OPTION_SETTINGS_H
