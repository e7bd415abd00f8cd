#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <thread>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/perft.h"
#include "board/position.h"
#include "book/books.h"
#include "eval/nnue/evaluate_nnue.h"
#include "experience/experience.h"
#include "experience/game_decided.h"
#include "search/report.h"
#include "search/search_tuning.h"
#include "search/skill.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "util/sync_out.h"

namespace Halvane {

using namespace Search;
using namespace Search::Tuning;

namespace {

// The experience book: a move the store knows well in this position, shown as the lines a
// search would have printed, from the weakest to the best.
Move experience_book_move(const Experience::EngineExperience& experience, Position& rootPos,
                          const Experience::Settings& s, SkillRandom& rng) {
    if (!s.book || !experience.store() || rootPos.game_ply() / 2 >= s.bookMaxMoves)
        return MOVE_NONE;

    const auto candidates = experience.book_candidates(rootPos, s.evalImportance);
    if (candidates.empty()) return MOVE_NONE;

    size_t k = 1;
    for (auto c = candidates.rbegin(); c != candidates.rend(); ++c, ++k)
        sync_cout << "info depth " << c->entry->depth << " seldepth " << c->entry->depth
                  << " multipv 1 score " << UCI::value(Value(c->entry->value)) << " nodes " << k
                  << " nps " << k << " tbhits 0 time 0 pv "
                  << UCI::move(Move(c->entry->move), rootPos.is_chess960()) << sync_endl;

    if (!s.bookBestMove && candidates.size() >= 2) {
        const size_t top = std::max(candidates.size() / 2, size_t(2));
        return Move(candidates[rng.rand32() % top].entry->move);
    }
    return Move(candidates[0].entry->move);
}

// Hands the result of the search to the experience store: the played line's first move, and
// the other threads' differing first moves, each at its deepest depth (scores of equal depth
// averaged).
void learn_from_search(Experience::EngineExperience& experience, const ThreadPool& pool,
                       const Position& rootPos, const Thread* bestThread) {
    Experience::ExperienceData* store = experience.store();
    const Key key = rootPos.table_key();
    const RootMove& best = bestThread->rootMoves[0];
    store->add_pv_experience(key, best.pv[0], best.score, bestThread->completedDepth);

    struct UniqueMoveInfo {
        Depth depth;
        int64_t scoreSum;
        int count;
    };
    std::map<Move, UniqueMoveInfo> others;
    for (const Thread* th : pool) {
        const Move mv = th->rootMoves[0].pv[0];
        if (mv == best.pv[0] || mv == MOVE_NONE) continue;
        const Depth d = th->completedDepth;
        const Value s = th->rootMoves[0].score;
        auto it = others.find(mv);
        if (it == others.end() || d > it->second.depth)
            others[mv] = {d, s, 1};
        else if (d == it->second.depth)
            it->second.scoreSum += s, it->second.count += 1;
    }
    for (const auto& [mv, info] : others)
        store->add_multipv_experience(key, mv, Value(info.scoreSum / info.count), info.depth);

    if (Utility::is_game_decided(rootPos, best.score)) {
        experience.save();
        experience.learningPaused = true;
    }
}

} // namespace

void MainThread::search() {
    if (pool.limits.perft) {
        nodes = perft<true>(rootPos, pool.limits.perft, &pool.abortPerft);
        // Done counting: from here on the console may wait for this thread as for any search
        // that is ending, so a command sent right after the total is not refused.
        pool.stop = true;
        pool.countingPerft = false;
        // An aborted count has no true total to report.
        if (!pool.abortPerft) sync_cout << "\nNodes searched: " << nodes << "\n" << sync_endl;
        return;
    }

    Experience::EngineExperience* experience = pool.experience;
    if (experience) experience->prepare_search();
    const Experience::Settings experienceSettings =
        experience ? experience->settings() : Experience::Settings();

    const Color us = rootPos.side_to_move();
    pool.time.init(pool.limits, us, rootPos.game_ply(), pool.settings.time);
    pool.tt.advanceAge();

    Eval::NNUE::verify();

    bool bookPlayed = false;
    if (rootMoves.empty()) {
        rootMoves.emplace_back(MOVE_NONE);
        sync_cout << "info depth 0 score "
                  << UCI::value(rootPos.checkers() ? -VALUE_MATE : VALUE_DRAW) << sync_endl;
    } else {
        // Known openings are played without searching, when the root moves allow the move.
        Move bookMove = MOVE_NONE;
        if (!pool.limits.infinite && !pool.limits.mate) {
            bookMove = probe_books(pool.books, rootPos, pool.settings.books);
            if (!bookMove && experience)
                bookMove = experience_book_move(*experience, rootPos, experienceSettings, random);
        }

        if (bookMove != MOVE_NONE &&
            std::find(rootMoves.begin(), rootMoves.end(), bookMove) != rootMoves.end()) {
            bookPlayed = true;
            for (Thread* th : pool)
                std::swap(th->rootMoves[0],
                          *std::find(th->rootMoves.begin(), th->rootMoves.end(), bookMove));
        } else {
            pool.wake_others();
            Thread::search();
        }
    }

    // A finished ponder or infinite search must not answer before "stop" or "ponderhit"; the
    // sleep keeps an hours-long analysis from burning a core.
    while (!pool.stop && (pondering || pool.limits.infinite))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    pool.stop = true;
    pool.wait_others();

    if (pool.limits.nodesPerMs)
        pool.time.availableNodes += pool.limits.inc[us] - pool.total_nodes();

    Thread* bestThread = this;
    const Skill skill = Skill::from(pool.settings);
    if (pool.settings.multiPV == 1 && !pool.limits.depth && !skill.enabled() &&
        rootMoves[0].pv[0] != MOVE_NONE)
        bestThread = pool.get_best_thread();

    // A weakened engine's games teach nothing worth keeping.
    if (!bookPlayed && experience && experience->learning_active() && !rootPos.is_chess960() &&
        !pool.settings.limitStrength && bestThread->completedDepth > 3 &&
        bestThread->rootMoves[0].pv[0] != MOVE_NONE)
        learn_from_search(*experience, pool, rootPos, bestThread);

    previousBestScore = bestThread->rootMoves[0].score;

    // A thread stopped inside its first iteration has completed no depth but has a scored line,
    // which is reported as depth 1 like every other line ("depth 0" is the no-move answer).
    if (bestThread != this)
        sync_cout << UCI::pv(*bestThread, std::max(1, bestThread->completedDepth), -VALUE_INFINITE,
                             VALUE_INFINITE)
                  << sync_endl;

    sync_cout << "bestmove " << UCI::move(bestThread->rootMoves[0].pv[0], rootPos.is_chess960());

    if (bestThread->rootMoves[0].pv.size() > 1 ||
        bestThread->rootMoves[0].extract_ponder_from_tt(pool.tt, rootPos))
        std::cout << " ponder " << UCI::move(bestThread->rootMoves[0].pv[1], rootPos.is_chess960());

    std::cout << sync_endl;
}

bool MainThread::limit_reached() const {
    // A ponder search only stops on "stop" or after "ponderhit".
    if (pondering) return false;

    const TimePoint elapsed = pool.elapsed();
    return (pool.limits.uses_time_control() &&
            (elapsed > pool.time.maximum() - TimeCheckMargin || stopAtPonderhit)) ||
           (pool.limits.moveTime && elapsed >= pool.limits.moveTime) ||
           (pool.limits.nodes && pool.total_nodes() >= uint64_t(pool.limits.nodes));
}

void MainThread::check_time() {
    if (--checkCountdown > 0) return;

    // With a small node limit the check runs more often, down to every node.
    checkCountdown =
        pool.limits.nodes
            ? int(std::min(int64_t(TimeCheckInterval), pool.limits.nodes / TimeCheckInterval))
            : TimeCheckInterval;

    // The first iteration always finishes (it takes well under a millisecond): a move played in
    // time trouble is then the best of a real search, never the first legal one.
    if (completedDepth && limit_reached()) pool.stop = true;
}

} // namespace Halvane
