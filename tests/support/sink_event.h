// One event a test sink received from a CAN server (FireOnChange,
// FireOnState or FireOnError), made from the call's arguments.
#pragma once

#include "can_server/interface/can_server.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velnor_test {

struct SinkEvent {
  enum class Kind { kChange, kState, kError };
  Kind kind = Kind::kChange;
  std::string bus;  // name_bus
  short cobID = 0;
  int flag = 0;
  unsigned len = 0;
  std::uint8_t data[8] = {};
  LONG error = 0;
  std::uint64_t time = 0;  // the event's time stamp, 100 ns since 1601
  DWORD thread = 0;        // the thread that raised it
  long sequence = 0;       // order of arrival, where the sink keeps one
  int sink = 0;            // the id of the sink that recorded it, where it has one
};

// A FILETIME as one number of 100 ns since 1601.
std::uint64_t fileTimeValue(const _FILETIME* time);
std::uint64_t fileTimeNow();

// The events of the three calls; `thread` is the calling thread.
SinkEvent changeEvent(const char* name_bus, short cobID, int flag, unsigned char len,
                      const unsigned char* msg, const _FILETIME* timestamp);
SinkEvent stateEvent(const char* name_bus, int flag, const _FILETIME* timestamp);
SinkEvent errorEvent(const char* name_bus, LONG error, const _FILETIME* timestamp);

std::vector<SinkEvent> eventsOfKind(const std::vector<SinkEvent>& events, SinkEvent::Kind kind);
std::size_t countOfKind(const std::vector<SinkEvent>& events, SinkEvent::Kind kind);

}  // namespace velnor_test
