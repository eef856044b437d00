#include "tests/can_server/canlib/pimbry_env.h"

#include "tests/support/connection.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace pimbry_test {
namespace {

// Set before main, so everything the tests start sees this process's own
// bus prefix and registry (and so does a child process).
struct ProcessEnvironment {
  ProcessEnvironment() {
    // The process id with the start time: ids come round again on a busy
    // machine, and a process that was killed leaves its segments behind.
    std::string pid = std::to_string(getpid()) + "-" +
                      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    std::string prefix = "pimbry-test-" + pid + "-";
    setenv("VELNOR_VCAN_PREFIX", prefix.c_str(), 1);
    registry = (std::filesystem::temp_directory_path() / ("pimbry-test-registry-" + pid)).string();
    setenv("VELNOR_REGISTRY", registry.c_str(), 1);
  }
  ~ProcessEnvironment() {
    std::lock_guard<std::mutex> guard(lock);
    for (int number : buses)
      vcan::unlink_bus(number);
    std::remove(registry.c_str());
    std::remove((registry + ".lock").c_str());
  }
  std::string registry;
  std::mutex lock;
  std::set<int> buses;
};
ProcessEnvironment environment;

std::once_flag registered;
void* library = nullptr;
thread_local bool apartment = false;

}  // namespace

const char* libraryPath() {
  return PIMBRY_LIBRARY_PATH;
}

void* libraryHandle() {
  std::call_once(registered, [] {
    library = dlopen(libraryPath(), RTLD_NOW);
    if (library == nullptr)
      throw std::runtime_error(dlerror());
    auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(library, "DllRegisterServer"));
    if (reg == nullptr || reg() != S_OK)
      throw std::runtime_error("DllRegisterServer failed");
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

ICANserver* createServer() {
  setUpProcess();
  CLSID clsid;
  if (CLSIDFromProgID(u"KVCANserver+", &clsid) != S_OK)
    return nullptr;
  ICANserver* server = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ICANserver,
                                reinterpret_cast<void**>(&server));
  return SUCCEEDED(hr) ? server : nullptr;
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
  {
    std::lock_guard<std::mutex> guard(environment.lock);
    environment.buses.insert(number);
  }
  std::shared_ptr<vcan::Bus> bus = vcan::Bus::open(number);
  if (!bus)
    return nullptr;
  vcan::AttachOptions options;
  options.on_bus = true;
  options.label = "test peer";
  auto port = bus->attach(options);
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
    std::this_thread::yield();
  }
  return false;
}

bool readFrame(vcan::Port& port, vcan::Frame* frame) {
  return port.read(*frame, 1000) == vcan::ReadResult::kFrame;
}

}  // namespace pimbry_test
