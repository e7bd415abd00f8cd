#ifndef HALVANE_SEARCH_SEARCH_SETTINGS_H
#define HALVANE_SEARCH_SEARCH_SETTINGS_H

// Everything one search takes from the options. The console fills it when "go" starts the
// search, so the threads read a copy that no "setoption" changes under them.

#include <cstddef>

#include "book/book_settings.h"
#include "tablebases/tb_settings.h"

namespace Halvane {

// The options that shape the time budget.
struct TimeOptions {
    int minThinkingTime = 0;
    int moveOverhead = 10;
    int slowMover = 100;
    int nodesTime = 0; // nodes per millisecond; 0 = real time
    bool ponder = false;
};

namespace Search {

// Which side the contempt favours in analysis.
enum class AnalysisContempt { Off, White, Black, Both };

struct Settings {
    size_t multiPV = 1;
    int contempt = 24; // centipawns
    AnalysisContempt analysisContempt = AnalysisContempt::Both;
    bool analyseMode = false;
    bool showWDL = false;

    // Strength limit.
    bool limitStrength = false;
    int elo = 1350;
    double skillLevel = 20;

    TimeOptions time;
    Tablebases::Settings tablebases;
    BooksSettings books;
};

} // namespace Search

} // namespace Halvane

#endif // HALVANE_SEARCH_SEARCH_SETTINGS_H
