/*
 * Supplies one fixed opening as move lists and PGN text, and checks a built experience file by
 * loading it into a fresh store and examining every entry.
 */
#include "experience/game_fixtures.h"

#include <cstdlib>

#include "experience/exp_support.h"
#include "experience/store.h"

namespace ExpTest {

// Index i is the same ply in this list and the next, so a change to one needs the matching change
// in the other.
const char* const UciOpening[20] = {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4",
                                    "g8f6", "e1g1", "f8e7", "f1e1", "b7b5", "a4b3", "d7d6",
                                    "c2c3", "e8g8", "h2h3", "c6a5", "b3c2", "c7c5"};
const char* const SanOpening[20] = {"e4",  "e5",  "Nf3", "Nc6", "Bb5", "a6",  "Ba4",
                                    "Nf6", "O-O", "Be7", "Re1", "b5",  "Bb3", "d6",
                                    "c3",  "O-O", "h3",  "Na5", "Bc2", "c5"};

std::string pgn_moves(int plies, const std::function<std::string(int)>& comment) {
    std::string text;
    for (int i = 0; i < plies; ++i) {
        // Only White's plies carry a move number: ply 4 gives "3. " and ply 5 none.
        if (i % 2 == 0) text += std::to_string(i / 2 + 1) + ". ";
        text += std::string(SanOpening[i]) + " ";
        const std::string c = comment(i);
        if (!c.empty()) text += "{" + c + "} ";
    }
    return text;
}

std::string white_better(int ply) { return ply % 2 ? "-3.37/20 0.5s" : "+3.37/20 0.5s"; }

std::string load_problems(const std::string& path) {
    bool loaded = false;
    Halvane::Experience::ExperienceData store;
    const std::string report = load(store, path, &loaded);
    // A load can succeed and still report invalid records, so its text is searched as well as its
    // result.
    if (!loaded || report.find("Invalid") != std::string::npos) return "the load: " + report;
    for (const ExpEntry& e : entries_of(store))
        if (!Halvane::Experience::is_valid(e) || e.depth < 4 || std::abs(e.value) > 32000)
            return "an entry of depth " + std::to_string(e.depth) + " value " +
                   std::to_string(e.value);
    return "";
}

} // namespace ExpTest
