#include <iostream>
#include <string>

#include "experience/experience.h"
#include "search/thread.h"
#include "uci/help.h"
#include "uci/misc.h"
#include "uci/startup.h"
#include "uci/sysinfo.h"
#include "uci/uci.h"
#include "util/paths.h"
#include "util/sync_out.h"

using namespace Halvane;

int main(int argc, char* argv[]) {
    // Questions about the program are answered before it starts anything.
    if (argc >= 2) {
        const std::string first = argv[1];
        if (first == "--help" || first == "-h" || first == "help") {
            sync_cout << UCI::usage_text() << sync_endl;
            return 0;
        }
        if (first == "--version") {
            const std::string info = engine_info();
            sync_cout << info.substr(0, info.find('\n')) << sync_endl;
            return 0;
        }
    }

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
