/*
 * Connects the engine's NNUE settings to the network loader. init records what was asked for and
 * tries to load it, without reporting a failure. verify later compares the requested name with the
 * loaded one and either announces the evaluation in use or ends the process. It must therefore run
 * after init and before the network is relied upon.
 */
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "eval/nnue/evaluate_nnue.h"
#include "eval/nnue/network_file.h"
#include "util/paths.h"
#include "util/sync_out.h"

namespace Halvane {

namespace Eval {

bool useNNUE = false;
// Set by init after a successful load only, so after a failed one it still names the network that
// remains installed.
std::string eval_file_loaded;

namespace NNUE {

// Joined directly with the file name in the error text, hence the slash at the end.
const char* const DefaultNetLocation = "Orvek's source tree, which ships it as networks/";

namespace {

// The file the settings name, loaded or not.
std::string requestedFile = DefaultEvalFile;

} // namespace

void init(const Settings& settings) { init(settings.use, settings.evalFile); }

void init(bool use, const std::string& evalFile) {
    // Stored before loading, so that verify can name the wanted file even when the load fails.
    requestedFile = evalFile;
    useNNUE = use;
    // The comparison is by name alone: a file replaced on disk under the same name is not read
    // again.
    if (!useNNUE || eval_file_loaded == evalFile) return;

    if (load_eval_file(evalFile)) eval_file_loaded = evalFile;
}

bool load_eval_file(const std::string& name) {
    std::ifstream stream;
    // The name is tried as given first; only a bare name without a slash is then looked up through
    // map_path.
    if (Utility::file_exists(name))
        stream.open(name, std::ios::binary);
    else if (name.find('/') == std::string::npos && Utility::file_exists(Utility::map_path(name)))
        stream.open(Utility::map_path(name), std::ios::binary);

    // A file that cannot be opened fails like an unreadable one.
    return load_eval(name, stream);
}

void verify() { verify(requestedFile); }

void verify(const std::string& evalFile) {
    // With NNUE switched off a missing network does not matter.
    if (useNNUE && eval_file_loaded != evalFile) {
        const std::string lines[] = {
            "If the UCI option \"Use NNUE\" is set to true, network evaluation parameters "
            "compatible with the engine must be available.",
            "The option is set to true, but the network file " + evalFile +
                " was not loaded successfully.",
            "The UCI option EvalFile might need to specify the full path, including the "
            "directory name, to the network file.",
            "The default net can be downloaded from: " + std::string(DefaultNetLocation) +
                DefaultEvalFile,
            "The engine will be terminated now."};

        for (const std::string& line : lines)
            sync_cout << "info string ERROR: " << line << sync_endl;

        // Usually on a search thread, while the console thread goes on.
        exit_now(EXIT_FAILURE);
    }

    if (useNNUE)
        sync_cout << "info string NNUE evaluation using " << evalFile << " enabled" << sync_endl;
    else
        sync_cout << "info string classical evaluation enabled" << sync_endl;
}

} // namespace NNUE

} // namespace Eval

} // namespace Halvane
