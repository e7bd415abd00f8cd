#include <iostream>
#include <string>

#include "uci/engine.h"
#include "uci/help.h"
#include "uci/misc.h"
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

    // The loop stops the search and waits for it; the engine then saves what it learnt.
    Engine engine;
    UCI::loop(engine, argc, argv);
    return 0;
}
