// Events: manual reset (stays signalled until ResetEvent) and auto reset
// (a satisfied wait resets it, so one SetEvent releases one waiter).
#include <memory>

#include "platform/win32/kernel_object.h"

namespace velnor::win32 {
namespace {

class Event final : public KernelObject {
 public:
  Event(bool manual_reset, bool signalled) : manual_reset_(manual_reset), signalled_(signalled) {}

  bool signalledLocked() const override { return signalled_; }
  void acquireLocked() override {
    if (!manual_reset_)
      signalled_ = false;
  }
  void setLocked(bool signalled) { signalled_ = signalled; }

 private:
  const bool manual_reset_;
  bool signalled_;  // GUARDED_BY(waitMutex())
};

}  // namespace
}  // namespace velnor::win32

using velnor::win32::Event;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
  if (name != nullptr) {
    // Named events are shared between processes on Windows; nothing here uses them.
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return velnor::win32::insertHandle(
      std::make_shared<Event>(manual_reset != FALSE, initial_state != FALSE));
}

BOOL SetEvent(HANDLE handle) {
  auto event = velnor::win32::lookupAs<Event>(handle);
  if (!event)
    return FALSE;
  {
    std::lock_guard lock(velnor::win32::waitMutex());
    event->setLocked(true);
  }
  velnor::win32::waitCondition().notify_all();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  auto event = velnor::win32::lookupAs<Event>(handle);
  if (!event)
    return FALSE;
  std::lock_guard lock(velnor::win32::waitMutex());
  event->setLocked(false);
  return TRUE;
}
