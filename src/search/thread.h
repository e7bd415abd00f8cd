#ifndef HALVANE_SEARCH_THREAD_H
#define HALVANE_SEARCH_THREAD_H

// The search threads: each owns its position copy and statistics and sleeps between searches.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "board/position.h"
#include "book/polybook.h"
#include "eval/context.h"
#include "experience/experience.h"
#include "search/history.h"
#include "search/late_move_reduction.h"
#include "search/native_thread.h"
#include "search/node_claim.h"
#include "search/search.h"
#include "search/search_settings.h"
#include "search/skill.h"
#include "search/tb_ranking.h"
#include "search/timeman.h"
#include "search/tt.h"

namespace Halvane {

class ThreadPool;

// Each thread is the evaluation context of the positions it searches.
class alignas(64) Thread : public Eval::Context {
public:
    Thread(ThreadPool& pool, size_t index);
    virtual ~Thread();
    virtual void search();

    void clear();
    void idle_loop();
    void start_searching();
    void wait_until_idle();

    std::mutex threadMutex;
    std::condition_variable wakeSignal;
    // The pool the thread belongs to: what its searches share with the other threads.
    ThreadPool& pool;
    size_t index;
    bool exitRequested = false;
    bool searching = true;
    NativeThread nativeThread;
    // False when the OS thread could not be created; such a thread is never used.
    bool started = false;

    size_t pvIndex = 0, pvLast = 0;
    uint64_t hashHitAverage = 0;
    int selDepth = 0;
    int nullMoveMinPly = 0;
    Color nullMoveColor = WHITE;
    std::atomic<uint64_t> tbHits{0}, bestMoveChanges{0};

    Position rootPos;
    StateInfo rootState;
    Search::RootMoves rootMoves;
    Depth rootDepth = 0, completedDepth = 0;
    CounterMoveTable counterMoveTable;
    QuietHistory quietHistory;
    ShallowPlyHistory shallowPlyHistory;
    CaptureStats captureStats;
    FollowUpHistory followUpHistory;
    int failedHighCount = 0;
};

// Thread 0: manages time and the final move choice besides searching.
class MainThread : public Thread {
public:
    using Thread::Thread;
    void search() override;
    void check_time();
    // Whether the clock or a node limit says the search should end now.
    bool limit_reached() const;
    void budget_next_iteration(Value bestValue, int iterIdx, Depth lastBestMoveDepth,
                               double& timeReduction, double& totBestMoveChanges);

    double lastTimeReduction = 1.0;
    Value previousBestScore = VALUE_INFINITE;
    Value iterationScores[4] = {};
    int checkCountdown = 0;
    bool stopAtPonderhit = false;
    std::atomic_bool pondering{false};
    // The weakened pick and the experience book's choice; one generator for the engine's whole
    // run, so consecutive choices differ.
    SkillRandom random{uint64_t(now())};
};

// All search threads; index 0 is the main thread.
class ThreadPool : public std::vector<Thread*> {
public:
    ThreadPool() = default;
    // Joins every thread.
    ~ThreadPool() { set(0, 0); }
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void begin_search(Position& pos, StateListPtr& states, const Search::LimitsType& limits,
                      const Search::Settings& searchSettings, bool ponderMode);
    void clear();
    // A new game: the table, the statistics and the node time budget start afresh.
    void new_game();
    // Rebuilds the pool and sizes the transposition table, which also depends on the threads.
    // Returns the number of threads made: fewer than requested when the system has no room
    // for more (reported in an "info string" line).
    size_t set(size_t requested, size_t hashMegabytes);

    MainThread* main() const { return static_cast<MainThread*>(front()); }
    // Whether a search has been handed over and not yet answered with "bestmove".
    bool busy() const;
    uint64_t total_nodes() const { return accumulate(&Thread::nodes); }
    uint64_t total_tb_hits() const { return accumulate(&Thread::tbHits); }
    Thread* get_best_thread() const;
    void wake_others();
    void wait_others();

    std::atomic_bool stop{false}, allowDeepening{true};
    // The limits and options of the running search; written only while the threads are idle.
    // The time manager may rewrite the limits as the search starts ("nodestime").
    Search::LimitsType limits;
    Search::Settings settings;
    // The time budget of the running search, set by the main thread as it starts.
    TimeManagement time;
    // The table all threads share. It is resized and cleared only while no search runs, by as
    // many workers as there are threads.
    TranspositionTable tt;
    // The opening books the main thread consults before it searches; loaded only while no
    // search runs.
    OpeningBooks books;
    // The engine's experience, which the main thread consults and teaches; none when null.
    Experience::EngineExperience* experience = nullptr;
    // The store the running search probes, chosen by the main thread as it starts.
    const Experience::ExperienceData* experience_to_probe() const {
        return experience ? experience->search_store() : nullptr;
    }
    // The engine's tablebases, which rank the root and answer the search; none when null. They
    // change only while no search runs.
    const Tablebases::TBTables* tablebases = nullptr;
    // What the running search may probe, set as it starts.
    Tablebases::SearchProbes tablebaseProbes;
    // The base reductions for this number of threads.
    Search::ReductionTable reductions;
    // Shared by this pool's threads only, without locks.
    Breadcrumbs breadcrumbs;
    size_t resize_table(size_t megabytes);
    void clear_table();

    // Time used by the running search: milliseconds, or in "nodestime" mode the nodes searched.
    TimePoint elapsed() const {
        return time.counts_nodes() ? TimePoint(total_nodes()) : time.clock_elapsed();
    }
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

// What one thread's search reads and writes beyond the board, handed down the recursion.
struct SearchContext {
    // All from the thread's pool.
    explicit SearchContext(Thread& th);

    Thread& thread;
    MainThread* mainThread; // the same thread when it is the main one, which watches the clock
    TranspositionTable& table;
    const Search::LimitsType& limits;
    const ThreadPool& pool; // for the time used
    std::atomic_bool& stop;
    const Search::ReductionTable& reductions;
    Breadcrumbs& breadcrumbs;
    const Experience::ExperienceData* experience; // what the search probes; may be null
    const Tablebases::SearchProbes& tablebases;
};

} // namespace Halvane

#endif // HALVANE_SEARCH_THREAD_H
