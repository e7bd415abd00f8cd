#ifndef HALVANE_TABLEBASES_TB_SETTINGS_H
#define HALVANE_TABLEBASES_TB_SETTINGS_H

// How the tablebases are probed: handed to the root ranking with every search.

namespace Halvane::Tablebases {

struct Settings {
    int probeDepth = 1; // least remaining depth for a probe in the search
    bool rule50 = true; // cursed wins and blessed losses count as draws
    int probeLimit = 7; // largest piece count probed
};

} // namespace Halvane::Tablebases

#endif // HALVANE_TABLEBASES_TB_SETTINGS_H
