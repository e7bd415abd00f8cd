#ifndef HALVANE_TESTS_EXPERIENCE_GAME_FIXTURES_H
#define HALVANE_TESTS_EXPERIENCE_GAME_FIXTURES_H

// Games for the builders of experience from game collections.

#include <functional>
#include <string>

namespace ExpTest {

// Twenty plies of an ordinary opening that never repeats a position, in both notations.
extern const char* const UciOpening[20];
extern const char* const SanOpening[20];

// PGN move text of the opening's first `plies` plies, with comment(ply) in braces after each
// ply (none where it is empty).
std::string pgn_moves(int plies, const std::function<std::string(int)>& comment);

// Both sides report White clearly better: +3.37 pawns for White, -3.37 for Black.
std::string white_better(int ply);

// Loads the file: empty when it loaded whole without a record found invalid, every entry
// valid, at least depth 4 and not a mate beyond the table's; else what is wrong.
std::string load_problems(const std::string& path);

} // namespace ExpTest

#endif // HALVANE_TESTS_EXPERIENCE_GAME_FIXTURES_H
