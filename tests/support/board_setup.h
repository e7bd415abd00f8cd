#ifndef ORVEK_TESTS_SUPPORT_BOARD_SETUP_H
#define ORVEK_TESTS_SUPPORT_BOARD_SETUP_H

// The tables a Position needs, built once per test binary.

#include <mutex>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/psqt.h"

namespace OrvekTest {

inline void init_board_tables() {
    static std::once_flag once;
    std::call_once(once, [] {
        Halvane::PSQT::init();
        Halvane::Bitboards::init();
        Halvane::Position::init();
    });
}

} // namespace OrvekTest

#endif // ORVEK_TESTS_SUPPORT_BOARD_SETUP_H
