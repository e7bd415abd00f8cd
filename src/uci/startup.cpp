/*
 * Fills the option table with defaults, runs the fixed set-up steps, then hands the option values
 * to experience, threads, books and network.
 */
#include "uci/startup.h"

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/bitbase.h"
#include "eval/endgame.h"
#include "eval/nnue/evaluate_nnue.h"
#include "eval/psqt.h"
#include "experience/experience.h"
#include "search/search.h"
#include "search/thread.h"
#include "uci/option_settings.h"
#include "uci/options.h"

namespace Halvane {

void init_engine() {
    // No engine is passed, so these options get no handlers; the values are handed over explicitly
    // below.
    UCI::init(Options);
    PSQT::init();
    Bitboards::init();
    Position::init();
    Bitbases::init();
    Endgames::init();
    Experience::set_settings(UCI::experience_settings(Options));
    Experience::init();
    Threads.set(size_t(Options["Threads"]), size_t(Options["Hash"]));
    Threads.books[0].init(Options["Book1 File"]);
    Threads.books[1].init(Options["Book2 File"]);
    Search::clear();
    Eval::NNUE::init(UCI::network_settings(Options));
}

} // namespace Halvane
