/*
 * Builds a text table of the evaluation terms, followed by the classical, network and final values
 * in pawns. trace() rebuilds the position from its FEN, clears the global scores array, runs the
 * traced classical evaluation, which fills that array, and then streams one Term per row. Since
 * scores is shared by all callers, two traces must not run at once.
 */
#include "eval/trace.h"

#include <cstring>
#include <iomanip>
#include <memory>
#include <sstream>

#include "board/position.h"
#include "eval/classical.h"
#include "eval/context.h"
#include "eval/evaluate.h"

namespace Halvane::Eval {

namespace Trace {

Score scores[TERM_NB][COLOR_NB];

void clear() { std::memset(scores, 0, sizeof(scores)); }

namespace {

double to_pawns(Value v) { return double(v) / PawnValueEg; }

std::ostream& operator<<(std::ostream& os, Score s) {
    // setw lasts for one output only, so it is repeated for each half; precision and fixed
    // notation come from the stream trace() sets up.
    return os << std::setw(5) << to_pawns(mg_value(s)) << " " << std::setw(5)
              << to_pawns(eg_value(s));
}

// One row body: both sides' cells (or placeholders for the single-valued terms), then the sum.
std::ostream& operator<<(std::ostream& os, Term t) {
    if (t == MATERIAL || t == IMBALANCE || t == WINNABLE || t == TOTAL)
        os << " ----  ----"
           << " | "
           << " ----  ----";
    else
        os << scores[t][WHITE] << " | " << scores[t][BLACK];

    // Single-valued terms leave Black at zero, so the difference is White's value itself.
    return os << " | " << scores[t][WHITE] - scores[t][BLACK] << "\n";
}

} // namespace

} // namespace Trace

std::string trace(const Position& pos) {
    if (pos.checkers()) return "Final evaluation: none (in check)";

    // A private context: fresh pawn and material caches and zero contempt, whatever thread
    // owns pos and whatever it is doing.
    auto owner = std::make_unique<Context>();
    StateInfo st;
    Position p;
    std::string error;
    // A FEN holds no earlier moves, so the copy starts without the game's history.
    if (!p.set(pos.fen(), pos.is_chess960(), &st, owner.get(), error))
        return "Final evaluation: none (" + error + ")";

    std::stringstream ss;
    ss << std::showpoint << std::noshowpos << std::fixed << std::setprecision(2);

    // Must precede the traced evaluation, or a term it does not write would show the previous
    // trace's value.
    Trace::clear();
    Value v = classical_evaluate_traced(p);

    using namespace Trace;
    const char* separator = " ------------+-------------+-------------+------------\n";
    ss << "     Term    |    White    |    Black    |    Total   \n"
       << "             |   MG    EG  |   MG    EG  |   MG    EG \n"
       << separator << "    Material | " << Term(MATERIAL) << "   Imbalance | " << Term(IMBALANCE)
       << "       Pawns | " << Term(PAWN) << "     Knights | " << Term(KNIGHT) << "     Bishops | "
       << Term(BISHOP) << "       Rooks | " << Term(ROOK) << "      Queens | " << Term(QUEEN)
       << "    Mobility | " << Term(MOBILITY) << " King safety | " << Term(KING)
       << "     Threats | " << Term(THREAT) << "      Passed | " << Term(PASSED)
       << "       Space | " << Term(SPACE) << "    Winnable | " << Term(WINNABLE) << separator
       << "       Total | " << Term(TOTAL);

    // Values arrive from the side to move's view: with Black to move, -50 becomes 50, good for
    // White.
    auto white_view = [&](Value x) { return p.side_to_move() == WHITE ? x : -x; };
    ss << "\nClassical evaluation: " << to_pawns(white_view(v)) << " (white side)\n";

    if (useNNUE)
        ss << "\nNNUE evaluation:      " << to_pawns(white_view(NNUE::evaluate(p)))
           << " (white side)\n";

    ss << "\nFinal evaluation:     " << to_pawns(white_view(evaluate(p))) << " (white side)\n";

    return ss.str();
}

} // namespace Halvane::Eval
