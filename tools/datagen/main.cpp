// orvek-datagen: self-play games for training Orvek's network.

#include <iostream>

#include "tools/datagen/datagen_config.h"
#include "tools/datagen/worker_pool.h"

using namespace Halvane::Datagen;

// Exit status 2 stands for bad arguments and 0 for the help text; otherwise run_datagen decides: 0
// when done, 1 on failure, 130 after an interrupt.
int main(int argc, char* argv[]) {
    DatagenConfig config;
    bool help = false;
    std::string error;
    if (!parse_datagen_args(argc - 1, argv + 1, config, help, error)) {
        std::cerr << "orvek-datagen: " << error << "\n(see orvek-datagen --help)\n";
        return 2;
    }
    if (help) {
        std::cout << DatagenUsage;
        return 0;
    }
    return run_datagen(config, argc > 0 ? argv[0] : "", std::cerr);
}
