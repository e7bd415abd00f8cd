/*
 * Plays one game between two engines while a board kept here decides which moves are legal and
 * when the game is over. The opening's moves are replayed first, then both engines are started,
 * and the loop asks the rules for an outcome, looks at the stop flag, sends the position with both
 * clocks, judges the reply and plays it. One local step adds a move to the board, the record and
 * the move list sent to the engines, so the three stay in step. Each way out leaves a reason and a
 * termination in the record.
 */
#include "tools/match/game.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>

#include "board/notation.h"
#include "board/position.h"
#include "tools/common/flags.h"
#include "tools/match/san.h"

namespace Halvane::Match {

bool parse_time_control(const std::string& text, TimeControl& tc) {
    // Without a plus, find gives npos, so substr takes the whole text as the base and the
    // increment is zero. "10+0.1" becomes 10000 and 100 ms.
    const auto plus = text.find('+');
    const std::string base = text.substr(0, plus);
    const std::string inc = plus == std::string::npos ? "0" : text.substr(plus + 1);
    // A day is far beyond any match; the bound keeps the milliseconds in range.
    double baseSec = 0, incSec = 0;
    if (!Common::read_real(base, 0, 86400, baseSec) || !Common::read_real(inc, 0, 86400, incSec))
        return false;
    tc.baseMs = std::llround(baseSec * 1000);
    tc.incMs = std::llround(incSec * 1000);
    // A base that rounds to 0 ms is refused even with an increment, so "0+1" fails. Both fields
    // have been written by then.
    return tc.baseMs > 0;
}

namespace {

std::string seconds_text(int64_t ms) {
    std::string text = std::to_string(ms / 1000);
    // The remainder is padded to three digits before its trailing zeros go: 10050 ms gives ".050",
    // then ".05", and "10.05" in all. It is not zero here, so the trimming stops at a digit.
    if (ms % 1000) {
        char frac[8];
        std::snprintf(frac, sizeof frac, ".%03d", int(ms % 1000));
        std::string f = frac;
        while (f.back() == '0') f.pop_back();
        text += f;
    }
    return text;
}

const char* side_name(Color c) { return c == WHITE ? "White" : "Black"; }

void lose(GameRecord& record, Color loser, const std::string& what,
          const std::string& termination) {
    record.result = loser == WHITE ? Common::GameResult::BlackWins : Common::GameResult::WhiteWins;
    record.reason = std::string(side_name(loser)) + " " + what;
    record.termination = termination;
}

// Each move in the list brings its own leading blank, so nothing is put between " moves" and the
// list.
std::string position_command(const Common::Opening& opening, const std::string& moves) {
    const std::string start =
        opening.fen == Common::StartFen ? "position startpos" : "position fen " + opening.fen;
    return moves.empty() ? start : start + " moves" + moves;
}

} // namespace

std::string time_control_text(const TimeControl& tc) {
    return seconds_text(tc.baseMs) + (tc.incMs ? "+" + seconds_text(tc.incMs) : "");
}

GameRecord play_game(const EngineConfig& white, const EngineConfig& black,
                     const Common::Opening& opening, const TimeControl& tc,
                     const std::atomic<bool>* stop) {
    GameRecord record;
    record.whiteName = white.name;
    record.blackName = black.name;
    record.startFen = opening.fen;

    // Every state record stays, so that repetitions can be counted back to the start.
    std::deque<StateInfo> states(1);
    Position pos;
    std::string error;
    if (!pos.set(opening.fen, false, &states.back(), nullptr, error)) {
        record.result = Common::GameResult::None;
        record.reason = "Bad opening: " + error;
        record.termination = "unterminated";
        return record;
    }

    std::string moveList;
    // The SAN text depends on the position before the move, so it is made before do_move changes
    // the board.
    auto play = [&](Move m, PlayedMove played) {
        played.san = san(pos, m);
        played.uci = UCI::move(m, false);
        moveList += " " + played.uci;
        record.moves.push_back(played);
        // A deque does not move its elements when it grows at the end, so earlier state records
        // stay where the position expects them.
        states.emplace_back();
        pos.do_move(m, states.back());
    };
    for (std::string text : opening.moves) {
        const Move m = UCI::to_move(pos, text);
        if (m == MOVE_NONE) {
            record.reason = "Bad opening move: " + text;
            record.termination = "unterminated";
            return record;
        }
        PlayedMove played;
        played.book = true;
        play(m, played);
    }

    // The engines start only after the opening has proved playable. White goes first, and if it
    // fails to start it loses without Black being tried.
    UciEngine engines[COLOR_NB];
    const EngineConfig* configs[COLOR_NB] = {&white, &black};
    for (Color c : {WHITE, BLACK})
        if (!engines[c].start(*configs[c], error) || !engines[c].new_game(error)) {
            lose(record, c, "engine failed to start (" + error + ")", "abandoned");
            return record;
        }

    int64_t clock[COLOR_NB] = {tc.baseMs, tc.baseMs};
    for (;;) {
        // The outcome is asked for before the stop flag is read, so a game that its last move
        // ended keeps its result.
        const Common::Outcome outcome = Common::rules_outcome(pos);
        if (outcome.result != Common::GameResult::None) {
            record.result = outcome.result;
            record.reason = outcome.reason;
            record.termination = "normal";
            return record;
        }

        if (stop && *stop) {
            record.reason = "Abandoned: the match has stopped";
            record.termination = "unterminated";
            return record;
        }
        const Color us = pos.side_to_move();
        const std::string go = "go wtime " + std::to_string(clock[WHITE]) + " btime " +
                               std::to_string(clock[BLACK]) + " winc " + std::to_string(tc.incMs) +
                               " binc " + std::to_string(tc.incMs);
        const EngineReply reply =
            engines[us].go(position_command(opening, moveList), go, clock[us] + tc.marginMs);

        if (reply.status == EngineReply::Status::Died) {
            lose(record, us, "engine died", "abandoned");
            return record;
        }
        // A reply that did arrive is still measured. With 500 ms left and a margin of 100, 600 ms
        // passes and 601 loses.
        if (reply.status == EngineReply::Status::Timeout ||
            reply.elapsed > clock[us] + tc.marginMs) {
            lose(record, us, "loses on time", "time forfeit");
            return record;
        }
        std::string text = reply.move;
        const Move m = UCI::to_move(pos, text);
        // The loser is the side to move, and an empty reply is shown as "(none)" in the reason.
        if (m == MOVE_NONE) {
            lose(record, us, "makes an illegal move: " + (text.empty() ? "(none)" : text),
                 "rules infraction");
            return record;
        }

        // An overrun within the margin spends the clock, no more.
        clock[us] = std::max<int64_t>(clock[us] - reply.elapsed, 0) + tc.incMs;
        // With 500 ms left, 560 used and an increment of 100, the clock now stands at 100: the 60
        // ms overrun is not carried on.
        PlayedMove played;
        played.score = reply.score;
        played.depth = reply.depth;
        played.elapsedMs = reply.elapsed;
        played.clockLeftMs = clock[us];
        play(m, played);
    }
}

} // namespace Halvane::Match
