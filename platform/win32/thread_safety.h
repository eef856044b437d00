// Lock contracts written for clang's thread-safety analysis (-Wthread-safety):
// which lock guards a field (VELNOR_GUARDED_BY), which a function needs held
// (VELNOR_REQUIRES), which it takes or gives back. Other compilers see
// nothing. velnor::Mutex and velnor::MutexLock are std::mutex and its scoped
// guard with those contracts, for code whose lock clang should check.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define VELNOR_TSA(x) __attribute__((x))
#else
#define VELNOR_TSA(x)
#endif

#define VELNOR_CAPABILITY(name) VELNOR_TSA(capability(name))
#define VELNOR_SCOPED_CAPABILITY VELNOR_TSA(scoped_lockable)
#define VELNOR_GUARDED_BY(lock) VELNOR_TSA(guarded_by(lock))
#define VELNOR_PT_GUARDED_BY(lock) VELNOR_TSA(pt_guarded_by(lock))
#define VELNOR_REQUIRES(...) VELNOR_TSA(requires_capability(__VA_ARGS__))
#define VELNOR_EXCLUDES(...) VELNOR_TSA(locks_excluded(__VA_ARGS__))
#define VELNOR_ACQUIRE(...) VELNOR_TSA(acquire_capability(__VA_ARGS__))
#define VELNOR_RELEASE(...) VELNOR_TSA(release_capability(__VA_ARGS__))
#define VELNOR_ACQUIRED_AFTER(...) VELNOR_TSA(acquired_after(__VA_ARGS__))
// For the few places a contract cannot be stated (teardown once no other
// thread is left); say why beside it.
#define VELNOR_NO_THREAD_SAFETY_ANALYSIS VELNOR_TSA(no_thread_safety_analysis)

namespace velnor {

class VELNOR_CAPABILITY("mutex") Mutex {
 public:
  void lock() VELNOR_ACQUIRE() { m_mutex.lock(); }
  void unlock() VELNOR_RELEASE() { m_mutex.unlock(); }

  // Waits for `changed` with this mutex held by the caller: released while
  // waiting, held again on return, so the analysis sees it held throughout.
  // Wakes may be spurious: the caller loops on its condition.
  void wait(std::condition_variable& changed) VELNOR_REQUIRES(this) {
    std::unique_lock<std::mutex> held(m_mutex, std::adopt_lock);
    changed.wait(held);
    held.release();  // still locked: the caller's guard unlocks it
  }

  // wait() that returns by `deadline` at the latest.
  template <typename Clock, typename Duration>
  void waitUntil(std::condition_variable& changed,
                 const std::chrono::time_point<Clock, Duration>& deadline) VELNOR_REQUIRES(this) {
    std::unique_lock<std::mutex> held(m_mutex, std::adopt_lock);
    changed.wait_until(held, deadline);
    held.release();
  }

 private:
  std::mutex m_mutex;
};

class VELNOR_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) VELNOR_ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
  ~MutexLock() VELNOR_RELEASE() { m_mutex.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_mutex;
};

}  // namespace velnor
