/*
 * Builds SinkEvent values from the arguments of the three sink calls and stamps each with the
 * calling thread. It also filters or counts a list of events by kind.
 */
#include "tests/support/sink_event.h"

#include <cstring>

namespace velnor_test {

std::uint64_t fileTimeValue(const _FILETIME* time) {
  // The high part goes above the low: high 1 and low 5 give 4294967301.
  return (static_cast<std::uint64_t>(time->dwHighDateTime) << 32) | time->dwLowDateTime;
}

std::uint64_t fileTimeNow() {
  _FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return fileTimeValue(&now);
}

SinkEvent changeEvent(const char* name_bus, short cobID, int flag, unsigned char len,
                      const unsigned char* msg, const _FILETIME* timestamp) {
  SinkEvent e;
  e.kind = SinkEvent::Kind::kChange;
  e.bus = name_bus;
  e.cobID = cobID;
  e.flag = flag;
  e.len = len;
  // All eight bytes are copied whatever len says, so msg must point at eight readable bytes.
  std::memcpy(e.data, msg, sizeof e.data);
  e.time = fileTimeValue(timestamp);
  e.thread = GetCurrentThreadId();
  return e;
}

SinkEvent stateEvent(const char* name_bus, int flag, const _FILETIME* timestamp) {
  // Fields the call does not carry keep their zero defaults.
  SinkEvent e;
  e.kind = SinkEvent::Kind::kState;
  e.bus = name_bus;
  e.flag = flag;
  e.time = fileTimeValue(timestamp);
  e.thread = GetCurrentThreadId();
  return e;
}

SinkEvent errorEvent(const char* name_bus, LONG error, const _FILETIME* timestamp) {
  SinkEvent e;
  e.kind = SinkEvent::Kind::kError;
  e.bus = name_bus;
  e.error = error;
  e.time = fileTimeValue(timestamp);
  e.thread = GetCurrentThreadId();
  return e;
}

std::vector<SinkEvent> eventsOfKind(const std::vector<SinkEvent>& events, SinkEvent::Kind kind) {
  std::vector<SinkEvent> out;
  for (const SinkEvent& e : events)
    if (e.kind == kind)
      out.push_back(e);
  return out;
}

std::size_t countOfKind(const std::vector<SinkEvent>& events, SinkEvent::Kind kind) {
  std::size_t n = 0;
  for (const SinkEvent& e : events)
    n += e.kind == kind ? 1 : 0;
  return n;
}

}  // namespace velnor_test
