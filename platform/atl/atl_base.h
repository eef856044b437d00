// Foundations of the ATL subset: the critical sections behind object and
// module locks, the multithreaded thread model, and the link from objects to
// the module object of the library (or program) they live in.
#pragma once

#include "platform/com/com.h"
#include "platform/win32/thread_safety.h"

// Everything that reaches the module object binds inside its own library:
// two servers loaded into one process each keep their own module.
#define VELNOR_ATL_HIDDEN __attribute__((visibility("hidden")))

// A critical section that records whether it was initialised, so that Term
// (and the destructor) delete it only then. Re-entrant for the owning thread.
class VELNOR_CAPABILITY("mutex") CComCriticalSection {
 public:
  CComCriticalSection() = default;
  ~CComCriticalSection() { Term(); }
  CComCriticalSection(const CComCriticalSection&) = delete;
  CComCriticalSection& operator=(const CComCriticalSection&) = delete;

  // S_OK; a second Init keeps the section as it is.
  HRESULT Init() {
    if (!m_bInitialized) {
      InitializeCriticalSection(&m_sec);
      m_bInitialized = true;
    }
    return S_OK;
  }
  // Deletes the section if it was initialised; S_OK either way.
  HRESULT Term() {
    if (m_bInitialized) {
      DeleteCriticalSection(&m_sec);
      m_bInitialized = false;
    }
    return S_OK;
  }
  // Requires Init.
  HRESULT Lock() VELNOR_ACQUIRE() {
    EnterCriticalSection(&m_sec);
    return S_OK;
  }
  HRESULT Unlock() VELNOR_RELEASE() {
    LeaveCriticalSection(&m_sec);
    return S_OK;
  }
  bool IsInitialized() const { return m_bInitialized; }

 private:
  CRITICAL_SECTION m_sec;
  bool m_bInitialized = false;
};

// Initialised on construction, deleted on destruction.
class CComAutoCriticalSection : public CComCriticalSection {
 public:
  CComAutoCriticalSection() { Init(); }
};

// Holds a lock for a scope.
template <class TLock>
class VELNOR_SCOPED_CAPABILITY CComCritSecLock {
 public:
  explicit CComCritSecLock(TLock& lock) VELNOR_ACQUIRE(lock) : m_lock(lock) { m_lock.Lock(); }
  ~CComCritSecLock() VELNOR_RELEASE() { m_lock.Unlock(); }
  CComCritSecLock(const CComCritSecLock&) = delete;
  CComCritSecLock& operator=(const CComCritSecLock&) = delete;

 private:
  TLock& m_lock;
};

// Free threading: counts change by interlocked operations, locks are real.
struct CComMultiThreadModel {
  static ULONG Increment(LONG volatile* p) { return static_cast<ULONG>(InterlockedIncrement(p)); }
  static ULONG Decrement(LONG volatile* p) { return static_cast<ULONG>(InterlockedDecrement(p)); }
  using CriticalSection = CComCriticalSection;
  using AutoCriticalSection = CComAutoCriticalSection;
  using ThreadModelNoCS = CComMultiThreadModel;
};

class CComModule;

// The module object of this library: set by CComModule's constructor, reset
// by its destructor. Each library or program has exactly one module object.
extern VELNOR_ATL_HIDDEN CComModule* _pAtlModule;

// Raise or lower the lock count of this library's module; they return the
// new count (0 when there is no module object).
VELNOR_ATL_HIDDEN LONG AtlModuleLock();
VELNOR_ATL_HIDDEN LONG AtlModuleUnlock();
