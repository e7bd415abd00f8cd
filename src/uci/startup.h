#ifndef HALVANE_UCI_STARTUP_H
#define HALVANE_UCI_STARTUP_H

// The engine's start-up after the path services: options, tables, threads, books, tablebases
// and network, in the order they depend on each other. The program runs it, and so does every
// tool that searches in its own process.

namespace Halvane {

void init_engine();

} // namespace Halvane

#endif // HALVANE_UCI_STARTUP_H
