#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "uci/uci.h"

namespace Halvane::UCI {

std::string square(Square s) { return std::string{char('a' + file_of(s)), char('1' + rank_of(s))}; }

std::string move(Move m, bool chess960) {
    if (m == MOVE_NONE) return "(none)";
    if (m == MOVE_NULL) return "0000";

    const Square from = from_sq(m);
    Square to = to_sq(m);

    // Castling is stored as king takes rook; standard notation wants the king's destination.
    if (type_of(m) == CASTLING && !chess960)
        to = make_square(to > from ? FILE_G : FILE_C, rank_of(from));

    std::string text = square(from) + square(to);
    if (type_of(m) == PROMOTION) text += " pnbrqk"[promotion_type(m)];
    return text;
}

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

} // namespace Halvane::UCI
