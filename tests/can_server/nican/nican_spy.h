// A recording layer over the NI-CAN stand-in for tests: the test program
// defines the NI-CAN calls itself and exports them, so the server library's
// calls bind here first; each call is recorded and passed on unchanged to
// the stand-in. Failures are still injected through the virtual bus.
#pragma once

#include "platform/nican/nican.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nican_spy {

struct Call {
  enum class Kind { kConfig, kOpen, kClose, kWait, kRead, kWrite, kGetAttribute, kAction, kMark };
  Kind kind = Kind::kMark;
  NCTYPE_OBJH handle = 0;             // the handle passed, or the one an open gave
  std::string text;                   // config, open: object name; mark: its text
  std::vector<std::uint32_t> ids;     // config: attribute ids
  std::vector<std::uint32_t> values;  // config: attribute values
  std::uint32_t arg = 0;              // wait: state mask; get-attribute: id; action: opcode
  std::uint32_t timeout_ms = 0;       // wait
  std::uint32_t value = 0;            // get-attribute: the value read; read: the identifier
  NCTYPE_CAN_FRAME frame{};           // write: the frame passed
  NCTYPE_STATUS status = 0;           // the call's result
  std::int64_t begin_ms = 0;          // steady clock, around the call
  std::int64_t end_ms = 0;
};

std::vector<Call> calls();
// Clears the calls and any action set with afterNextOpen.
void clear();
// Runs `action` once, right after the next successful open, before the
// server goes on (and so before its receive thread starts).
void afterNextOpen(std::function<void(NCTYPE_OBJH handle)> action);
// Records a marker (a test's own event) in the same order as the calls.
void mark(const std::string& text);
// Waits up to timeout_ms until `done` holds of the calls; true if it did.
bool waitFor(const std::function<bool(const std::vector<Call>&)>& done, int timeout_ms = 5000);

// Helpers for the checks.
std::vector<Call> ofKind(const std::vector<Call>& calls, Call::Kind kind);
// The calls of the given kinds (and markers), as short words in order:
// "reset", "start", "write", "wait:2", "attr:0x80000011", or the marker text.
std::vector<std::string> sequence(const std::vector<Call>& calls,
                                  const std::vector<Call::Kind>& kinds);

}  // namespace nican_spy
