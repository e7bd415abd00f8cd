#include <iostream>

#include "board/bitboard.h"
#include "board/position.h"
#include "book/books.h"
#include "eval/bitbase.h"
#include "eval/endgame.h"
#include "eval/nnue/evaluate_nnue.h"
#include "eval/psqt.h"
#include "search/search.h"
#include "search/thread.h"
#include "uci/misc.h"
#include "uci/uci.h"
#include "util/paths.h"
#include "util/sync_out.h"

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
    Threads.set(size_t(Options["Threads"]));
    init_books();
    Search::clear();
    Eval::NNUE::init();

    UCI::loop(argc, argv);

    Threads.set(0);
    return 0;
}
