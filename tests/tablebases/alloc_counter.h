#ifndef HALVANE_TESTS_TABLEBASES_ALLOC_COUNTER_H
#define HALVANE_TESTS_TABLEBASES_ALLOC_COUNTER_H

namespace Halvane::TbTest {

// Allocations made through operator new by this test program so far.
long allocation_count();

} // namespace Halvane::TbTest

#endif // HALVANE_TESTS_TABLEBASES_ALLOC_COUNTER_H
