#ifndef HALVANE_EVAL_NNUE_EVALUATE_NNUE_H
#define HALVANE_EVAL_NNUE_EVALUATE_NNUE_H

// The network evaluation: loading under the settings the console pushes ("Use NNUE" and
// "EvalFile"), the check before a search, and inference on a position.

#include <string>

#include <vector>

#include "board/types.h"
#include "eval/nnue/simd/kernels_common.h"

namespace Halvane {

class Position;

namespace Eval {

// Whether the network evaluation is switched on ("Use NNUE").
extern bool useNNUE;
// The "EvalFile" value of the last successful load; empty before one.
extern std::string eval_file_loaded;

namespace NNUE {

// The network Orvek ships: the build places it next to the program.
constexpr const char* DefaultEvalFile = "nn-73bea935b9f2.nnue";

// Where the fourth error line of verify() says the default network can be had; it is followed
// by the default file name.
extern const char* const DefaultNetLocation;

struct Settings {
    bool use = true;
    std::string evalFile = DefaultEvalFile;
};

// Switches the network on or off and loads the file when it is not the one loaded.
void init(const Settings& settings);
void init(bool use, const std::string& evalFile);

// Opens the file as named (relative to the working directory), or, when that fails and the
// name has no directory part, next to the program; then loads it.
bool load_eval_file(const std::string& name);

// Ends the program with status 1 when the network is switched on but the file last given to
// init is not the one loaded; otherwise reports which evaluation is in use.
void verify();
void verify(const std::string& evalFile);

// The network value of the position, side to move's view. Updates the accumulators of the
// current state record and of earlier ones on its chain; needs a loaded network.
Value evaluate(const Position& pos);

// Starts loading the parameters that evaluating the position after its last move will need;
// changes nothing. Meant to be called right after the move is made.
void prefetch(const Position& pos);

// The instruction-set paths this build offers, plain first; the best one is in use by default.
std::vector<SimdPath> available_simd_paths();
bool use_simd_path(SimdPath path);
SimdPath active_simd_path();
const char* simd_path_name(SimdPath path);

} // namespace NNUE

} // namespace Eval

} // namespace Halvane

#endif // HALVANE_EVAL_NNUE_EVALUATE_NNUE_H
