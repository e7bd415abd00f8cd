#include "uci/startup.h"

#include "board/bitboard.h"
#include "board/position.h"
#include "book/books.h"
#include "eval/bitbase.h"
#include "eval/endgame.h"
#include "eval/nnue/evaluate_nnue.h"
#include "eval/psqt.h"
#include "experience/experience.h"
#include "search/search.h"
#include "search/thread.h"
#include "uci/uci.h"

namespace Halvane {

void init_engine() {
    UCI::init(Options);
    PSQT::init();
    Bitboards::init();
    Position::init();
    Bitbases::init();
    Endgames::init();
    UCI::push_experience_settings();
    Experience::init();
    Threads.set(size_t(Options["Threads"]));
    init_books();
    Search::clear();
    Eval::NNUE::init();
}

} // namespace Halvane
