/*
 * Turns names of data files into paths beside the program, and decides when a game is settled
 * enough. init stores the program's folder, which map_path reads afterwards, so it has to run
 * first.
 */
#include "uci/utility.h"

#include <cstdlib>
#include <sys/stat.h>

#include "board/bitboard.h"
#include "board/position.h"

namespace Halvane::Utility {

std::string myFolder;

void init(const std::string& programPath) {
    const auto slash = programPath.find_last_of('/');
    myFolder = slash == std::string::npos ? "" : programPath.substr(0, slash);
}

std::string unquote(const std::string& s) {
    if (s.size() > 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

std::string map_path(const std::string& path) {
    // With the folder "/opt/x", "a.bin" becomes "/opt/x/a.bin", while "sub/a.bin" stays relative
    // to the working directory.
    if (!path.empty() && !myFolder.empty() && path.find('/') == std::string::npos)
        return myFolder + "/" + path;
    return path;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_game_decided(const Position& pos, Value v) {
    if (pos.game_ply() > 200) return true;

    if (v != VALUE_NONE) {
        if (std::abs(v) > 520) return true;
        // Deliberately v, not |v|: late in the game, anything short of an edge counts as decided.
        if (v <= 51 && pos.game_ply() > 120) return true;
    }

    // Kings and pawns count too: eight men left are enough, nine are not.
    return popcount(pos.pieces()) < 9;
}

} // namespace Halvane::Utility
