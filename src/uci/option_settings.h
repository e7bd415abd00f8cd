#ifndef HALVANE_UCI_OPTION_SETTINGS_H
#define HALVANE_UCI_OPTION_SETTINGS_H

// The option table as the settings of the subsystems below the console; nothing below it reads
// the table.

#include "eval/nnue/evaluate_nnue.h"
#include "experience/experience.h"
#include "search/search_settings.h"
#include "uci/options.h"

namespace Halvane::UCI {

// Every setting that the options fill, by subsystem; each option's definition names its field.
struct Settings {
    Search::Settings search;
    Experience::Settings experience;
    Eval::NNUE::Settings network;
};

// The settings as the table holds them now.
Settings settings_of(const OptionsMap& options);

// Taken when "go" starts a search.
inline Search::Settings search_settings(const OptionsMap& options) {
    return settings_of(options).search;
}

// Pushed when an experience option changes, and at start-up.
inline Experience::Settings experience_settings(const OptionsMap& options) {
    return settings_of(options).experience;
}

// Pushed when "Use NNUE" or "EvalFile" changes, and at start-up.
inline Eval::NNUE::Settings network_settings(const OptionsMap& options) {
    return settings_of(options).network;
}

} // namespace Halvane::UCI

#endif // HALVANE_UCI_OPTION_SETTINGS_H
