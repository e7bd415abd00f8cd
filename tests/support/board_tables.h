#ifndef HALVANE_TESTS_SUPPORT_BOARD_TABLES_H
#define HALVANE_TESTS_SUPPORT_BOARD_TABLES_H

namespace Halvane::TestSupport {

// Builds the piece-square, attack, Zobrist and cuckoo tables once per test binary, in
// start-up order.
void init_board_tables();

} // namespace Halvane::TestSupport

#endif // HALVANE_TESTS_SUPPORT_BOARD_TABLES_H
