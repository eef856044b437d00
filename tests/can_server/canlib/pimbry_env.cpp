/*
 * Prepares the process-wide setup the Pimbry tests share and hands them server objects and
 * virtual-bus peers. The built library is registered through its DllRegisterServer once per
 * process under a once_flag, and its handle is kept for symbol lookups. Each thread joins the
 * multithreaded apartment once through a thread-local flag. createServer does both before creating
 * an object by ProgID, and the bus helpers open a vcan bus, attach a participant and read or write
 * frames with bounded waits.
 */
#include "tests/can_server/canlib/pimbry_env.h"

#include "tests/support/connection.h"
#include "tests/support/private_environment.h"
#include "tests/support/server_objects.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace pimbry_test {
namespace {

// Set before main, so everything the tests start sees this process's own
// bus prefix and registry (and so does a child process).
velnor_test::PrivateEnvironment environment("pimbry-test");

std::once_flag registered;
void* library = nullptr;
// Per thread because CoInitializeEx applies only to the calling thread, so every test thread that
// calls setUpProcess joins on its own.
thread_local bool apartment = false;

}  // namespace

const char* libraryPath() {
  return PIMBRY_LIBRARY_PATH;
}

void* libraryHandle() {
  // If registration throws, call_once leaves the flag unset, so the next call tries to register
  // again.
  std::call_once(registered, [] {
    std::string error;
    if (velnor_test::callRegistration(libraryPath(), "DllRegisterServer", &library, &error) != S_OK)
      throw std::runtime_error(error.empty() ? "DllRegisterServer failed" : error);
  });
  return library;
}

void* librarySymbol(const char* name) {
  return dlsym(libraryHandle(), name);
}

void setUpProcess() {
  if (!apartment) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    apartment = true;
  }
  libraryHandle();
}

CComPtr<ICANserver> createServer() {
  setUpProcess();
  CComPtr<ICANserver> server;
  velnor_test::createByProgId(u"KVCANserver+", IID_ICANserver, server);
  return server;
}

DWORD advise(ICANserver* server, IUnknown* sink, HRESULT* result) {
  DWORD cookie = 0;
  HRESULT hr = velnor_test::adviseSink(server, sink, &cookie);
  if (result != nullptr)
    *result = hr;
  return cookie;
}

HRESULT unadvise(ICANserver* server, DWORD cookie) {
  return velnor_test::unadviseSink(server, cookie);
}

std::string busName(int channel) {
  return "KVCANserver+:" + std::to_string(channel);
}

std::unique_ptr<vcan::Port> attachPeer(int number, std::shared_ptr<vcan::Bus>* bus_out) {
  std::shared_ptr<vcan::Bus> bus = vcan::Bus::open(number);
  if (!bus)
    return nullptr;
  vcan::AttachOptions options;
  options.on_bus = true;
  options.label = "test peer";
  auto port = bus->attach(options);
  // Handed out whenever the bus opened, even if attach failed and the returned port is null.
  if (bus_out != nullptr)
    *bus_out = bus;
  return port;
}

int serverSlot(vcan::Bus& bus) {
  for (const vcan::ParticipantInfo& info : bus.participants())
    if (info.label.rfind("canlib channel", 0) == 0)
      return info.slot;
  return -1;
}

bool writeAcknowledged(vcan::Port& port, const vcan::Frame& frame) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (port.write(frame) == vcan::WriteResult::kOk)
      return true;
    // Not acknowledged: the server is off the bus during a recovery. Our own
    // error counters must not make us the problem.
    port.reset(false);
    // Gives other threads a turn between attempts; the five-second deadline bounds the loop.
    std::this_thread::yield();
  }
  return false;
}

bool readFrame(vcan::Port& port, vcan::Frame* frame) {
  // Waits 1000 ms; a timeout or any result other than a frame gives false.
  return port.read(*frame, 1000) == vcan::ReadResult::kFrame;
}

}  // namespace pimbry_test
