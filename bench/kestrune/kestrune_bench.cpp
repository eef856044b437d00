// The console tool's receive side, per frame and per console line: the
// decoder's text into memory, the tool's whole path to a terminal (the sink,
// the console writer, a line-buffered standard output on a pseudo-terminal
// that a reader drains) with the bare terminal's floor beside it, the same
// to /dev/null, the log writer into a real file, and the same at full speed
// of a virtual bus through a real Pimbry server. Files go to $TMPDIR (else
// /tmp) and are removed at the end.
//
// What a live bus costs the tool, fed at even due times by a sender on
// another core, is measured on the real program in a process of its own:
// kestrune_process_bench.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/pty_stdout.h"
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

double seconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return seconds(usage);
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return seconds(usage);
}

// Standard output on a pseudo-terminal that a reader thread drains as a
// terminal window would; the tool's pending text goes out before it is put
// back.
class TerminalStdout : public velnor_bench::PtyStdout {
 public:
  TerminalStdout() : PtyStdout(Reader::kBackground, flushConsoleOutput) {}
  double readerCpu() const { return readerCpuSeconds(); }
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

// The console text of each frame of kMix, and its lines.
struct MixText {
  char text[3][kFrameTextCapacity];
  std::size_t size[3];
  double linesPerFrame = 0;  // over a run that cycles through the mix
};

FILETIME now();

const MixText& mixText() {
  static const MixText texts = [] {
    MixText t{};
    const FILETIME at = now();
    double lines = 0;
    for (int k = 0; k < 3; ++k) {
      ReceivedMessage record{};
      record.timestamp = at;
      record.cobID = kMix[k].id;
      record.len = kMix[k].len;
      std::copy(kMix[k].data, kMix[k].data + 8, record.data);
      t.size[k] = formatMessage(record, 1000 + k, t.text[k]);
      lines += static_cast<double>(std::count(t.text[k], t.text[k] + t.size[k], '\n'));
    }
    t.linesPerFrame = lines / 3;
    return t;
  }();
  return texts;
}

// CPU per frame and per console line of `cpu_s` over the run's frames.
void reportCpu(benchmark::State& state, double cpu_s, double frames) {
  state.counters["tool_cpu_us_per_frame"] = 1e6 * cpu_s / frames;
  state.counters["tool_cpu_us_per_line"] = 1e6 * cpu_s / (frames * mixText().linesPerFrame);
}

// Standard output on /dev/null.
class NullStdout {
 public:
  NullStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~NullStdout() {
    flushConsoleOutput();
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_ = -1;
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
  const double cpu0 = processCpuSeconds() - terminal.readerCpu();
  runSink(state);
  const double cpu1 = processCpuSeconds() - terminal.readerCpu();
  reportCpu(state, cpu1 - cpu0, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SinkToTerminal)->UseRealTime();

// The floor under the tool's terminal path, in the same run: the frames'
// finished texts written straight to the same kind of terminal, range(0)
// frames per write (1: a write per frame), with no sink, decoder or writer
// thread.
void BM_BareTerminalFloor(benchmark::State& state) {
  TerminalStdout terminal;
  if (!terminal.ok()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  const MixText& mix = mixText();
  const std::size_t perWrite = static_cast<std::size_t>(state.range(0));
  std::string batch;
  const double cpu0 = processCpuSeconds() - terminal.readerCpu();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t k = i++ % 3;
    batch.append(mix.text[k], mix.size[k]);
    if (i % perWrite == 0) {
      for (std::size_t done = 0; done < batch.size();) {
        const ssize_t n = write(1, batch.data() + done, batch.size() - done);
        if (n <= 0)
          break;
        done += static_cast<std::size_t>(n);
      }
      batch.clear();
    }
  }
  if (!batch.empty() && write(1, batch.data(), batch.size()) < 0)
    state.SkipWithError("write failed");
  const double cpu1 = processCpuSeconds() - terminal.readerCpu();
  reportCpu(state, cpu1 - cpu0, static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareTerminalFloor)->Arg(1)->Arg(64)->UseRealTime();

// The tool's CPU per frame, all its threads, with standard output on
// /dev/null: the cost of the tool itself, with no terminal behind it.
void BM_SinkToDevNull(benchmark::State& state) {
  NullStdout null;
  const double cpu0 = processCpuSeconds();
  runSink(state);
  const double cpu1 = processCpuSeconds();
  reportCpu(state, cpu1 - cpu0, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SinkToDevNull)->UseRealTime();

void BM_SinkLogToFile(benchmark::State& state) {
  LogToFile log;
  if (!log.ok()) {
    state.SkipWithError("cannot open the log file");
    return;
  }
  const double cpu0 = processCpuSeconds();
  runSink(state);
  {
    // Every line written, by the log's writer thread too.
    std::lock_guard lock(logLock);
    flushLogOutput();
  }
  // One log line per frame: the sink's formatting and hand-over and the
  // log writer's share.
  state.counters["tool_cpu_us_per_line"] =
      1e6 * (processCpuSeconds() - cpu0) / static_cast<double>(state.iterations());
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
    vcan::unlinkBus(0);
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

// Returns the tool's CPU seconds for the run (the server's receive thread,
// the sink and the writers), the sender's left out.
double runBus(benchmark::State& state) {
  // Released at the end, which waits for the server's receive thread: every
  // frame has been handled before the output is put back.
  BusSetup setup;
  if (!setup.ok()) {
    state.SkipWithError("no bus through the Pimbry server");
    return 0;
  }
  // Keep the sender within half the tool's receive ring so nothing is lost.
  constexpr std::int32_t kWindow = static_cast<std::int32_t>(vcan::kRxRingFrames / 2);
  rxCount = 0;
  std::int32_t sent = 0;
  std::size_t i = 0;
  // The tool's CPU: the process's less this thread's, the sender's.
  const double process0 = processCpuSeconds();
  const double sender0 = threadCpuSeconds();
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
  const double sender1 = threadCpuSeconds();
  flushConsoleOutput();
  const double process1 = processCpuSeconds();
  state.SetItemsProcessed(sent);
  return (process1 - process0) - (sender1 - sender0);
}

void BM_BusToTerminal(benchmark::State& state) {
  TerminalStdout terminal;
  if (!terminal.ok()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  const double readerCpu0 = terminal.readerCpu();
  const double cpu = runBus(state);
  // The terminal reader's share came meanwhile too.
  reportCpu(state, cpu - (terminal.readerCpu() - readerCpu0),
            static_cast<double>(state.iterations()));
}
BENCHMARK(BM_BusToTerminal)->UseRealTime();

void BM_BusToDevNull(benchmark::State& state) {
  NullStdout null;
  const double cpu = runBus(state);
  reportCpu(state, cpu, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_BusToDevNull)->UseRealTime();

void BM_BusLogToFile(benchmark::State& state) {
  TerminalStdout terminal;  // the start-up lines of each run
  LogToFile log;
  const double cpu = runBus(state);
  state.counters["tool_cpu_us_per_line"] = 1e6 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BusLogToFile)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
