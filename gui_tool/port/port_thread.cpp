#include "gui_tool/port/port_thread.h"

#include "platform/com/com.h"

bool enterPortThread() {
  // Never uninitialised: the thread stays in the apartment until it ends.
  thread_local const bool joined = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  return joined;
}
