#include "bench/common/server_throughput.h"

#include "can_server/interface/can_server.h"
#include "platform/vcan/vcan.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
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
    // The receive thread starts in createBUS and keeps the affinity of the
    // thread that created it; the writer then moves to its own core.
    pin("VELNOR_BENCH_RX_CPU");
    if (server->createBUS(under_test.bus, "1000000") != S_OK)
      std::abort();
    pin("VELNOR_BENCH_TX_CPU");
  }

  // Pins the calling thread to the core that the environment variable names.
  static void pin(const char* variable) {
    const char* cpu = std::getenv(variable);
    if (cpu == nullptr || *cpu == '\0')
      return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(std::atoi(cpu), &set);
    if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0)
      std::abort();
  }
  ~Setup() {
    server->Release();
    writer.reset();
    bus.reset();
    vcan::unlinkBus(kBus);
    std::remove(registry.c_str());
    std::remove((registry + ".lock").c_str());
  }

  // Waits until every frame sent has arrived, or until no frame has arrived
  // for half a second (the rest is lost). Returns the frames delivered and
  // when the last of them came.
  std::pair<std::uint64_t, std::chrono::steady_clock::time_point> drain(std::uint64_t sent) {
    std::uint64_t seen = sink.frames.load();
    auto last_progress = std::chrono::steady_clock::now();
    while (seen < sent) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      std::uint64_t now = sink.frames.load();
      if (now != seen) {
        seen = now;
        last_progress = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - last_progress >
                 std::chrono::milliseconds(500)) {
        break;
      }
    }
    return {seen, last_progress};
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

// CPU time (user + system) of the whole process or of the calling thread.
double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The server's receive side, measured apart from the writer: its CPU time
// is the process's less the writer thread's (the only other busy thread).
struct Meter {
  explicit Meter(Setup& s) : setup(s) {
    process_cpu = cpuSeconds(RUSAGE_SELF);
    writer_cpu = cpuSeconds(RUSAGE_THREAD);
    server_counters = serverSlot();
  }
  // The server's participant counters (frames it lost by overrun, its
  // controller resets, i.e. recoveries).
  vcan::Counters serverSlot() {
    for (const auto& p : setup.bus->participants()) {
      if (p.slot != setup.writer->slot()) {
        return p.counters;
      }
    }
    return {};
  }
  // Reports offered (writes tried), refused (by the writer's queue or
  // controller: never on the bus), on_bus, delivered, lost (on the bus, not
  // delivered), the rate of delivery over the time until the last frame
  // came (no idle tail), receive CPU per frame, and the server's overrun
  // losses and recoveries during the run.
  void report(benchmark::State& state, std::uint64_t offered, std::uint64_t on_bus,
              std::uint64_t delivered, double busy_s) {
    double rx_cpu =
        (cpuSeconds(RUSAGE_SELF) - process_cpu) - (cpuSeconds(RUSAGE_THREAD) - writer_cpu);
    vcan::Counters now = serverSlot();
    state.counters["offered"] = static_cast<double>(offered);
    state.counters["refused"] = static_cast<double>(offered - on_bus);
    state.counters["on_bus"] = static_cast<double>(on_bus);
    state.counters["delivered"] = static_cast<double>(delivered);
    state.counters["lost"] = static_cast<double>(on_bus - delivered);
    state.counters["delivered_pct"] =
        on_bus ? 100.0 * static_cast<double>(delivered) / static_cast<double>(on_bus) : 0.0;
    state.counters["delivered_per_s"] = busy_s > 0 ? static_cast<double>(delivered) / busy_s : 0.0;
    state.counters["rx_cpu_us_per_frame"] =
        delivered ? rx_cpu * 1e6 / static_cast<double>(delivered) : 0.0;
    state.counters["overrun_lost"] = static_cast<double>(now.lost - server_counters.lost);
    state.counters["recoveries"] = static_cast<double>(now.restarts - server_counters.restarts);
    state.counters["out_of_order"] = static_cast<double>(setup.sink.out_of_order.load());
  }
  Setup& setup;
  double process_cpu;
  double writer_cpu;
  vcan::Counters server_counters;
};

// Frames the writer got onto the bus: acknowledged or not. A refused write
// (the transmit queue while the server's full ring holds the bus back, or a
// bus-off writer) never reached the bus and is not tried again. After an
// unacknowledged frame (the server is off the bus recovering) the writer
// resets its own controller so that its error counters do not stop it.
bool putOnBus(Setup& s, std::uint32_t n) {
  switch (s.writer->write(Setup::frame(n))) {
    case vcan::WriteResult::kOk:
      return true;
    case vcan::WriteResult::kNoAck:
      s.writer->reset(false);
      return true;
    case vcan::WriteResult::kTxQueueFull:
      return false;
    default:
      s.writer->reset(false);
      return false;
  }
}

// The writer as fast as it can go.
void flatOut(benchmark::State& state, const Server& server) {
  Setup& s = setup(server);
  const std::uint32_t frames = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    s.sink.reset();
    Meter meter(s);
    auto start = std::chrono::steady_clock::now();
    std::uint64_t on_bus = 0;
    for (std::uint32_t n = 0; n < frames; ++n) {
      on_bus += putOnBus(s, n) ? 1 : 0;
    }
    auto [delivered, last] = s.drain(on_bus);
    double busy_s = std::chrono::duration<double>(last - start).count();
    state.SetIterationTime(busy_s);
    meter.report(state, frames, on_bus, delivered, busy_s);
  }
}

// The writer as fast as it can go from a process of its own (pinned as the
// writer is), which reports what it offered and got onto the bus.
void flatOutTwoProcesses(benchmark::State& state, const Server& server) {
  Setup& s = setup(server);
  const std::uint32_t frames = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    s.sink.reset();
    Meter meter(s);
    int report[2];
    if (pipe(report) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      close(report[0]);
      std::uint64_t on_bus = 0;
      auto bus = vcan::Bus::open(kBus);
      vcan::AttachOptions options;
      options.on_bus = true;
      options.label = "bench writer process";
      auto writer = bus ? bus->attach(options) : nullptr;
      if (writer) {
        for (std::uint32_t n = 0; n < frames; ++n) {
          switch (writer->write(Setup::frame(n))) {
            case vcan::WriteResult::kOk:
              ++on_bus;
              break;
            case vcan::WriteResult::kNoAck:
              writer->reset(false);
              ++on_bus;
              break;
            case vcan::WriteResult::kTxQueueFull:
              break;
            default:
              writer->reset(false);
              break;
          }
        }
      }
      const bool sent = writer != nullptr && write(report[1], &on_bus, sizeof on_bus) ==
                                                 static_cast<ssize_t>(sizeof on_bus);
      _exit(sent ? 0 : 1);  // no destructors: the parent's objects are not the child's
    }
    close(report[1]);
    std::uint64_t on_bus = 0;
    const bool reported =
        child > 0 && read(report[0], &on_bus, sizeof on_bus) == static_cast<ssize_t>(sizeof on_bus);
    close(report[0]);
    if (child > 0)
      waitpid(child, nullptr, 0);
    if (!reported) {
      state.SkipWithError("the writer process failed");
      return;
    }
    auto [delivered, last] = s.drain(on_bus);
    double busy_s = std::chrono::duration<double>(last - start).count();
    state.SetIterationTime(busy_s);
    meter.report(state, frames, on_bus, delivered, busy_s);
  }
}

// A fixed rate for a fixed time.
void fixedRate(benchmark::State& state, const Server& server) {
  Setup& s = setup(server);
  const double rate = static_cast<double>(state.range(0));
  const double duration_s = static_cast<double>(state.range(1));
  const std::uint32_t frames = static_cast<std::uint32_t>(rate * duration_s);
  for (auto _ : state) {
    s.sink.reset();
    Meter meter(s);
    auto start = std::chrono::steady_clock::now();
    std::uint64_t on_bus = 0;
    for (std::uint32_t n = 0; n < frames; ++n) {
      auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(n / rate));
      while (std::chrono::steady_clock::now() < due) {
        if (due - std::chrono::steady_clock::now() > std::chrono::microseconds(200))
          std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      on_bus += putOnBus(s, n) ? 1 : 0;
    }
    auto [delivered, last] = s.drain(on_bus);
    double busy_s = std::chrono::duration<double>(last - start).count();
    state.SetIterationTime(busy_s);
    meter.report(state, frames, on_bus, delivered, busy_s);
  }
}

}  // namespace

int run(const Server& server, int argc, char** argv) {
  const std::string name(server.name);
  benchmark::RegisterBenchmark(("BM_" + name + "FlatOut").c_str(),
                               [server](benchmark::State& state) { flatOut(state, server); })
      ->Arg(1000000)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(
      ("BM_" + name + "FlatOutTwoProcesses").c_str(),
      [server](benchmark::State& state) { flatOutTwoProcesses(state, server); })
      ->Arg(1000000)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  auto* paced =
      benchmark::RegisterBenchmark(("BM_" + name + "FixedRate").c_str(),
                                   [server](benchmark::State& state) { fixedRate(state, server); });
  for (long rate : {20000L, 50000L, 100000L, 200000L, 300000L, 500000L, 1000000L}) {
    paced->Args({rate, 5});
  }
  paced->Args({500000, 10})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace server_throughput
