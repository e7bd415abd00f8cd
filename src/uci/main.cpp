#include <iostream>

#include "experience/experience.h"
#include "search/thread.h"
#include "uci/misc.h"
#include "uci/startup.h"
#include "uci/uci.h"
#include "util/paths.h"
#include "util/sync_out.h"

using namespace Halvane;

int main(int argc, char* argv[]) {
    Utility::init(argc > 0 && argv[0] ? argv[0] : "");
    show_logo();
    sync_cout << engine_info() << sync_endl;
    SysInfo::show_summary();

    init_engine();

    UCI::loop(argc, argv);

    // The loop has stopped the search and waited for it: the results are complete, and the
    // threads that produced them still exist while they are saved.
    Experience::unload();
    Threads.set(0, 0);
    return 0;
}
