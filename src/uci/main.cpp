#include <iostream>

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
#include "uci/misc.h"
#include "uci/uci.h"
#include "uci/utility.h"

using namespace Halvane;

int main(int argc, char* argv[]) {
    Utility::init(argc > 0 && argv[0] ? argv[0] : "");
    show_logo();
    sync_cout << engine_info() << sync_endl;
    SysInfo::show_summary();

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

    UCI::loop(argc, argv);

    // The loop has stopped the search and waited for it: the results are complete, and the
    // threads that produced them still exist while they are saved.
    Experience::unload();
    Threads.set(0);
    return 0;
}
