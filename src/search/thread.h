#ifndef HALVANE_SEARCH_THREAD_H
#define HALVANE_SEARCH_THREAD_H

// The search threads: each owns its position copy and statistics and sleeps between searches.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "board/position.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "search/history.h"
#include "search/native_thread.h"
#include "search/search.h"
#include "search/tt.h"

namespace Halvane {

class alignas(64) Thread {
public:
    // Also a standalone owner of evaluation caches for positions outside any search.
    explicit Thread(size_t index = 0);
    virtual ~Thread();
    virtual void search();

    void clear();
    void idle_loop();
    void start_searching();
    void wait_until_idle();

    std::mutex threadMutex;
    std::condition_variable wakeSignal;
    size_t index;
    bool exitRequested = false;
    bool searching = true;
    NativeThread nativeThread;
    // Private to the thread, so that evaluation takes no locks.
    Pawns::Table pawnTable;
    Material::Table materialTable;

    size_t pvIndex = 0, pvLast = 0;
    uint64_t hashHitAverage = 0;
    int selDepth = 0;
    int nullMoveMinPly = 0;
    Color nullMoveColor = WHITE;
    std::atomic<uint64_t> nodes{0}, tbHits{0}, bestMoveChanges{0};

    Position rootPos;
    StateInfo rootState;
    Search::RootMoves rootMoves;
    Depth rootDepth = 0, completedDepth = 0;
    CounterMoveTable counterMoveTable;
    QuietHistory quietHistory;
    ShallowPlyHistory shallowPlyHistory;
    CaptureStats captureStats;
    FollowUpHistory followUpHistory;
    // Added to every classical evaluation from White's side; zero outside a search.
    Score contempt = SCORE_ZERO;
    int failedHighCount = 0;
};

// Thread 0: manages time and the final move choice besides searching.
class MainThread : public Thread {
public:
    using Thread::Thread;
    void search() override;
    void check_time();

    double lastTimeReduction = 1.0;
    Value previousBestScore = VALUE_INFINITE;
    Value iterationScores[4] = {};
    int checkCountdown = 0;
    bool stopAtPonderhit = false;
    std::atomic_bool pondering{false};
};

using StateListPtr = std::unique_ptr<std::deque<StateInfo>>;

// All search threads; index 0 is the main thread.
class ThreadPool : public std::vector<Thread*> {
public:
    void begin_search(Position& pos, StateListPtr& states, const Search::LimitsType& limits,
                      bool ponderMode);
    void clear();
    void set(size_t requested);

    MainThread* main() const { return static_cast<MainThread*>(front()); }
    // Whether a search has been handed over and not yet answered with "bestmove".
    bool busy() const;
    uint64_t total_nodes() const { return accumulate(&Thread::nodes); }
    uint64_t total_tb_hits() const { return accumulate(&Thread::tbHits); }
    Thread* get_best_thread() const;
    void wake_others();
    void wait_others();

    std::atomic_bool stop{false}, allowDeepening{true};
    // A perft does not heed "stop"; the console refuses to wait for one that is still counting.
    std::atomic_bool countingPerft{false};
    // Set when the program ends ("quit", end of input): a perft gives up without its total.
    std::atomic_bool abortPerft{false};

private:
    StateListPtr gameStates;

    uint64_t accumulate(std::atomic<uint64_t> Thread::*member) const {
        uint64_t sum = 0;
        for (Thread* th : *this) sum += (th->*member).load(std::memory_order_relaxed);
        return sum;
    }
};

extern ThreadPool Threads;

// Warms the cache for the material entry that evaluation will read after a capture or a
// promotion.
inline void prefetch_material(const Thread* th, Key key) {
    if (th) __builtin_prefetch(th->materialTable[key]);
}

// Warms the transposition-table bucket the next look-up will read.
inline void prefetch_tt(Key key) { __builtin_prefetch(TT.bucketFor(key)); }

} // namespace Halvane

#endif // HALVANE_SEARCH_THREAD_H
