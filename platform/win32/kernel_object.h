// Kernel objects behind HANDLEs: a handle table and the waitable state that
// threads and events share. Internal to velnor_win32.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/win32/win32.h"

namespace velnor::win32 {

// A waitable object. Its state is guarded by waitMutex(); every change that
// may satisfy a wait is followed by waitCondition().notify_all().
class KernelObject {
 public:
  virtual ~KernelObject() = default;

  // REQUIRES: waitMutex() held. True when a wait on it would succeed now.
  virtual bool signalledLocked() const = 0;
  // REQUIRES: waitMutex() held and signalledLocked(). Takes the effect of a
  // satisfied wait (an auto-reset event resets itself).
  virtual void acquireLocked() {}
};

// One lock and one condition for all waits: WaitForMultipleObjects with
// wait_all must see and take several objects at once, and the process has
// few waiters, so a single condition costs little.
std::mutex& waitMutex();
std::condition_variable& waitCondition();

// Handle table. Handles are small multiples of 4, never reused while open.
HANDLE insertHandle(std::shared_ptr<KernelObject> object);
// Null (last error ERROR_INVALID_HANDLE) for an unknown or closed handle.
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle);

template <typename T>
std::shared_ptr<T> lookupAs(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(lookupHandle(handle));
  if (!object)
    SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace velnor::win32
