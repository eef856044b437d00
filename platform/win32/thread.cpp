// Threads over pthreads. The thread object outlives its handle while the
// thread runs: the running thread holds its own reference.
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "platform/win32/kernel_object.h"

namespace velnor::win32 {
namespace {

// One counter serves both CreateThread and GetCurrentThreadId and starts at 1, so ids do not
// collide, and 0 in t_thread_id means no id yet.
std::atomic<DWORD> g_next_thread_id{1};
thread_local DWORD t_thread_id = 0;

// Signalled once its start routine has returned. It does not override acquireLocked, so it stays
// signalled and every waiter is released.
class Thread final : public KernelObject {
 public:
  Thread(LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD id, bool suspended)
      : start_(start), parameter_(parameter), id_(id), suspended_(suspended) {}

  bool signalledLocked() const override { return finished_; }

  void run() {
    // Set before the suspend wait, so GetCurrentThreadId inside the start routine returns the id
    // that CreateThread reported.
    t_thread_id = id_;
    {
      std::unique_lock lock(waitMutex());
      // A thread made with CREATE_SUSPENDED already exists as a pthread, but blocks here until
      // ResumeThread clears suspended_ and notifies.
      while (suspended_)
        waitCondition().wait(lock);
    }
    // Runs without waitMutex, so the routine may wait on objects or set events itself.
    DWORD code = start_(parameter_);
    {
      std::lock_guard lock(waitMutex());
      exit_code_ = code;
      // The exit code and finished_ change together under the lock, and only then are waiters
      // notified.
      finished_ = true;
    }
    waitCondition().notify_all();
  }

  // REQUIRES: waitMutex() held.
  DWORD exitCodeLocked() const { return finished_ ? exit_code_ : STILL_ACTIVE; }
  // REQUIRES: waitMutex() held. Returns the previous suspend count.
  DWORD resumeLocked() {
    // The suspend count here is only 0 or 1. CREATE_SUSPENDED followed by two ResumeThread calls
    // returns 1, then 0.
    DWORD previous = suspended_ ? 1 : 0;
    suspended_ = false;
    return previous;
  }

 private:
  const LPTHREAD_START_ROUTINE start_;
  const LPVOID parameter_;
  const DWORD id_;
  bool suspended_;         // GUARDED_BY(waitMutex())
  bool finished_ = false;  // GUARDED_BY(waitMutex())
  DWORD exit_code_ = 0;    // GUARDED_BY(waitMutex())
};

// The heap reference keeps the Thread alive through run() even after CloseHandle has erased its
// handle, and it is freed on return.
void* threadMain(void* argument) {
  // Take over the reference that CreateThread handed to this thread.
  std::unique_ptr<std::shared_ptr<Thread>> self(static_cast<std::shared_ptr<Thread>*>(argument));
  (*self)->run();
  return nullptr;
}

}  // namespace
}  // namespace velnor::win32

using velnor::win32::Thread;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD thread_id) {
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The id is taken before pthread_create, so a failed creation still uses one up.
  DWORD id = velnor::win32::g_next_thread_id.fetch_add(1);
  auto thread = std::make_shared<Thread>(start, parameter, id, (flags & CREATE_SUSPENDED) != 0);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Detached, never joined: completion is seen only through finished_.
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stack_size != 0)
    pthread_attr_setstacksize(&attributes, stack_size);
  // This reference belongs to the new thread. If creation fails, threadMain never runs, so it is
  // deleted here.
  auto* reference = new std::shared_ptr<Thread>(thread);
  pthread_t native;
  int error = pthread_create(&native, &attributes, velnor::win32::threadMain, reference);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    delete reference;
    SetLastError(velnorWin32ErrorFromErrno(error));
    return nullptr;
  }
  if (thread_id != nullptr)
    *thread_id = id;
  return velnor::win32::insertHandle(std::move(thread));
}

DWORD ResumeThread(HANDLE handle) {
  auto thread = velnor::win32::lookupAs<Thread>(handle);
  // (DWORD)-1 signals failure, with the last error set by lookupAs.
  if (!thread)
    return static_cast<DWORD>(-1);
  DWORD previous;
  {
    std::lock_guard lock(velnor::win32::waitMutex());
    previous = thread->resumeLocked();
  }
  velnor::win32::waitCondition().notify_all();
  return previous;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exit_code) {
  if (exit_code == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto thread = velnor::win32::lookupAs<Thread>(handle);
  if (!thread)
    return FALSE;
  std::lock_guard lock(velnor::win32::waitMutex());
  *exit_code = thread->exitCodeLocked();
  return TRUE;
}

DWORD GetCurrentThreadId() {
  // Threads not made by CreateThread get their id on first use.
  if (velnor::win32::t_thread_id == 0)
    velnor::win32::t_thread_id = velnor::win32::g_next_thread_id.fetch_add(1);
  return velnor::win32::t_thread_id;
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == INFINITE) {
    // pause returns after each handled signal, so the loop keeps the thread asleep for good.
    for (;;)
      pause();
  }
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  // 1500 ms splits into 1 s and 500000000 ns.
  timespec request{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the time still left back into request, so after a signal the sleep resumes
  // for only the rest.
  while (nanosleep(&request, &request) != 0 && errno == EINTR) {
  }
}
