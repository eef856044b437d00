#include "bench/common/server_throughput.h"

#include "can_server/interface/can_server.h"
#include "platform/vcan/vcan.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace server_throughput {
namespace {

constexpr int kBus = 0;

// Counts frames and checks that they come in the order they were sent.
class CountingSink final : public ICanCallBack {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICanCallBack)) {
      *ppv = static_cast<ICanCallBack*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(FireOnChange)
  (const char*, short, int, unsigned char, const unsigned char* msg, const _FILETIME*) override {
    std::uint32_t n = static_cast<std::uint32_t>(msg[0]) | (msg[1] << 8) | (msg[2] << 16) |
                      (static_cast<std::uint32_t>(msg[3]) << 24);
    if (n < next_.load(std::memory_order_relaxed))
      out_of_order.fetch_add(1, std::memory_order_relaxed);
    next_.store(n + 1, std::memory_order_relaxed);
    frames.fetch_add(1, std::memory_order_release);
    return S_OK;
  }
  STDMETHOD(FireOnState)(const char*, int, const _FILETIME*) override { return S_OK; }
  STDMETHOD(FireOnError)(const char*, LONG, const _FILETIME*) override { return S_OK; }

  void reset() {
    frames.store(0);
    out_of_order.store(0);
    next_.store(0);  // only between runs, while no frame is in flight
  }
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::uint64_t> out_of_order{0};

 private:
  std::atomic<std::uint32_t> next_{0};  // written by the receive thread
};

struct Setup {
  explicit Setup(const Server& under_test) {
    std::string pid = std::to_string(getpid());
    setenv("VELNOR_VCAN_PREFIX", (std::string(under_test.tag) + "-bench-" + pid + "-").c_str(), 1);
    registry = (std::filesystem::temp_directory_path() /
                (std::string(under_test.tag) + "-bench-registry-" + pid))
                   .string();
    setenv("VELNOR_REGISTRY", registry.c_str(), 1);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    library = dlopen(under_test.library, RTLD_NOW);
    if (library == nullptr)
      std::abort();
    auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(library, "DllRegisterServer"));
    if (reg() != S_OK)
      std::abort();
    CLSID clsid;
    if (CLSIDFromProgID(under_test.prog_id, &clsid) != S_OK)
      std::abort();
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ICANserver,
                                reinterpret_cast<void**>(&server))))
      std::abort();
    IConnectionPointContainer* container = nullptr;
    server->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    IConnectionPoint* point = nullptr;
    container->FindConnectionPoint(IID_ICanCallBack, &point);
    DWORD cookie = 0;
    point->Advise(&sink, &cookie);
    point->Release();
    container->Release();
    bus = vcan::Bus::open(kBus);
    vcan::AttachOptions options;
    options.on_bus = true;
    options.label = "bench writer";
    writer = bus->attach(options);
    if (server->createBUS(under_test.bus, "1000000") != S_OK)
      std::abort();
  }
  ~Setup() {
    server->Release();
    writer.reset();
    bus.reset();
    vcan::unlink_bus(kBus);
    std::remove(registry.c_str());
    std::remove((registry + ".lock").c_str());
  }

  // Waits until every frame sent has arrived, or until no frame has arrived
  // for half a second (the rest is lost).
  std::uint64_t drain(std::uint64_t sent) {
    std::uint64_t seen = sink.frames.load();
    auto last_progress = std::chrono::steady_clock::now();
    while (seen < sent) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::uint64_t now = sink.frames.load();
      if (now != seen) {
        seen = now;
        last_progress = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - last_progress >
                 std::chrono::milliseconds(500)) {
        break;
      }
    }
    return seen;
  }

  static vcan::Frame frame(std::uint32_t n) {
    vcan::Frame f;
    f.id = 0x181;
    f.dlc = 8;
    for (int b = 0; b < 4; ++b)
      f.data[b] = static_cast<std::uint8_t>(n >> (8 * b));
    return f;
  }

  std::string registry;
  void* library = nullptr;
  ICANserver* server = nullptr;
  CountingSink sink;
  std::shared_ptr<vcan::Bus> bus;
  std::unique_ptr<vcan::Port> writer;
};

// One server per process, set up on first use and torn down at exit.
Setup& setup(const Server& server) {
  static Setup instance(server);
  return instance;
}

void report(benchmark::State& state, Setup& s, std::uint64_t sent, std::uint64_t delivered,
            double seconds) {
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(delivered) / seconds);
  state.counters["sent"] = static_cast<double>(sent);
  state.counters["delivered"] = static_cast<double>(delivered);
  state.counters["lost"] = static_cast<double>(sent - delivered);
  state.counters["out_of_order"] = static_cast<double>(s.sink.out_of_order.load());
}

// As fast as the bus carries them: the writer never waits.
void flatOut(benchmark::State& state, const Server& server) {
  Setup& s = setup(server);
  const std::uint32_t frames = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    s.sink.reset();
    auto start = std::chrono::steady_clock::now();
    // Frames the bus refuses or nobody acknowledges (the server is off the
    // bus while it recovers from an overrun) were never carried; the writer
    // resets its own controller so its error counters do not stop it.
    std::uint32_t carried = 0;
    for (std::uint32_t n = 0; n < frames; ++n) {
      if (s.writer->write(Setup::frame(n)) == vcan::WriteResult::kOk)
        ++carried;
      else
        s.writer->reset(false);
    }
    double write_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::uint64_t delivered = s.drain(carried);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    report(state, s, carried, delivered, seconds);
    state.counters["refused"] = static_cast<double>(frames - carried);
    state.counters["written_per_s"] = benchmark::Counter(frames / write_s);
  }
}
// A fixed rate for a fixed time; nothing may be lost.
void fixedRate(benchmark::State& state, const Server& server) {
  Setup& s = setup(server);
  const double rate = static_cast<double>(state.range(0));
  const double duration_s = static_cast<double>(state.range(1));
  const std::uint32_t frames = static_cast<std::uint32_t>(rate * duration_s);
  for (auto _ : state) {
    s.sink.reset();
    auto start = std::chrono::steady_clock::now();
    for (std::uint32_t n = 0; n < frames; ++n) {
      auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(n / rate));
      while (std::chrono::steady_clock::now() < due) {
        if (due - std::chrono::steady_clock::now() > std::chrono::microseconds(200))
          std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      s.writer->write(Setup::frame(n));
    }
    std::uint64_t delivered = s.drain(frames);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    report(state, s, frames, delivered, seconds);
    // 20,000 frames/s, beyond a 1 Mbit/s bus, must lose nothing; higher rates
    // only show where the receive path stops keeping up.
    if (delivered != frames && rate <= 20000)
      state.SkipWithError("frames were lost at the fixed rate");
  }
}
}  // namespace

int run(const Server& server, int argc, char** argv) {
  const std::string name(server.name);
  benchmark::RegisterBenchmark(("BM_" + name + "FlatOut").c_str(),
                               [server](benchmark::State& state) { flatOut(state, server); })
      ->Arg(100000)
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("BM_" + name + "FixedRate").c_str(),
                               [server](benchmark::State& state) { fixedRate(state, server); })
      ->Args({20000, 10})
      ->Args({50000, 2})
      ->Args({100000, 2})
      ->Args({200000, 2})
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace server_throughput
