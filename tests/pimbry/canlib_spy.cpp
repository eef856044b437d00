/*
 * Wraps the canlib entry points by defining C functions with their names: each finds the next
 * definition in symbol search order through dlsym(RTLD_NEXT), calls it, and appends a CanCall with
 * its channel or handle, arguments and result to a shared log. Tests set a failure status per
 * function name with spyFailNext, which the next call of that function returns instead of calling
 * canlib, and an action with spyAfterNextBusOn, which runs once after the next canBusOn. spyClear
 * empties the log and drops pending failures and the action. One mutex guards the log, the
 * failures and the action.
 */
#include "tests/pimbry/canlib_spy.h"

#include "platform/canlib/canlib.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace pimbry_test {
namespace {

// Guards calls, failures and after_bus_on. It is not recursive, so nothing may run user code while
// holding it.
std::mutex spy_lock;
std::vector<CanCall> calls;
// One pending status per function name. A second spyFailNext for the same name replaces the first.
std::map<std::string, int> failures;
std::function<void(int)> after_bus_on;

template <class Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// A failure set for `function`, consumed.
bool takeFailure(const char* function, int* status) {
  std::lock_guard<std::mutex> guard(spy_lock);
  auto it = failures.find(function);
  if (it == failures.end())
    return false;
  *status = it->second;
  // Erased so the injected status answers a single call; the call after it reaches canlib again.
  failures.erase(it);
  return true;
}

// Returns result unchanged so that a wrapper can record and return in one expression.
long record(const char* function, int handle, std::vector<long> args, long result) {
  std::lock_guard<std::mutex> guard(spy_lock);
  calls.push_back(CanCall{function, handle, std::move(args), result});
  return result;
}

}  // namespace

void spyClear() {
  std::lock_guard<std::mutex> guard(spy_lock);
  calls.clear();
  failures.clear();
  after_bus_on = nullptr;
}

void spyAfterNextBusOn(std::function<void(int handle)> action) {
  std::lock_guard<std::mutex> guard(spy_lock);
  after_bus_on = std::move(action);
}

// Hands the action out under the lock, so canBusOn can run it after the lock is released and the
// action may itself call spy functions without deadlocking.
std::function<void(int)> takeAfterBusOn() {
  std::lock_guard<std::mutex> guard(spy_lock);
  std::function<void(int)> action = std::move(after_bus_on);
  // A moved-from std::function is valid but unspecified, so it is emptied explicitly to make the
  // action run once only.
  after_bus_on = nullptr;
  return action;
}

std::vector<CanCall> spyCalls() {
  std::lock_guard<std::mutex> guard(spy_lock);
  return calls;
}

// Filters a copy taken under the lock, so the filtering itself runs unlocked.
std::vector<CanCall> spyCalls(const std::string& function) {
  std::vector<CanCall> out;
  for (const CanCall& call : spyCalls())
    if (call.function == function)
      out.push_back(call);
  return out;
}

// canOpenChannel logs the channel in the handle field and the handle as the result. The last
// matching open wins: channel 0 opened twice yields the second handle. The answer is -1 when the
// channel was never opened.
int spyHandleOfChannel(int channel) {
  int handle = -1;
  for (const CanCall& call : spyCalls("canOpenChannel"))
    if (call.handle == channel)
      handle = static_cast<int>(call.result);
  return handle;
}

// Takes effect on the next call of that function only, and only for the functions that check
// takeFailure.
void spyFailNext(const std::string& function, int status) {
  std::lock_guard<std::mutex> guard(spy_lock);
  failures[function] = status;
}

}  // namespace pimbry_test

using pimbry_test::record;
using pimbry_test::takeFailure;

extern "C" {

// The function-local static resolves the real function once, with thread-safe initialisation. An
// injected status is returned in place of a handle and logged as the result.
canHandle canOpenChannel(int channel, int flags) {
  static auto real = pimbry_test::next<canHandle (*)(int, int)>("canOpenChannel");
  int status;
  canHandle result = takeFailure("canOpenChannel", &status) ? status : real(channel, flags);
  return static_cast<canHandle>(record("canOpenChannel", channel, {flags}, result));
}

// Never takes an injected failure. It logs only whether buf was given, not its contents.
canStatus canIoCtl(canHandle handle, unsigned int func, void* buf, unsigned int buflen) {
  static auto real =
      pimbry_test::next<canStatus (*)(canHandle, unsigned, void*, unsigned)>("canIoCtl");
  canStatus result = real(handle, func, buf, buflen);
  record("canIoCtl", handle, {static_cast<long>(func), buf != nullptr ? 1L : 0L, buflen}, result);
  return result;
}

// Logs all six timing arguments, so tests can check the bitrate parameters that were chosen.
canStatus canSetBusParams(canHandle handle, long freq, unsigned int tseg1, unsigned int tseg2,
                          unsigned int sjw, unsigned int noSamp, unsigned int syncmode) {
  static auto real = pimbry_test::next<canStatus (*)(canHandle, long, unsigned, unsigned, unsigned,
                                                     unsigned, unsigned)>("canSetBusParams");
  int status;
  canStatus result = takeFailure("canSetBusParams", &status)
                         ? static_cast<canStatus>(status)
                         : real(handle, freq, tseg1, tseg2, sjw, noSamp, syncmode);
  record("canSetBusParams", handle,
         {freq, static_cast<long>(tseg1), static_cast<long>(tseg2), static_cast<long>(sjw),
          static_cast<long>(noSamp), static_cast<long>(syncmode)},
         result);
  return result;
}

canStatus canSetBusOutputControl(canHandle handle, unsigned int drivertype) {
  static auto real =
      pimbry_test::next<canStatus (*)(canHandle, unsigned)>("canSetBusOutputControl");
  int status;
  canStatus result = takeFailure("canSetBusOutputControl", &status) ? static_cast<canStatus>(status)
                                                                    : real(handle, drivertype);
  record("canSetBusOutputControl", handle, {static_cast<long>(drivertype)}, result);
  return result;
}

// The action runs after the call is logged and gets the handle, even when the call returned an
// injected failure.
canStatus canBusOn(canHandle handle) {
  static auto real = pimbry_test::next<canStatus (*)(canHandle)>("canBusOn");
  int status;
  canStatus result =
      takeFailure("canBusOn", &status) ? static_cast<canStatus>(status) : real(handle);
  record("canBusOn", handle, {}, result);
  if (auto action = pimbry_test::takeAfterBusOn())
    action(handle);
  return result;
}

canStatus canBusOff(canHandle handle) {
  static auto real = pimbry_test::next<canStatus (*)(canHandle)>("canBusOff");
  canStatus result = real(handle);
  record("canBusOff", handle, {}, result);
  return result;
}

// Logs id, length and flags but not the payload.
canStatus canWrite(canHandle handle, long id, const void* msg, unsigned int dlc,
                   unsigned int flags) {
  static auto real =
      pimbry_test::next<canStatus (*)(canHandle, long, const void*, unsigned, unsigned)>(
          "canWrite");
  canStatus result = real(handle, id, msg, dlc, flags);
  record("canWrite", handle, {id, static_cast<long>(dlc), static_cast<long>(flags)}, result);
  return result;
}

canStatus canWriteSync(canHandle handle, unsigned long timeout) {
  static auto real = pimbry_test::next<canStatus (*)(canHandle, unsigned long)>("canWriteSync");
  canStatus result = real(handle, timeout);
  record("canWriteSync", handle, {static_cast<long>(timeout)}, result);
  return result;
}

canStatus canClose(canHandle handle) {
  static auto real = pimbry_test::next<canStatus (*)(canHandle)>("canClose");
  canStatus result = real(handle);
  record("canClose", handle, {}, result);
  return result;
}

}  // extern "C"
