#ifndef HALVANE_UCI_ENGINE_H
#define HALVANE_UCI_ENGINE_H

// One engine: its option table and what the options drive. The console holds one; a tool or a
// test may hold several in one process, each with options of its own.

#include "experience/experience.h"
#include "search/thread.h"
#include "tablebases/tables.h"
#include "uci/options.h"

namespace Halvane {

class Engine {
public:
    // Starts with every option at its default, in the order the parts depend on each other:
    // tables, experience, threads, books, tablebases and network.
    Engine();
    // Saves the experience while the threads that found it still exist, then joins them.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // "ucinewgame": what earlier games left in the tables and statistics is forgotten.
    void new_game();

    UCI::OptionsMap options;
    // Declared before the threads, which consult them.
    Experience::EngineExperience experience;
    Tablebases::TBTables tablebases;
    // The search threads with the table, time budget, limits and books they share.
    ThreadPool threads;
    // Whether the last search started ends without "stop"; only the console thread touches it.
    bool searchEndsByItself = false;
};

// The lookup tables every engine of the process reads (bitboards, keys, endgame functions):
// made once, on the first call.
void init_tables();

} // namespace Halvane

#endif // HALVANE_UCI_ENGINE_H
