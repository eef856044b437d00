/*
 * Replaces the global operator new so that each allocation bumps a process-wide counter, and a
 * second counter when the calling thread has set its thread-local mark. The deletes only free what
 * malloc returned.
 */
#include "bench/gui_port/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_marked{0};
thread_local bool t_marked = false;
}  // namespace

namespace gui_port_bench {
std::uint64_t allocations() {
  return g_allocations.load(std::memory_order_relaxed);
}
std::uint64_t markedAllocations() {
  return g_marked.load(std::memory_order_relaxed);
}
void markThread() {
  t_marked = true;
}
}  // namespace gui_port_bench

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (t_marked)
    g_marked.fetch_add(1, std::memory_order_relaxed);
  // A zero-byte request asks malloc for one byte, so a successful call still returns a usable
  // pointer.
  if (void* p = std::malloc(size == 0 ? 1 : size))
    return p;
  throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
  // Routing through operator new counts an array allocation once.
  return operator new(size);
}

void operator delete(void* p) noexcept {
  std::free(p);
}

void operator delete[](void* p) noexcept {
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
