#ifndef HALVANE_EXPERIENCE_MAINTENANCE_H
#define HALVANE_EXPERIENCE_MAINTENANCE_H

// The experience commands of the console: listing what the loaded experience knows about a
// position, and the one-shot maintenance of files (defragment, merge, build from compact PGN or
// from PGN).
// The maintenance commands work on private stores and never touch the engine's own; the console
// lets the engine's load finish before it runs one.

#include <string>

namespace Halvane {
class Position;
}

namespace Halvane::Experience {

class ExperienceData;

// "exp" (extended false) and "expex": the board as the console prints it, then the entries of a
// loaded store (none: null) for `pos`, best quality first, ranked with the engine's "Experience
// Book Eval Importance".
void show_exp(const ExperienceData* store, int evalImportance, const Halvane::Position& pos,
              const std::string& board, bool extended);

// Each takes the arguments after its command word, like a program's own argument list.
void defrag(int argc, const char* const argv[]);
void merge(int argc, const char* const argv[]);
void convert_compact_pgn(int argc, const char* const argv[]);
void import_pgn(int argc, const char* const argv[]);

} // namespace Halvane::Experience

#endif // HALVANE_EXPERIENCE_MAINTENANCE_H
