// Handle table, CloseHandle and the waits.
#include "platform/win32/kernel_object.h"

#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace velnor::win32 {
namespace {

// Maps handle values to shared owners of their objects. Because next starts at 4 and grows by 4, a
// handle is never 0, so it is never the null handle that failing creators return.
struct HandleTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;  // GUARDED_BY(mutex)
  std::uintptr_t next = 4;                                                    // GUARDED_BY(mutex)
};

// Never destroyed: threads may still close handles while the process exits.
HandleTable& table() {
  static auto* instance = new HandleTable;
  return *instance;
}

}  // namespace

// Allocated once and never deleted, like the table.
std::mutex& waitMutex() {
  static auto* instance = new std::mutex;
  return *instance;
}

std::condition_variable& waitCondition() {
  static auto* instance = new std::condition_variable;
  return *instance;
}

HANDLE insertHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  // Handles go 4, 8, 12 and so on, in the order objects were inserted.
  std::uintptr_t value = t.next;
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE handle) {
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A copy of the owner, so the object outlives a CloseHandle that runs while the caller still
  // uses it.
  return it->second;
}

bool eraseHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object;  // released after the table lock
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.objects.end())
    return false;
  object = std::move(it->second);
  t.objects.erase(it);
  return true;
}

}  // namespace velnor::win32

using namespace velnor::win32;

BOOL CloseHandle(HANDLE handle) {
  // A running thread keeps its own reference, so closing its handle only
  // forgets the handle.
  if (!eraseHandle(handle)) {
    // eraseHandle sets no last error on a miss, so it is set here.
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                             DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<KernelObject>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    // The owners are copied before waiting, so closing a handle during the wait cannot free an
    // object being waited on.
    auto object = lookupHandle(handles[i]);
    if (!object)
      return WAIT_FAILED;  // last error set by lookupHandle
    // With wait_all, the same object given twice fails with ERROR_INVALID_PARAMETER; without it,
    // duplicates are allowed.
    if (wait_all) {
      for (const auto& earlier : objects) {
        if (earlier == object) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
      }
    }
    objects.push_back(std::move(object));
  }

  // Returns the result once the wait is satisfied, or -1 to keep waiting.
  auto try_acquire = [&]() -> long {
    // Every object is checked before any is acquired, so an auto-reset event is not reset when the
    // wait as a whole cannot yet succeed.
    if (wait_all) {
      for (const auto& object : objects)
        if (!object->signalledLocked())
          return -1;
      for (const auto& object : objects)
        object->acquireLocked();
      return WAIT_OBJECT_0;
    }
    // The first signalled object in index order wins and only it is acquired. With objects 0 and 2
    // signalled, the result is WAIT_OBJECT_0 + 0 and object 2 keeps its state.
    for (DWORD i = 0; i < count; ++i) {
      if (objects[i]->signalledLocked()) {
        objects[i]->acquireLocked();
        return static_cast<long>(WAIT_OBJECT_0 + i);
      }
    }
    return -1;
  };

  // The lock is held from the first check into each wait. Setters change state under this same
  // mutex before notifying, so a signal between check and wait cannot be lost.
  std::unique_lock lock(waitMutex());
  long result = try_acquire();
  if (result >= 0)
    return static_cast<DWORD>(result);
  if (milliseconds == 0)
    return WAIT_TIMEOUT;
  if (milliseconds == INFINITE) {
    // Each wakeup checks again, since notify_all wakes every waiter and wakeups can be spurious.
    while ((result = try_acquire()) < 0)
      waitCondition().wait(lock);
    return static_cast<DWORD>(result);
  }
  // The deadline is fixed once, so repeated wakeups do not stretch the total wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while ((result = try_acquire()) < 0) {
    if (waitCondition().wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last check, so an object signalled right at the deadline is still taken.
      result = try_acquire();
      return result >= 0 ? static_cast<DWORD>(result) : WAIT_TIMEOUT;
    }
  }
  return static_cast<DWORD>(result);
}
