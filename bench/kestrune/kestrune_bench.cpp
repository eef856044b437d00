// The console tool's receive side, per frame: the decoder's text into
// memory, the tool's whole path to a terminal (the sink, the console writer,
// a line-buffered standard output on a pseudo-terminal that a reader
// drains), the log writer into a real file, and the same two at full speed
// of a virtual bus through a real Pimbry server. Files go to $TMPDIR (else
// /tmp) and are removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "can_server/interface/can_server.h"
#include "console_tool/can_call_back.h"
#include "console_tool/console_output.h"
#include "console_tool/console_state.h"
#include "console_tool/frame_decoder.h"
#include "console_tool/log_output.h"
#include "console_tool/server_connection.h"
#include "platform/vcan/vcan.h"

namespace {

std::string tempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  return path + "/" + name + "-" + std::to_string(getpid());
}

// Standard output on a pseudo-terminal, line-buffered as the tool has it,
// with a reader that drains the terminal as a terminal window would.
class TerminalStdout {
 public:
  TerminalStdout() {
    std::fflush(stdout);
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
      return;
    saved_ = dup(1);
    dup2(slave, 1);
    close(slave);
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    reader_ = std::thread([this] {
      char chunk[65536];
      for (;;) {
        const ssize_t n = read(master_, chunk, sizeof chunk);
        readerCpu_.store(threadCpuSeconds());  // the terminal's share, kept apart
        if (n <= 0)
          break;
      }
    });
  }
  ~TerminalStdout() {
    if (saved_ < 0)
      return;
    flushConsoleOutput();
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    // The terminal's last reference is gone: the reader sees its end.
    reader_.join();
    close(master_);
  }
  bool ok() const { return saved_ >= 0; }
  // CPU seconds the reader (the terminal's side) has used so far.
  double readerCpu() const { return readerCpu_.load(); }

  static double threadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return seconds(usage);
  }
  static double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage);
  }

 private:
  static double seconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }

  std::atomic<double> readerCpu_{0};
  int master_ = -1;
  int saved_ = -1;
  std::thread reader_;
};

class LogToFile {
 public:
  LogToFile() : path_(tempPath("kestrune-bench-log")) {
    std::lock_guard lock(logLock);
    logFile = std::fopen(path_.c_str(), "w");
    loggingOn = logFile != nullptr;
    startLogOutput(logFile);
  }
  ~LogToFile() {
    std::lock_guard lock(logLock);
    stopLogOutput();
    if (logFile)
      std::fclose(logFile);
    logFile = nullptr;
    loggingOn = false;
    std::remove(path_.c_str());
  }
  bool ok() const { return loggingOn; }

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

FILETIME now() {
  FILETIME t{};
  GetSystemTimeAsFileTime(&t);
  return t;
}

void BM_DecodeToMemory(benchmark::State& state) {
  ReceivedMessage records[3] = {};
  for (int k = 0; k < 3; ++k) {
    records[k].timestamp = now();
    records[k].cobID = kMix[k].id;
    records[k].len = kMix[k].len;
    std::copy(kMix[k].data, kMix[k].data + 8, records[k].data);
  }
  char text[kFrameTextCapacity];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatMessage(records[i % 3], static_cast<std::int32_t>(i), text));
    benchmark::ClobberMemory();
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeToMemory);

void runSink(benchmark::State& state) {
  CCanCallBack sinkObject;
  const FILETIME at = now();
  std::size_t i = 0;
  for (auto _ : state) {
    const TestFrame& f = kMix[i++ % 3];
    sinkObject.FireOnChange("KVCANserver+:0", f.id, 0, f.len, f.data, &at);
  }
  // Every frame's text has reached the terminal (or the file's buffer).
  flushConsoleOutput();
  state.SetItemsProcessed(state.iterations());
}

// Wall time per frame until the terminal has it all; also the tool's CPU per
// frame, all its threads (the sink's and the console writer's, kernel time
// of the writes included), the terminal's reader left out.
void BM_SinkToTerminal(benchmark::State& state) {
  TerminalStdout terminal;
  if (!terminal.ok()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  const double cpu0 = TerminalStdout::processCpuSeconds() - terminal.readerCpu();
  runSink(state);
  const double cpu1 = TerminalStdout::processCpuSeconds() - terminal.readerCpu();
  state.counters["tool_cpu_us_per_frame"] =
      1e6 * (cpu1 - cpu0) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SinkToTerminal)->UseRealTime();

void BM_SinkLogToFile(benchmark::State& state) {
  LogToFile log;
  if (!log.ok()) {
    state.SkipWithError("cannot open the log file");
    return;
  }
  runSink(state);
}
BENCHMARK(BM_SinkLogToFile);

// The tool's real server connection on bus 0 of a private prefix.
class BusSetup {
 public:
  BusSetup() {
    const std::string tag = std::to_string(getpid());
    setenv("VELNOR_VCAN_PREFIX", ("kes-bench-" + tag + "-").c_str(), 1);
    registry_ = tempPath("kestrune-bench-registry");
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
    sender_ = bus_ ? bus_->attach(options) : nullptr;
    ok_ = ok_ && sender_ != nullptr;
  }
  ~BusSetup() {
    sender_.reset();
    closeServer();
    sink = nullptr;
    bus_.reset();
    vcan::unlink_bus(0);
    std::remove(registry_.c_str());
    std::remove((registry_ + ".lock").c_str());  // the registry's lock file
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
  // frame has been handled before the output is put back.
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
  flushConsoleOutput();
  state.SetItemsProcessed(sent);
}

void BM_BusToTerminal(benchmark::State& state) {
  TerminalStdout terminal;
  if (!terminal.ok()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  runBus(state);
}
BENCHMARK(BM_BusToTerminal)->UseRealTime();

void BM_BusLogToFile(benchmark::State& state) {
  TerminalStdout terminal;  // the start-up lines of each run
  LogToFile log;
  runBus(state);
}
BENCHMARK(BM_BusLogToFile)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
