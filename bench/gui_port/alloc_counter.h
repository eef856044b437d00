// Counts heap allocations of the whole process (global operator new), so a
// benchmark can show that a path allocates nothing per frame.
#pragma once

#include <atomic>
#include <cstdint>

namespace gui_port_bench {

std::uint64_t allocations();
// Allocations made on threads that called markThread (the receive thread,
// marked from inside the view).
std::uint64_t markedAllocations();
void markThread();

}  // namespace gui_port_bench
