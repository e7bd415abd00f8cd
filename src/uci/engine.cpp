/*
 * Builds one engine from its option table, resets it between games and tears it down; the lookup
 * tables are filled once per process, however many engines are made.
 */
#include "uci/engine.h"

#include <mutex>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/bitbase.h"
#include "eval/endgame.h"
#include "eval/nnue/evaluate_nnue.h"
#include "eval/psqt.h"
#include "experience/experience.h"
#include "uci/option_settings.h"

namespace Halvane {

void init_tables() {
    // An engine built on another thread meanwhile waits here until the tables are complete.
    static std::once_flag once;
    std::call_once(once, [] {
        PSQT::init();
        Bitboards::init();
        Position::init();
        Bitbases::init();
        Endgames::init();
    });
}

Engine::Engine() {
    UCI::init(options, this);
    init_tables();
    experience.set_settings(UCI::experience_settings(options));
    experience.init();
    threads.experience = &experience;
    threads.tablebases = &tablebases;
    threads.set(size_t(options["Threads"]), size_t(options["Hash"]));
    threads.books[0].init(options["Book1 File"]);
    threads.books[1].init(options["Book2 File"]);
    new_game();
    Eval::NNUE::init(UCI::network_settings(options));
}

Engine::~Engine() {
    experience.unload();
    threads.set(0, 0);
}

void Engine::new_game() {
    threads.new_game();
    tablebases.rescan();
    experience.reload();
    // A pause in learning lasts no longer than the game it began in.
    experience.learningPaused = false;
}

} // namespace Halvane
