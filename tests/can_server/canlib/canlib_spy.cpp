#include "tests/can_server/canlib/canlib_spy.h"

#include "platform/canlib/canlib.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace pimbry_test {
namespace {

// Guards the three containers below, which server threads write from inside CANlib calls while the
// test thread reads and clears them.
std::mutex spy_lock;
std::vector<CanCall> calls;
// At most one pending status per function name; a second spyFailNext for the same name replaces
// the first before it is used.
std::map<std::string, int> failures;
std::map<std::string, std::function<void(int)>> after_calls;

// Every CANlib call the server makes that returns a status; each of them
// can be made to fail. canInitializeLibrary returns nothing.
const std::set<std::string>& failableCalls() {
  // A function-local static, built once on first use; spyFailNext checks names against it so that
  // a misspelt name throws instead of silently never firing.
  static const std::set<std::string> names = {
      "canOpenChannel", "canIoCtl",     "canSetBusParams", "canSetBusOutputControl",
      "canBusOn",       "canBusOff",    "canReadStatus",   "canReadWait",
      "canWrite",       "canWriteSync", "canClose",        "canGetErrorText"};
  return names;
}

template <class Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// A failure set for `function`, consumed.
bool takeFailure(const char* function, int* status) {
  // The find and the erase happen under one lock, so two threads making the same call cannot both
  // take a single injected failure.
  std::lock_guard<std::mutex> guard(spy_lock);
  auto it = failures.find(function);
  if (it == failures.end())
    return false;
  *status = it->second;
  failures.erase(it);
  return true;
}

// The call's result: an injected failure, else what `real` gives.
template <class Real>
auto failedOr(const char* function, Real real) -> decltype(real()) {
  int status;
  if (takeFailure(function, &status))
    return static_cast<decltype(real())>(status);
  return real();
}

std::function<void(int)> takeAfter(const char* function) {
  std::lock_guard<std::mutex> guard(spy_lock);
  auto it = after_calls.find(function);
  if (it == after_calls.end())
    return nullptr;
  // The action is moved out and erased under the lock, so it runs once even when two calls race.
  std::function<void(int)> action = std::move(it->second);
  after_calls.erase(it);
  return action;
}

// Records the call, then runs an action set for it (outside the spy's lock,
// so the action may call the server).
long record(const char* function, int handle, std::vector<long> args, long result) {
  {
    // The record is stored before the action runs, so an action can already see its triggering
    // call in spyCalls. The lock is dropped first because std::mutex is not recursive, and server
    // calls made by the action come back through record.
    std::lock_guard<std::mutex> guard(spy_lock);
    calls.push_back(CanCall{function, handle, std::move(args), result});
  }
  if (auto action = takeAfter(function))
    action(handle);
  return result;
}

}  // namespace

// Also drops pending failures and actions, so one left unused by an earlier loop iteration cannot
// fire in a later one.
void spyClear() {
  std::lock_guard<std::mutex> guard(spy_lock);
  calls.clear();
  failures.clear();
  after_calls.clear();
}

void spyAfterNext(const std::string& function, std::function<void(int handle)> action) {
  std::lock_guard<std::mutex> guard(spy_lock);
  after_calls[function] = std::move(action);
}

std::vector<CanCall> spyCalls() {
  std::lock_guard<std::mutex> guard(spy_lock);
  return calls;
}

// Filters one snapshot, so the result is consistent even while new calls arrive.
std::vector<CanCall> spyCalls(const std::string& function) {
  std::vector<CanCall> out;
  for (const CanCall& call : spyCalls())
    if (call.function == function)
      out.push_back(call);
  return out;
}

int spyHandleOfChannel(int channel) {
  int handle = -1;
  // Keeps the last match, so after a channel is reopened the newer handle wins. After a failed
  // open, the recorded result is the failure status, not -1.
  for (const CanCall& call : spyCalls("canOpenChannel"))
    if (call.handle == channel)
      handle = static_cast<int>(call.result);
  return handle;
}

void spyFailNext(const std::string& function, int status) {
  // The name is checked before the lock is taken; on an unknown name nothing is stored.
  if (failableCalls().count(function) == 0)
    throw std::invalid_argument("spyFailNext: the server makes no CANlib call " + function);
  std::lock_guard<std::mutex> guard(spy_lock);
  failures[function] = status;
}

}  // namespace pimbry_test

using pimbry_test::failedOr;
using pimbry_test::record;

extern "C" {

canHandle canOpenChannel(int channel, int flags) {
  // Resolved once per function; static local initialisation is thread-safe, so concurrent first
  // calls look the symbol up only once.
  static auto real = pimbry_test::next<canHandle (*)(int, int)>("canOpenChannel");
  canHandle result = failedOr("canOpenChannel", [&] { return real(channel, flags); });
  // The record's handle field holds the channel number and its result holds the returned handle,
  // which is what spyHandleOfChannel reads back.
  return static_cast<canHandle>(record("canOpenChannel", channel, {flags}, result));
}

canStatus canIoCtl(canHandle handle, unsigned int func, void* buf, unsigned int buflen) {
  static auto real =
      pimbry_test::next<canStatus (*)(canHandle, unsigned, void*, unsigned)>("canIoCtl");
  canStatus result = failedOr("canIoCtl", [&] { return real(handle, func, buf, buflen); });
  // The buffer pointer is recorded only as present (1) or absent (0), so tests compare its
  // presence and not an address.
  record("canIoCtl", handle, {static_cast<long>(func), buf != nullptr ? 1L : 0L, buflen}, result);
  return result;
}

canStatus canSetBusParams(canHandle handle, long freq, unsigned int tseg1, unsigned int tseg2,
                          unsigned int sjw, unsigned int noSamp, unsigned int syncmode) {
  static auto real = pimbry_test::next<canStatus (*)(canHandle, long, unsigned, unsigned, unsigned,
                                                     unsigned, unsigned)>("canSetBusParams");
  canStatus result = failedOr(
      "canSetBusParams", [&] { return real(handle, freq, tseg1, tseg2, sjw, noSamp, syncmode); });
  record("canSetBusParams", handle,
         {freq, static_cast<long>(tseg1), static_cast<long>(tseg2), static_cast<long>(sjw),
          static_cast<long>(noSamp), static_cast<long>(syncmode)},
         result);
  return result;
}

canStatus canSetBusOutputControl(canHandle handle, unsigned int drivertype) {
  static auto real =
      pimbry_test::next<canStatus (*)(canHandle, unsigned)>("canSetBusOutputControl");
  canStatus result = failedOr("canSetBusOutputControl", [&] { return real(handle, drivertype); });
  record("canSetBusOutputControl", handle, {static_cast<long>(drivertype)}, result);
  return result;
}

canStatus canBusOn(canHandle handle) {
  static auto real = pimbry_test::next<canStatus (*)(canHandle)>("canBusOn");
  canStatus result = failedOr("canBusOn", [&] { return real(handle); });
  record("canBusOn", handle, {}, result);
  return result;
}

canStatus canBusOff(canHandle handle) {
  static auto real = pimbry_test::next<canStatus (*)(canHandle)>("canBusOff");
  canStatus result = failedOr("canBusOff", [&] { return real(handle); });
  record("canBusOff", handle, {}, result);
  return result;
}

// The receive rounds' calls are not recorded (they run all the time), but
// can be made to fail like the others.
canStatus canReadStatus(canHandle handle, unsigned long* flags) {
  static auto real = pimbry_test::next<canStatus (*)(canHandle, unsigned long*)>("canReadStatus");
  return failedOr("canReadStatus", [&] { return real(handle, flags); });
}

canStatus canReadWait(canHandle handle, long* id, void* msg, unsigned int* dlc, unsigned int* flags,
                      unsigned long* time, unsigned long timeout) {
  static auto real = pimbry_test::next<canStatus (*)(canHandle, long*, void*, unsigned*, unsigned*,
                                                     unsigned long*, unsigned long)>("canReadWait");
  return failedOr("canReadWait", [&] { return real(handle, id, msg, dlc, flags, time, timeout); });
}

canStatus canWrite(canHandle handle, long id, const void* msg, unsigned int dlc,
                   unsigned int flags) {
  static auto real =
      pimbry_test::next<canStatus (*)(canHandle, long, const void*, unsigned, unsigned)>(
          "canWrite");
  canStatus result = failedOr("canWrite", [&] { return real(handle, id, msg, dlc, flags); });
  // The id, dlc and flags are recorded, but not the data bytes.
  record("canWrite", handle, {id, static_cast<long>(dlc), static_cast<long>(flags)}, result);
  return result;
}

canStatus canWriteSync(canHandle handle, unsigned long timeout) {
  static auto real = pimbry_test::next<canStatus (*)(canHandle, unsigned long)>("canWriteSync");
  canStatus result = failedOr("canWriteSync", [&] { return real(handle, timeout); });
  record("canWriteSync", handle, {static_cast<long>(timeout)}, result);
  return result;
}

canStatus canClose(canHandle handle) {
  static auto real = pimbry_test::next<canStatus (*)(canHandle)>("canClose");
  canStatus result = failedOr("canClose", [&] { return real(handle); });
  record("canClose", handle, {}, result);
  return result;
}

canStatus canGetErrorText(int err, char* buf, unsigned int bufsiz) {
  static auto real = pimbry_test::next<canStatus (*)(int, char*, unsigned)>("canGetErrorText");
  return failedOr("canGetErrorText", [&] { return real(err, buf, bufsiz); });
}

}  // extern "C"
