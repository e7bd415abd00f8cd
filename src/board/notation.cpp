#include "board/notation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "board/movegen.h"
#include "board/position.h"

namespace Halvane::UCI {

// The board prints moves itself (perft, the board print); one notation serves both.
std::string square(Square s) { return square_text(s); }

std::string move(Move m, bool chess960) { return move_text(m, chess960); }

std::string value(Value v) {
    if (std::abs(int(v)) < VALUE_MATE_IN_MAX_PLY)
        return "cp " + std::to_string(v * 100 / PawnValueEg);

    // Mate distances in plies become full moves, negative when we are the side being mated.
    const int moves = v > 0 ? (VALUE_MATE - v + 1) / 2 : (-VALUE_MATE - v) / 2;
    return "mate " + std::to_string(moves);
}

int win_rate_model(Value v, int ply) {
    // The model is fitted to game ply; beyond 240 plies it stays as it is at 240.
    const double m = std::min(240, ply) / 64.0;

    const double as[] = {-8.24404295, 64.23892342, -95.73056462, 153.86478679};
    const double bs[] = {-3.37154371, 28.44489198, -56.67657741, 72.05858751};
    const double a = ((as[0] * m + as[1]) * m + as[2]) * m + as[3];
    const double b = ((bs[0] * m + bs[1]) * m + bs[2]) * m + bs[3];

    const double x = std::clamp(double(int64_t(v) * 100) / PawnValueEg, -1000.0, 1000.0);
    return int(0.5 + 1000 / (1 + std::exp((a - x) / b)));
}

std::string wdl(Value v, int ply) {
    const int w = win_rate_model(v, ply);
    const int l = win_rate_model(-v, ply);
    return " wdl " + std::to_string(w) + " " + std::to_string(1000 - w - l) + " " +
           std::to_string(l);
}

Move to_move(const Position& pos, std::string& str) {
    // Some GUIs send the promotion piece in upper case.
    if (str.length() == 5) str[4] = char(std::tolower(static_cast<unsigned char>(str[4])));
    if (str.length() != 4 && str.length() != 5) return MOVE_NONE;

    for (const auto& m : MoveList<LEGAL>(pos))
        if (str == move(m, pos.is_chess960())) return m;

    return MOVE_NONE;
}

} // namespace Halvane::UCI
