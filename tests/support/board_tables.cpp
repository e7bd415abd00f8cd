/*
 * Builds the engine's lookup tables behind a call_once, so fixtures may call it repeatedly or from
 * several threads.
 */
#include "support/board_tables.h"

#include <mutex>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/psqt.h"

namespace Halvane::TestSupport {

void init_board_tables() {
    static std::once_flag once;
    std::call_once(once, [] {
        PSQT::init();
        Bitboards::init();
        Position::init();
    });
}

} // namespace Halvane::TestSupport
