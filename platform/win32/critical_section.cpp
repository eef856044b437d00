// Critical sections (re-entrant for the owner) and interlocked counters.
#include <mutex>

#include "platform/win32/win32.h"

namespace {
// Valid only between InitializeCriticalSection and DeleteCriticalSection, which sets impl back to
// null.
std::recursive_mutex* mutexOf(LPCRITICAL_SECTION cs) {
  return static_cast<std::recursive_mutex*>(cs->impl);
}
}  // namespace

// Each section owns its own heap-allocated recursive mutex, so the owning thread may enter again,
// and each Enter needs a matching Leave.
void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  cs->impl = new std::recursive_mutex;
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  delete mutexOf(cs);
  cs->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  mutexOf(cs)->lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  return mutexOf(cs)->try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  mutexOf(cs)->unlock();
}

// add_fetch gives the value after the change, so incrementing 0 returns 1.
LONG InterlockedIncrement(LONG volatile* value) {
  return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* value) {
  return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  // On a mismatch the builtin stores the current value into comparand. Example: target 5 and
  // comparand 3 leave target at 5 and return 5.
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return comparand;  // the value found, whether or not it was exchanged
}
