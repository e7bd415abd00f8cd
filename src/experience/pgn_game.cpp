/*
 * Replays one parsed PGN game on a board and lets a GameJudge decide whether its records are kept.
 * import() checks the tags and the result, has start_position() set up the board, then resolves
 * each SAN move in the current position, shows it to the judge, plays it and shows the judge the
 * new position. The board is given addresses of elements in states, so that vector is reserved
 * before the board is set and must not outgrow the reservation during the game.
 */
#include "experience/pgn_game.h"

#include <cctype>
#include <cstdio>

#include "board/san.h"
#include "experience/game_judge.h"
#include "experience/pgn_reader.h"

using namespace Halvane;

namespace Halvane::Experience {

namespace {

const char* const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// The value GameJudge expects for a draw, beside WHITE and BLACK.
constexpr int Draw = 2;

// WHITE, BLACK, Draw, or -1 for "*" and anything else.
int result_of(const std::string& text) {
    return text == "1-0" ? WHITE : text == "0-1" ? BLACK : text == "1/2-1/2" ? Draw : -1;
}

// Ordinary chess and Chess960 under the names programs give them; other variants are other
// games, whose moves would be misread here.
bool chess_variant(const std::string& name, bool& chess960) {
    // Only letters and digits are compared, in lower case, so "Chess 960" and "chess-960" both
    // become "chess960". A value with neither, such as "?", ends up empty and passes as ordinary
    // chess.
    std::string n;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            n += char(std::tolower(static_cast<unsigned char>(c)));
    chess960 = n == "chess960" || n == "fischerandom" || n == "fischerrandom" || n == "frc";
    return chess960 || n.empty() || n == "standard" || n == "normal" || n == "chess" ||
           n == "fromposition";
}

// Text from the file in quotes, readable whatever bytes it holds.
std::string quoted(const std::string& text) {
    constexpr size_t Shown = 40;
    std::string q = "\"";
    for (size_t i = 0; i < text.size() && i < Shown; ++i) {
        // Unsigned, so that a byte above 0x7F is printed as two hex digits, such as \xE9, and not
        // as a sign-extended number.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            q += char(c);
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            q += hex;
        }
    }
    return q + (text.size() > Shown ? "...\"" : "\"");
}

std::string move_label(const Position& pos, const std::string& san) {
    // Needs the position before the move: ply 0 gives "1. ", ply 1 gives "1... " and ply 2 gives
    // "2. ".
    return "the move " + std::to_string(1 + pos.game_ply() / 2) +
           (pos.side_to_move() == WHITE ? ". " : "... ") + quoted(san);
}

} // namespace

bool PgnGameImporter::start_position(const PgnGame& game, std::string& problem) {
    bool chess960 = false;
    if (game.variant.present && !chess_variant(game.variant.value, chess960)) {
        problem = "the variant " + quoted(game.variant.value) + " is not chess";
        return false;
    }
    if (game.setUp.present && game.setUp.value == "1" && !game.fen.present) {
        problem = "the SetUp tag asks for a FEN tag that is not there";
        return false;
    }

    states.clear();
    // One record for the start position and one for each ply: 80 plies need 81.
    states.reserve(game.plies.size() + 1);
    states.emplace_back();
    const std::string fen = game.fen.present ? game.fen.value : StartFen;
    std::string error;
    if (!pos.set(fen, chess960, &states.back(), nullptr, error)) {
        problem = "the FEN tag " + quoted(fen) + " is not a position to play (" + error + ")";
        return false;
    }
    return true;
}

bool PgnGameImporter::import(const PgnGame& game, CompactPgnCounts& counts,
                             std::vector<ExpEntry>& records, std::string& problem) {
    records.clear();
    problem.clear();
    ++counts.games;
    auto refuse = [&](const std::string& why) {
        // An empty reason, as for an unfinished game without a fault, counts as a rejection but
        // not as an error.
        if (!why.empty()) problem = why, ++counts.errors;
        ++counts.rejected;
        return false;
    };

    // A fault among the tags leaves nothing of the game to trust.
    if (!game.problem.empty() && game.plies.empty()) return refuse(game.problem);

    if (game.result.present && result_of(game.result.value) < 0 && game.result.value != "*")
        return refuse("the Result tag " + quoted(game.result.value) + " is not a result");
    if (game.result.present && !game.termination.empty() && game.result.value != game.termination)
        return refuse("the Result tag says " + game.result.value + " but the moves end in " +
                      game.termination);
    // The tag decides when present, else the end of the move text; "*" gives -1. That case is
    // refused only after the start position is checked, so a bad FEN is still reported.
    const int result = result_of(game.result.present ? game.result.value : game.termination);

    std::string why;
    if (!start_position(game, why)) return refuse(why);
    // An unfinished game cannot be judged.
    if (result < 0) return refuse(game.problem);

    // From here on the judge counts rejections itself, so the code below returns false without
    // going through refuse().
    GameJudge judge(settings, counts, result);
    bool judging = true;
    for (const PgnPly& ply : game.plies) {
        Move m = MOVE_NONE;
        const SAN::Match match = SAN::parse(pos, ply.san, m);
        if (match != SAN::Match::Found) {
            problem = move_label(pos, ply.san) + (match == SAN::Match::Unreadable ? " is not a move"
                                                  : match == SAN::Match::NoMove
                                                      ? " matches no legal move"
                                                      : " matches more than one legal move");
            break;
        }

        PlyScore score;
        if (ply.eval.side != PgnEval::None) {
            // The board still stands before the move, so its side to move is the mover. A score
            // for White changes sign on Black's plies: 35 becomes -35.
            const bool forMover = ply.eval.side == PgnEval::Mover || pos.side_to_move() == WHITE;
            score = {true, forMover ? ply.eval.value : -ply.eval.value,
                     ply.eval.depth < 0 ? settings.minDepth : ply.eval.depth};
        }
        // A rejected game is still read to its end, so that a fault in it is reported.
        judging = judging && judge.before_move(pos, m, score);
        // The new record must exist before do_move() is given its address.
        states.emplace_back();
        pos.do_move(m, states.back());
        judging = judging && judge.after_move(pos);
    }

    // A fault met in the replay takes precedence over the one the reader noted.
    if (problem.empty()) problem = game.problem;
    if (!problem.empty()) ++counts.errors;
    // finish() is skipped once the judge has rejected the game, as that rejection is already
    // counted.
    if (!judging || !judge.finish()) return false;
    records = judge.records();
    return true;
}

} // namespace Halvane::Experience
