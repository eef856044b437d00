// Frames per second that the console tool's sink handles: decoded to the
// console (standard output on /dev/null) or written to the log file. First
// the sink alone, then at full speed of a virtual bus through a real Pimbry
// server, with the sender held within the receive ring of the tool's port.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "can_server/interface/can_server.h"
#include "console_tool/can_call_back.h"
#include "console_tool/console_state.h"
#include "console_tool/server_connection.h"
#include "platform/vcan/vcan.h"

namespace {

// Standard output goes to /dev/null while one benchmark runs.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

class LogToFile {
 public:
  LogToFile() : path_("/tmp/kestrune-bench-" + std::to_string(getpid()) + ".log") {
    std::lock_guard<std::mutex> lock(logLock);
    logFile = std::fopen(path_.c_str(), "w");
    loggingOn = logFile != nullptr;
  }
  ~LogToFile() {
    std::lock_guard<std::mutex> lock(logLock);
    if (logFile)
      std::fclose(logFile);
    logFile = nullptr;
    loggingOn = false;
    std::remove(path_.c_str());
  }

 private:
  std::string path_;
};

// A mix of traffic: an expedited SDO reply, a PDO and a heartbeat.
struct TestFrame {
  short id;
  unsigned char len;
  unsigned char data[8];
};
const TestFrame kMix[] = {
    {0x590, 8, {0x43, 0x00, 0x10, 0x00, 0x91, 0x01, 0x0F, 0x00}},
    {0x290, 8, {0x10, 0x27, 0x20, 0x4E, 0x30, 0x75, 0x40, 0x9C}},
    {0x710, 1, {0x05}},
};

void runSink(benchmark::State& state) {
  CCanCallBack sinkObject;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  std::size_t i = 0;
  for (auto _ : state) {
    const TestFrame& f = kMix[i++ % 3];
    sinkObject.FireOnChange("KVCANserver+:0", f.id, 0, f.len, f.data, &now);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SinkDecodeToConsole(benchmark::State& state) {
  QuietStdout quiet;
  runSink(state);
}
BENCHMARK(BM_SinkDecodeToConsole);

void BM_SinkLogToFile(benchmark::State& state) {
  LogToFile log;
  runSink(state);
}
BENCHMARK(BM_SinkLogToFile);

// The tool's real server connection on bus 0 of a private prefix.
class BusSetup {
 public:
  BusSetup() {
    const std::string tag = std::to_string(getpid());
    setenv("VELNOR_VCAN_PREFIX", ("kes-bench-" + tag + "-").c_str(), 1);
    registry_ = "/tmp/kestrune-bench-registry-" + tag;
    setenv("VELNOR_REGISTRY", registry_.c_str(), 1);
    const std::string cmd = std::string(REGSVR_PATH) + " " + PIMBRY_PATH + " >/dev/null";
    ok_ = std::system(cmd.c_str()) == 0;
    if (!ok_)
      return;
    busName = "KVCANserver+:0";
    openServer(busName);
    ok_ = initialiseBus(busName, "1000000") == 0;
    bus_ = vcan::Bus::open(0);
    vcan::AttachOptions options;
    options.on_bus = true;
    options.label = "kestrune bench sender";
    sender_ = bus_->attach(options);
    ok_ = ok_ && sender_ != nullptr;
  }
  ~BusSetup() {
    sender_.reset();
    closeServer();
    sink = nullptr;
    bus_.reset();
    vcan::unlink_bus(0);
    std::remove(registry_.c_str());
  }
  bool ok() const { return ok_; }
  vcan::Port& sender() { return *sender_; }

 private:
  bool ok_ = false;
  std::string registry_;
  std::shared_ptr<vcan::Bus> bus_;
  std::unique_ptr<vcan::Port> sender_;
};

void runBus(benchmark::State& state) {
  // Released at the end, which waits for the server's receive thread: every
  // frame has been handled before standard output comes back.
  BusSetup setup;
  if (!setup.ok()) {
    state.SkipWithError("no bus through the Pimbry server");
    return;
  }
  // Keep the sender within half the tool's receive ring so nothing is lost.
  constexpr std::int32_t kWindow = static_cast<std::int32_t>(vcan::kRxRingFrames / 2);
  rxCount = 0;
  std::int32_t sent = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    while (sent - rxCount.load(std::memory_order_relaxed) >= kWindow)
      std::this_thread::yield();
    const TestFrame& f = kMix[i++ % 3];
    vcan::Frame frame;
    frame.id = static_cast<std::uint32_t>(f.id);
    frame.dlc = f.len;
    std::copy(f.data, f.data + 8, frame.data);
    setup.sender().write(frame);
    ++sent;
  }
  while (rxCount.load() < sent)
    std::this_thread::yield();
  state.SetItemsProcessed(sent);
}

void BM_BusDecodeToConsole(benchmark::State& state) {
  QuietStdout quiet;
  runBus(state);
}
BENCHMARK(BM_BusDecodeToConsole)->UseRealTime();

void BM_BusLogToFile(benchmark::State& state) {
  QuietStdout quiet;  // the start-up lines of each run
  LogToFile log;
  runBus(state);
}
BENCHMARK(BM_BusLogToFile)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
