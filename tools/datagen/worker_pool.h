#ifndef HALVANE_TOOLS_DATAGEN_WORKER_POOL_H
#define HALVANE_TOOLS_DATAGEN_WORKER_POOL_H

// The run: forked worker processes play the games, each with an engine of its own (the
// engine's tables and threads are process-wide); this process hands out game numbers and
// writes the games in their order.

#include <iosfwd>

#include "tools/datagen/datagen_config.h"

namespace Halvane::Datagen {

// Plays the run and returns the program's exit status: 0 when every game asked for was
// written, 1 on a failure (reported on progress), 130 after an interrupt (the games that
// were running are still finished and written).
int run_datagen(const DatagenConfig& config, const char* argv0, std::ostream& progress);

} // namespace Halvane::Datagen

#endif // HALVANE_TOOLS_DATAGEN_WORKER_POOL_H
