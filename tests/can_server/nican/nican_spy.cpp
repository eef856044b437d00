/*
 * Wraps each NI-CAN call the server library makes: every exported function below finds the next
 * definition of its own name with dlsym(RTLD_NEXT), forwards the arguments unchanged, and appends
 * a Call with the arguments, status and steady-clock times to one shared log. The log, one pending
 * after-open action and a condition variable are function-local statics behind a single mutex.
 * record appends under that mutex and then wakes every waitFor. Tests read the log through calls,
 * ofKind and sequence, and add their own markers with mark; clear empties both the log and any
 * unused action.
 */
#include "tests/can_server/nican/nican_spy.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace nican_spy {
namespace {

// Function-local statics are built on first use, so the mutex exists even if an interposed call
// arrives before this file's other static objects are initialised.
std::mutex& lock() {
  static std::mutex m;
  return m;
}
// Notified after every append so that waitFor re-checks its predicate; waiters sleep on lock().
std::condition_variable& changed() {
  static std::condition_variable cv;
  return cv;
}
std::vector<Call>& log() {  // guarded by lock()
  static std::vector<Call> calls;
  return calls;
}

// Steady-clock milliseconds, so begin/end stamps keep their order if wall time moves; the epoch is
// unspecified, so only differences between stamps mean anything.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Holds at most one pending action; an empty std::function means none is set.
std::function<void(NCTYPE_OBJH)>& afterOpen() {  // guarded by lock()
  static std::function<void(NCTYPE_OBJH)> action;
  return action;
}

// Empties the slot under the lock, so only one open runs the action. The caller invokes it after
// the lock is released, so the action may itself make recorded NI-CAN calls without deadlocking on
// lock().
std::function<void(NCTYPE_OBJH)> takeAfterOpen() {
  std::lock_guard<std::mutex> guard(lock());
  return std::exchange(afterOpen(), nullptr);
}

void record(Call call) {
  {
    std::lock_guard<std::mutex> guard(lock());
    log().push_back(std::move(call));
  }
  // Notifies after the lock is dropped, so woken waiters do not at once block on it again.
  changed().notify_all();
}

// The stand-in's own function of that name, further down the lookup order.
template <class Fn>
Fn real(const char* name) {
  // RTLD_NEXT skips this program's own definition, so the lookup finds the next loaded object
  // exporting the name instead of recursing into this wrapper.
  void* symbol = dlsym(RTLD_NEXT, name);
  // A missing symbol aborts with dlerror's text rather than handing back a null pointer to be
  // called later.
  if (symbol == nullptr) {
    std::fprintf(stderr, "nican_spy: %s not found: %s\n", name, dlerror());
    std::abort();
  }
  return reinterpret_cast<Fn>(symbol);
}

}  // namespace

// Returns a copy, so callers inspect it without holding the lock while later calls keep appending.
std::vector<Call> calls() {
  std::lock_guard<std::mutex> guard(lock());
  return log();
}

void clear() {
  std::lock_guard<std::mutex> guard(lock());
  log().clear();
  // Also drops an unused afterNextOpen action, so it cannot fire during a later case.
  afterOpen() = nullptr;
}

void afterNextOpen(std::function<void(NCTYPE_OBJH handle)> action) {
  std::lock_guard<std::mutex> guard(lock());
  // Replaces any action set earlier and not yet run.
  afterOpen() = std::move(action);
}

void mark(const std::string& text) {
  Call call;
  call.kind = Call::Kind::kMark;
  call.text = text;
  // A marker takes no time: begin and end share one stamp.
  call.begin_ms = call.end_ms = nowMs();
  record(std::move(call));
}

// The predicate form of wait_for checks done before sleeping, so a condition already met returns
// true at once, and a timeout of 0 checks only once. done runs with the lock held, so it must not
// call calls(), mark or any recorded NI-CAN function.
bool waitFor(const std::function<bool(const std::vector<Call>&)>& done, int timeout_ms) {
  std::unique_lock<std::mutex> guard(lock());
  return changed().wait_for(guard, std::chrono::milliseconds(timeout_ms),
                            [&] { return done(log()); });
}

std::vector<Call> ofKind(const std::vector<Call>& calls, Call::Kind kind) {
  std::vector<Call> out;
  for (const Call& c : calls)
    if (c.kind == kind)
      out.push_back(c);
  return out;
}

std::vector<std::string> sequence(const std::vector<Call>& calls,
                                  const std::vector<Call::Kind>& kinds) {
  std::vector<std::string> out;
  for (const Call& c : calls) {
    // Markers are always kept, whatever kinds asks for.
    bool wanted = c.kind == Call::Kind::kMark;
    for (Call::Kind k : kinds)
      wanted = wanted || c.kind == k;
    if (!wanted)
      continue;
    // 64 bytes covers the longest form, "attr:0x" plus eight hex digits.
    char text[64];
    switch (c.kind) {
      case Call::Kind::kAction:
        // Only the reset and start opcodes get names; any other opcode shows as "action".
        out.push_back(c.arg == NC_OP_RESET ? "reset" : c.arg == NC_OP_START ? "start" : "action");
        break;
      case Call::Kind::kWrite:
        out.push_back("write");
        break;
      case Call::Kind::kWait:
        // The mask is printed as unpadded lower-case hex, so desired 0x31 gives "wait:31".
        std::snprintf(text, sizeof text, "wait:%x", c.arg);
        out.push_back(text);
        break;
      case Call::Kind::kGetAttribute:
        // Ids are eight upper-case hex digits: 0x80000011 gives "attr:0x80000011".
        std::snprintf(text, sizeof text, "attr:0x%08X", c.arg);
        out.push_back(text);
        break;
      case Call::Kind::kRead:
        out.push_back("read");
        break;
      case Call::Kind::kMark:
        out.push_back(c.text);
        break;
      // Config, open and close calls land here when asked for.
      default:
        out.push_back("other");
        break;
    }
  }
  return out;
}

}  // namespace nican_spy

using nican_spy::Call;

// The interposed calls. Each is exported from the test program (see the
// link options in CMakeLists.txt), so the server library binds to it.
extern "C" {

NCTYPE_STATUS ncConfig(const char* obj_name, std::uint32_t num_attrs, const NCTYPE_ATTRID* attr_ids,
                       const std::uint32_t* attr_values) {
  // Looked up once, on the first call, through a thread-safe static initialiser.
  static auto fn = nican_spy::real<decltype(&ncConfig)>("ncConfig");
  Call call;
  call.kind = Call::Kind::kConfig;
  call.text = obj_name;
  // Copies num_attrs entries from each array, so both must hold at least that many.
  call.ids.assign(attr_ids, attr_ids + num_attrs);
  call.values.assign(attr_values, attr_values + num_attrs);
  call.begin_ms = nican_spy::nowMs();
  // The stamps bracket only the forwarded call, not the bookkeeping around it.
  call.status = fn(obj_name, num_attrs, attr_ids, attr_values);
  call.end_ms = nican_spy::nowMs();
  NCTYPE_STATUS status = call.status;
  nican_spy::record(std::move(call));
  return status;
}

NCTYPE_STATUS ncOpenObject(const char* obj_name, NCTYPE_OBJH* handle) {
  static auto fn = nican_spy::real<decltype(&ncOpenObject)>("ncOpenObject");
  Call call;
  call.kind = Call::Kind::kOpen;
  call.text = obj_name;
  call.begin_ms = nican_spy::nowMs();
  call.status = fn(obj_name, handle);
  call.end_ms = nican_spy::nowMs();
  // The handle is read back only on success; a failed open logs handle 0.
  if (call.status == 0)
    call.handle = *handle;
  NCTYPE_STATUS status = call.status;
  nican_spy::record(std::move(call));
  // The action runs after the open is logged and before control returns to the server, so it sees
  // the open in calls() and acts before the server's next step.
  if (status == 0)
    if (auto action = nican_spy::takeAfterOpen())
      action(*handle);
  return status;
}

NCTYPE_STATUS ncCloseObject(NCTYPE_OBJH handle) {
  static auto fn = nican_spy::real<decltype(&ncCloseObject)>("ncCloseObject");
  Call call;
  call.kind = Call::Kind::kClose;
  call.handle = handle;
  call.begin_ms = nican_spy::nowMs();
  call.status = fn(handle);
  call.end_ms = nican_spy::nowMs();
  NCTYPE_STATUS status = call.status;
  nican_spy::record(std::move(call));
  return status;
}

NCTYPE_STATUS ncWaitForState(NCTYPE_OBJH handle, NCTYPE_STATE desired, std::uint32_t timeout_ms,
                             NCTYPE_STATE* state) {
  static auto fn = nican_spy::real<decltype(&ncWaitForState)>("ncWaitForState");
  Call call;
  call.kind = Call::Kind::kWait;
  call.handle = handle;
  call.arg = desired;
  call.timeout_ms = timeout_ms;
  call.begin_ms = nican_spy::nowMs();
  call.status = fn(handle, desired, timeout_ms, state);
  call.end_ms = nican_spy::nowMs();
  // The state is copied whatever the status, so the caller's pointer must be valid even for a
  // failing wait.
  call.value = *state;
  NCTYPE_STATUS status = call.status;
  nican_spy::record(std::move(call));
  return status;
}

NCTYPE_STATUS ncRead(NCTYPE_OBJH handle, std::uint32_t size, void* data) {
  static auto fn = nican_spy::real<decltype(&ncRead)>("ncRead");
  Call call;
  call.kind = Call::Kind::kRead;
  call.handle = handle;
  call.begin_ms = nican_spy::nowMs();
  call.status = fn(handle, size, data);
  call.end_ms = nican_spy::nowMs();
  // The identifier is kept only for a successful read into a buffer of exactly one
  // NCTYPE_CAN_STRUCT; otherwise value stays 0.
  if (call.status == 0 && size == sizeof(NCTYPE_CAN_STRUCT))
    call.value = static_cast<const NCTYPE_CAN_STRUCT*>(data)->ArbitrationId;
  NCTYPE_STATUS status = call.status;
  nican_spy::record(std::move(call));
  return status;
}

NCTYPE_STATUS ncWrite(NCTYPE_OBJH handle, std::uint32_t size, const void* data) {
  static auto fn = nican_spy::real<decltype(&ncWrite)>("ncWrite");
  Call call;
  call.kind = Call::Kind::kWrite;
  call.handle = handle;
  // The frame is captured only when size equals one NCTYPE_CAN_FRAME; any other size leaves it
  // zeroed.
  if (size == sizeof call.frame)
    std::memcpy(&call.frame, data, sizeof call.frame);
  call.begin_ms = nican_spy::nowMs();
  call.status = fn(handle, size, data);
  call.end_ms = nican_spy::nowMs();
  if (call.status == 0 && size == sizeof(NCTYPE_CAN_STRUCT))
    call.value = static_cast<const NCTYPE_CAN_STRUCT*>(data)->ArbitrationId;
  NCTYPE_STATUS status = call.status;
  nican_spy::record(std::move(call));
  return status;
}

NCTYPE_STATUS ncGetAttribute(NCTYPE_OBJH handle, NCTYPE_ATTRID attr_id, std::uint32_t size,
                             void* value) {
  static auto fn = nican_spy::real<decltype(&ncGetAttribute)>("ncGetAttribute");
  Call call;
  call.kind = Call::Kind::kGetAttribute;
  call.handle = handle;
  call.arg = attr_id;
  call.begin_ms = nican_spy::nowMs();
  call.status = fn(handle, attr_id, size, value);
  call.end_ms = nican_spy::nowMs();
  // Only 4-byte attributes, the width of value, are captured; other sizes leave it 0.
  if (call.status == 0 && size == 4)
    std::memcpy(&call.value, value, 4);
  NCTYPE_STATUS status = call.status;
  nican_spy::record(std::move(call));
  return status;
}

NCTYPE_STATUS ncAction(NCTYPE_OBJH handle, NCTYPE_OPCODE opcode, std::uint32_t param) {
  static auto fn = nican_spy::real<decltype(&ncAction)>("ncAction");
  Call call;
  call.kind = Call::Kind::kAction;
  call.handle = handle;
  call.arg = opcode;
  call.begin_ms = nican_spy::nowMs();
  // param is forwarded but not recorded.
  call.status = fn(handle, opcode, param);
  call.end_ms = nican_spy::nowMs();
  NCTYPE_STATUS status = call.status;
  nican_spy::record(std::move(call));
  return status;
}

}  // extern "C"
