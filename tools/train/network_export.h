#ifndef HALVANE_TOOLS_TRAIN_NETWORK_EXPORT_H
#define HALVANE_TOOLS_TRAIN_NETWORK_EXPORT_H

// Quantising a float network into the engine's network file, reading such a file back into
// the float model, and checking the file against the float model through the engine's own
// loader and evaluation.

#include <string>
#include <vector>

#include "tools/train/float_network.h"

namespace Halvane {

class Position;

namespace Training {

// The complete file: headers, description, then every block quantised with clipping.
std::string network_file_bytes(const FloatNetwork& net, const std::string& description);

bool write_network_file(const std::string& path, const FloatNetwork& net,
                        const std::string& description, std::string& error);

// The float model of a network file: the file's values on their grid, factor rows zero, so
// that exporting it again gives the file back. Fails without touching `net` on a file the
// engine would refuse.
bool read_network_file(const std::string& path, FloatNetwork& net, std::string& description,
                       std::string& error);

// The float model's network value of the position in internal units, side to move's view:
// what the engine's network evaluation should return for the exported file.
float float_network_value(const FloatNetwork& net, const Position& pos);

struct ExportCheck {
    size_t positions = 0;
    double largestDifference = 0, meanDifference = 0; // internal units
    double meanMagnitude = 0;                         // of the float model's values
    std::string error;                                // set when the file did not load
};

// Loads the file as the engine's network (replacing the one in use) and compares its
// evaluation with the float model on the positions.
ExportCheck check_export(const FloatNetwork& net, const std::string& path,
                         const std::vector<std::string>& fens);

} // namespace Training

} // namespace Halvane

#endif // HALVANE_TOOLS_TRAIN_NETWORK_EXPORT_H
