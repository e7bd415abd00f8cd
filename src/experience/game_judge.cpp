/*
 * Judges whether a game's scores bear out its stated result, collecting records on the way.
 * before_move() takes the position ahead of each move, after_move() the one behind it, and
 * finish() gives the verdict. winner, drawFlag and the running scores carry the evidence between
 * calls. A false return means the game is already counted as rejected and its records are dropped,
 * so no further call should follow.
 */
#include "experience/game_judge.h"

#include <cstdlib>

#include "board/bitboard.h"
#include "board/position.h"

using namespace Halvane;

namespace Halvane::Experience {

namespace {

// Evidence bands of an evaluation, in internal units.
constexpr int DecisiveValue = 10000;
constexpr int ClearValue = 624;
constexpr int FairValue = 312;
constexpr int LevelValue = 50;
// If both sides score a clear win for White, starting with White to move, its points run 2, 6, 8,
// 12, 14, 18, enough after six plies.
constexpr int EvidenceNeeded = 16;
constexpr int DrawEvidenceNeeded = 8;
constexpr int MinJudgedPlies = 16;

bool insufficient_material(const Position& pos) {
    const int pieces = popcount(pos.pieces());
    if (pieces == 2) return true;
    if (pieces == 3) return popcount(pos.pieces(KNIGHT, BISHOP)) == 1;
    // One bishop each, both on squares of the same colour.
    return pieces == 4 && pos.count<BISHOP>(WHITE) == 1 && pos.count<BISHOP>(BLACK) == 1 &&
           !opposite_colors(pos.square<BISHOP>(WHITE), pos.square<BISHOP>(BLACK));
}

} // namespace

GameJudge::GameJudge(const CompactPgnSettings& settings, CompactPgnCounts& counts, int result)
    : settings(settings), counts(counts), result(result) {}

bool GameJudge::reject() {
    ++counts.rejected;
    records_.clear();
    return false;
}

bool GameJudge::before_move(const Position& pos, Move m, const PlyScore& score) {
    ++plies;
    if (!score.scored) {
        ++counts.withoutScores;
        return true;
    }

    const int v = score.value;
    ExpEntry e = ExpEntry::empty();
    e.key = pos.table_key();
    e.move = uint32_t(m);
    e.value = v;
    e.depth = score.depth;
    // This filters only what is stored: an ignored score still counts as evidence below.
    if (plies > settings.maxPly || score.depth < settings.minDepth ||
        score.depth > settings.maxDepth || std::abs(v) > settings.maxValue || !is_valid(e))
        ++counts.ignored;
    else {
        ++counts.withScores;
        records_.push_back(e);
    }

    const int a = std::abs(v);
    const Color us = pos.side_to_move(), them = ~us;

    if (a >= DecisiveValue) {
        const int favoured = v > 0 ? us : them;
        // The first decisive score names the winner and must agree with the result. For a draw (2)
        // it cannot, so a single one rejects the game.
        if (winner == COLOR_NB) {
            winner = favoured;
            if (favoured != result) return reject();
        } else if (favoured != winner)
            return reject();
    }

    // Read for every scored ply, decisive ones included: a side cannot be winning in a position
    // the rules have drawn. A move follows, so the position is never checkmate here.
    if (pos.rule50_count() >= 100 || pos.state()->repetition < 0) drawFlag = true;

    if (a >= ClearValue) {
        // A side that scores itself as losing gives its opponent 4 points; one that scores itself
        // as winning gains only 2.
        drawScore = 0;
        if (v > 0)
            winScore[us] += 2, winScore[them] = 0;
        else
            winScore[them] += 4, winScore[us] = 0;
    } else if (a >= FairValue) {
        drawScore /= 2;
        if (v > 0)
            winScore[us] += 1, winScore[them] /= 2;
        else
            winScore[them] += 2, winScore[us] /= 2;
    } else if (a > LevelValue) {
        drawScore += 1;
        winScore[us] /= 2, winScore[them] /= 2;
    } else {
        // One near-level score wipes the winning points of both sides, so a win has to be shown
        // again after it. Four in a row reach the 8 a draw needs.
        drawScore += 2;
        winScore[us] = winScore[them] = 0;
    }
    return true;
}

bool GameJudge::after_move(const Position& pos) {
    if (!drawFlag && insufficient_material(pos)) drawFlag = true;
    // reject() runs only when a drawn position and a decisive score occur in the same game, in
    // either order.
    return !(drawFlag && winner != COLOR_NB) || reject();
}

bool GameJudge::finish() {
    if (plies < MinJudgedPlies) return reject();

    if (winner == COLOR_NB) {
        if (winScore[WHITE] >= EvidenceNeeded)
            winner = WHITE;
        else if (winScore[BLACK] >= EvidenceNeeded)
            winner = BLACK;
    }

    // A decisive score alone does not prove a win: the winner must also hold 16 points when the
    // game ends.
    const bool accepted = result == 2
                              ? winner == COLOR_NB && (drawFlag || drawScore >= DrawEvidenceNeeded)
                              : winner == result && winScore[result] >= EvidenceNeeded;
    if (!accepted) return reject();

    ++(result == WHITE ? counts.whiteWins : result == BLACK ? counts.blackWins : counts.draws);
    return true;
}

} // namespace Halvane::Experience
