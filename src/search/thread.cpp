/*
 * Creates, parks, wakes and joins the search threads, and hands each new search to them. A thread
 * sleeps in idle_loop until its `searching` flag, guarded by its own mutex, is set; clearing the
 * flag again tells waiters that it is idle. begin_search waits for the main thread, fills the
 * shared limits and every thread's root, then wakes the main thread alone; the others sleep until
 * wake_others. get_best_thread compares the threads' results and picks one.
 */
#include "search/thread.h"

#include <cstdlib>
#include <iostream>
#include <map>
#include <new>

#include "board/movegen.h"
#include "search/search.h"
#include "search/tb_ranking.h"
#include "search/tt.h"
#include "util/sync_out.h"

namespace Halvane {

// `searching` starts out true, so the wait ends only once idle_loop has cleared it and the thread
// is parked. Without a native thread nobody would clear it, and the wait would never end.
Thread::Thread(ThreadPool& owner, size_t n) : pool(owner), index(n) {
    started = nativeThread.start(this, &Thread::idle_loop);
    if (started) wait_until_idle();
}

// The thread must be idle here. A search still running would clear `searching` when it returns to
// idle_loop, losing this wake-up, and the join would hang.
Thread::~Thread() {
    if (!started) return;
    {
        std::lock_guard<std::mutex> lk(threadMutex);
        exitRequested = true;
    }
    start_searching();
    nativeThread.join();
}

void Thread::clear() {
    counterMoveTable.fill(MOVE_NONE);
    quietHistory.fill(0);
    shallowPlyHistory.fill(0);
    captureStats.fill(0);

    // The table of "no previous move" reads -1, below the pruning threshold of the searches.
    for (auto& inCheck : followUpHistory)
        for (auto& captureOrPromotion : inCheck) {
            for (auto& byPiece : captureOrPromotion)
                for (auto& table : byPiece) table.fill(0);
            captureOrPromotion[NO_PIECE][SQ_A1].fill(-1);
        }
}

void Thread::start_searching() {
    std::lock_guard<std::mutex> lk(threadMutex);
    searching = true;
    wakeSignal.notify_one();
}

void Thread::wait_until_idle() {
    std::unique_lock<std::mutex> lk(threadMutex);
    wakeSignal.wait(lk, [&] { return !searching; });
}

void Thread::idle_loop() {
    while (true) {
        std::unique_lock<std::mutex> lk(threadMutex);
        searching = false;
        wakeSignal.notify_one();
        wakeSignal.wait(lk, [&] { return searching; });

        if (exitRequested) return;

        // Holding the mutex during the search would block wait_until_idle and ThreadPool::busy
        // until it ended.
        lk.unlock();
        search();
    }
}

// The experience pointer is read once, here, so the store must be chosen before the context is
// built; limits and tablebase probes are references and follow the pool.
SearchContext::SearchContext(Thread& th)
    : thread(th), mainThread(&th == th.pool.main() ? th.pool.main() : nullptr), table(th.pool.tt),
      limits(th.pool.limits), pool(th.pool), stop(th.pool.stop), reductions(th.pool.reductions),
      breadcrumbs(th.pool.breadcrumbs), experience(th.pool.experience_to_probe()),
      tablebases(th.pool.tablebaseProbes) {}

namespace {

// A thread the system has no memory or thread slot for is not made: null.
template <class T>
Thread* make_thread(ThreadPool& pool, size_t index) {
    T* th = nullptr;
    try {
        th = new T(pool, index);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (th->started) return th;
    delete th;
    return nullptr;
}

} // namespace

size_t ThreadPool::set(size_t requested, size_t hashMegabytes) {
    if (!empty()) {
        main()->wait_until_idle();
        while (!empty()) delete back(), pop_back();
    }

    // Teardown ends here: clear() needs a main thread, and the pool is now empty.
    if (!requested) return 0;

    Thread* mainThread = make_thread<MainThread>(*this, 0);
    if (!mainThread) {
        std::cerr << "Could not start the main search thread." << std::endl;
        std::exit(EXIT_FAILURE);
    }
    push_back(mainThread);
    while (size() < requested) {
        Thread* th = make_thread<Thread>(*this, size());
        if (!th) {
            // If the fifth of 8 threads fails, size() is 4, and the line reports thread 5 of 8 and
            // a search with 4.
            sync_cout << "info string Could not start search thread " << size() + 1 << " of "
                      << requested << ": searching with " << size() << sync_endl;
            break;
        }
        push_back(th);
    }

    clear();
    tt.resize(hashMegabytes, size());
    reductions.init(size());
    return size();
}

void ThreadPool::clear() {
    for (Thread* th : *this) th->clear();

    main()->checkCountdown = 0;
    main()->previousBestScore = VALUE_INFINITE;
    main()->lastTimeReduction = 1.0;
}

void ThreadPool::new_game() {
    main()->wait_until_idle();
    time.availableNodes = 0;
    clear_table();
    clear();
}

size_t ThreadPool::resize_table(size_t megabytes) {
    if (!empty()) main()->wait_until_idle();
    // An empty pool still gets one worker for the table.
    return tt.resize(megabytes, std::max(size_t(1), size()));
}

void ThreadPool::clear_table() {
    if (!empty()) main()->wait_until_idle();
    tt.clear(std::max(size_t(1), size()));
}

// True as soon as begin_search returns, even if the main thread has not woken yet, because
// start_searching sets the flag in the caller's thread.
bool ThreadPool::busy() const {
    if (empty()) return false;
    std::lock_guard<std::mutex> lk(main()->threadMutex);
    return main()->searching;
}

void ThreadPool::wake_others() {
    for (size_t i = 1; i < size(); ++i) (*this)[i]->start_searching();
}

void ThreadPool::wait_others() {
    for (size_t i = 1; i < size(); ++i) (*this)[i]->wait_until_idle();
}

Thread* ThreadPool::get_best_thread() const {
    Thread* best = front();
    Value minScore = VALUE_NONE;
    std::map<Move, int64_t> votes;

    for (Thread* th : *this) minScore = std::min(minScore, th->rootMoves[0].score);

    // Threads vote for their move with weight growing with depth and score; a proven mate or
    // tablebase result overrides the vote.
    for (Thread* th : *this) {
        // With a lowest score of 20, a thread at 30 and depth 10 adds (10 + 14) * 10 = 240 votes.
        // The 14 lets the lowest-scoring thread count too: at depth 12 it adds 168.
        votes[th->rootMoves[0].pv[0]] +=
            int64_t(th->rootMoves[0].score - minScore + 14) * int64_t(th->completedDepth);

        const Value bestScore = best->rootMoves[0].score;
        const Value score = th->rootMoves[0].score;
        // Once the best score is decisive, for either side, only a higher score replaces it.
        // Otherwise a tie in votes keeps the earlier thread, starting from the main one.
        if (std::abs(bestScore) >= VALUE_TB_WIN_IN_MAX_PLY) {
            if (score > bestScore) best = th;
        } else if (score >= VALUE_TB_WIN_IN_MAX_PLY ||
                   (score > VALUE_TB_LOSS_IN_MAX_PLY &&
                    votes[th->rootMoves[0].pv[0]] > votes[best->rootMoves[0].pv[0]]))
            best = th;
    }

    return best;
}

void ThreadPool::begin_search(Position& pos, StateListPtr& states, const Search::LimitsType& limits,
                              const Search::Settings& searchSettings, bool ponderMode) {
    main()->wait_until_idle();

    // Reset only after the wait above, since a search still running shares these flags.
    stop = false;
    countingPerft = limits.perft > 0;
    abortPerft = false;
    main()->stopAtPonderhit = false;
    allowDeepening = true;
    main()->pondering = ponderMode;

    this->limits = limits;
    settings = searchSettings;

    // Only legal moves are generated, so an illegal entry in searchMoves simply matches nothing.
    // The list may end up empty.
    Search::RootMoves rootMoves;
    for (const auto& m : MoveList<LEGAL>(pos))
        if (limits.searchMoves.empty() ||
            std::count(limits.searchMoves.begin(), limits.searchMoves.end(), m))
            rootMoves.emplace_back(m);

    tablebaseProbes = Tablebases::rank_root_moves(tablebases, pos, rootMoves, settings.tablebases);

    // Takes ownership of the caller's states; a null list keeps those of the previous search.
    if (states.get()) gameStates = std::move(states);

    for (Thread* th : *this) {
        th->nodes = th->tbHits = th->nullMoveMinPly = th->bestMoveChanges = 0;
        th->rootDepth = th->completedDepth = 0;
        th->rootMoves = rootMoves;
        th->rootPos.set(pos.fen(), pos.is_chess960(), &th->rootState, th);
        // Must follow set(), which fills the same rootState from the FEN. A FEN carries no earlier
        // positions, so the game's last state is copied over it to keep the history that
        // repetitions need.
        th->rootState = gameStates->back();
    }

    main()->start_searching();
}

} // namespace Halvane
