#ifndef HALVANE_EXPERIENCE_PGN_READER_H
#define HALVANE_EXPERIENCE_PGN_READER_H

// Games of a PGN file, one at a time, in bounded memory: tag pairs, moves as written, the
// evaluation of each move's comment, the result. Comments (in braces or after ';'), NAGs,
// move numbers, escape lines and variations are read past.

#include <cstdint>
#include <string>
#include <vector>

#include "experience/pgn_eval.h"

namespace Halvane::Experience {

class GameFile;

struct PgnPly {
    std::string san; // as written, cut to a length no move has
    PgnEval eval;    // from the first comment after it that carries one
};

struct PgnTag {
    bool present = false;
    std::string value;
};

struct PgnGame {
    uint64_t number = 0; // from 1, in file order
    PgnTag fen, setUp, variant, result;
    std::vector<PgnPly> plies;
    // "1-0", "0-1", "1/2-1/2", "*", or empty when the move text ended without one.
    std::string termination;
    // The first fault of the text, with `plies` ending where it stands; empty when none.
    std::string problem;
};

class PgnReader {
public:
    explicit PgnReader(GameFile& in);

    // The next game; false at the end of the file.
    bool next(PgnGame& game);

private:
    int peek();
    int get();
    bool fill();

    void read_tag(PgnGame& game);
    bool read_comment(std::string& text, bool toLineEnd);
    bool skip_variation(PgnGame& game);
    void read_word(std::string& word);
    void take_word(PgnGame& game, const std::string& word, bool& ended);
    void fault(PgnGame& game, const std::string& what);

    GameFile& in;
    std::vector<char> block;
    size_t pos = 0, end = 0;
    bool atLineStart = true, atFileStart = true;
    uint64_t games = 0;
    std::string comment, word;
};

} // namespace Halvane::Experience
#endif // HALVANE_EXPERIENCE_PGN_READER_H
