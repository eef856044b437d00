// The GUI tool's port layer: the decoder's cost per frame in each display
// format (with heap allocations counted), the receive path through Pimbry
// into a counting view at a fixed 200,000 frames/s, and the sdoUpload round
// trip against the simulated board through Pimbry and through Ostrel, on a
// quiet bus and beside a full bus of other traffic.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/gui_port/alloc_counter.h"
#include "bench/gui_port/bench_env.h"
#include "bench/gui_port/round_trip_stats.h"
#include "gui_tool/port/can_call_back.h"
#include "gui_tool/port/canopen_port.h"
#include "platform/vcan/vcan.h"

namespace {

using gui_port_bench::CountingView;

// Counts lines and marks the thread that delivers them, so allocations of
// the receive thread are counted apart from the writer's.
class MarkingView final : public IPortView {
 public:
  void appendLine(const char* text, LineKind kind) override {
    thread_local bool marked = false;
    if (!marked) {
      gui_port_bench::markThread();
      marked = true;
    }
    counting.appendLine(text, kind);
  }
  void refreshNodeList() override {}
  int selectedNodeId() override { return -1; }
  CountingView counting;
};

CCanMessage record(int id, int len, std::initializer_list<unsigned char> bytes) {
  CCanMessage m;
  m.m_cobID = static_cast<unsigned short>(id);
  m.m_len = static_cast<unsigned char>(len);
  int i = 0;
  for (unsigned char b : bytes)
    m.m_data[i++] = b;
  GetSystemTimeAsFileTime(&m.m_timestamp);
  m.m_bus = "KVCANserver+:0";
  return m;
}

// Traffic of a board: SDO replies (one with a detail line), PDOs, the two
// analog-input PDOs, a heartbeat and an emergency.
std::vector<CCanMessage> trafficMix() {
  return {
      record(0x590, 8, {0x43, 0x00, 0x10, 0x00, 0x91, 0x01, 0x0f, 0x00}),
      record(0x590, 8, {0x80, 0x00, 0x10, 0x00, 0x00, 0x00, 0x02, 0x06}),
      record(0x190, 8, {1, 2, 3, 4, 5, 6, 7, 8}),
      record(0x290, 4, {0x03, 0x00, 0x10, 0x27}),
      record(0x390, 6, {0x05, 0x00, 0x18, 0xfc, 0xff, 0xff}),
      record(0x710, 1, {0x05}),
      record(0x090, 8, {0x10, 0x81, 0x11, 0, 0, 0, 0, 0}),
      record(0x610, 8, {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}),
  };
}

// displayMessage alone, per frame, in the format given.
void BM_Decode(benchmark::State& state) {
  CCanopenPort port;
  CountingView view;
  port.m_view = &view;
  port.m_displayFormat = static_cast<int>(state.range(0));
  const std::vector<CCanMessage> mix = trafficMix();
  std::size_t i = 0;
  port.displayMessage(&mix[0], LINE_RECEIVED);  // first-use set-up (time zone) outside the count
  const std::uint64_t before = gui_port_bench::allocations();
  for (auto _ : state) {
    port.displayMessage(&mix[i], LINE_RECEIVED);
    i = (i + 1) % mix.size();
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] =
      static_cast<double>(gui_port_bench::allocations() - before) / frames;
  state.counters["lines_per_frame"] =
      static_cast<double>(view.lines[LINE_RECEIVED].load()) / (frames + 1);
  state.SetLabel(CCanopenPort::displayFormatName(static_cast<int>(state.range(0))));
  port.m_view = nullptr;
}
BENCHMARK(BM_Decode)->DenseRange(0, 2);

// The whole receive path of one frame as the server delivers it: the sink,
// the reply capture, the node list and the decoder.
void BM_SinkFrame(benchmark::State& state) {
  CCanopenPort port;
  CountingView view;
  port.m_view = &view;
  port.m_displayFormat = static_cast<int>(state.range(0));
  auto* sink = new CCanCallBack(&port);
  const std::vector<CCanMessage> mix = trafficMix();
  std::size_t i = 0;
  sink->FireOnChange("KVCANserver+:0", 0x190, 0, 8, mix[2].m_data, &mix[2].m_timestamp);
  const std::uint64_t before = gui_port_bench::allocations();
  for (auto _ : state) {
    const CCanMessage& m = mix[i];
    sink->FireOnChange("KVCANserver+:0", static_cast<short>(m.m_cobID), 0, m.m_len, m.m_data,
                       &m.m_timestamp);
    i = (i + 1) % mix.size();
  }
  state.counters["allocs_per_frame"] = static_cast<double>(gui_port_bench::allocations() - before) /
                                       static_cast<double>(state.iterations());
  state.SetLabel(CCanopenPort::displayFormatName(static_cast<int>(state.range(0))));
  sink->detach();
  sink->Release();
  port.m_view = nullptr;
}
BENCHMARK(BM_SinkFrame)->DenseRange(0, 2);

// The port with the allocations made inside its own receive path counted
// (on the real receive thread), apart from those of the server around it.
class AllocationCountingPort final : public CCanopenPort {
 public:
  void onMessage(const CCanMessage* msg) override {
    const std::uint64_t before = gui_port_bench::allocations();
    CCanopenPort::onMessage(msg);
    // Other threads' allocations in this window are counted too, so this
    // is an upper bound.
    portAllocations.fetch_add(gui_port_bench::allocations() - before, std::memory_order_relaxed);
  }
  std::atomic<std::uint64_t> portAllocations{0};
};

// Frames at a fixed rate from a peer on bus 0, through Pimbry, into the
// port ("CANopen" format) and a counting view. Nothing may be lost.
void BM_PortReceiveFixedRate(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  const double duration_s = static_cast<double>(state.range(1));
  const auto frames = static_cast<std::uint32_t>(rate * duration_s);
  AllocationCountingPort port;
  MarkingView marking;
  CountingView& view = marking.counting;
  port.m_view = &marking;
  port.m_displayFormat = DISPLAY_CANOPEN;
  if (port.openServer(CANLIB_SERVER) != OPEN_SUCCESS || !port.initialiseBus("0", "500000").ok()) {
    state.SkipWithError("port did not open");
    return;
  }
  std::shared_ptr<vcan::Bus> bus = vcan::Bus::open(0);
  vcan::AttachOptions options;
  options.on_bus = true;
  options.label = "gui port bench writer";
  std::unique_ptr<vcan::Port> writer = bus->attach(options);
  for (auto _ : state) {
    const unsigned long received0 = view.lines[LINE_RECEIVED].load();
    const unsigned long status0 = view.lines[LINE_STATUS].load();
    const std::uint64_t allocs0 = gui_port_bench::allocations();
    const std::uint64_t receiveAllocs0 = gui_port_bench::markedAllocations();
    const std::uint64_t portAllocs0 = port.portAllocations.load();
    std::uint32_t refused = 0;
    std::uint32_t refusedBy[8] = {};
    const auto start = std::chrono::steady_clock::now();
    vcan::Frame f;
    f.id = 0x181;
    f.dlc = 8;
    for (std::uint32_t n = 0; n < frames; ++n) {
      const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(n / rate));
      while (std::chrono::steady_clock::now() < due) {
        if (due - std::chrono::steady_clock::now() > std::chrono::microseconds(200))
          std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      std::memcpy(f.data, &n, sizeof n);
      const vcan::WriteResult result = writer->write(f);
      if (result != vcan::WriteResult::kOk) {
        ++refused;
        ++refusedBy[static_cast<int>(result) & 7];
        writer->reset(false);
      }
    }
    const auto offered_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Drain: until all carried frames are in, or half a second without one.
    const std::uint64_t carried = frames - refused;
    unsigned long seen = view.lines[LINE_RECEIVED].load() - received0;
    auto progress = std::chrono::steady_clock::now();
    while (seen < carried &&
           std::chrono::steady_clock::now() - progress < std::chrono::milliseconds(500)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const unsigned long now = view.lines[LINE_RECEIVED].load() - received0;
      if (now != seen) {
        seen = now;
        progress = std::chrono::steady_clock::now();
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    state.counters["offered"] = frames;
    state.counters["offered_per_s"] = frames / offered_s;
    state.counters["refused"] = refused;
    for (int k = 1; k < 8; ++k)
      if (refusedBy[k] != 0)
        state.counters["refused_" + std::to_string(k)] = refusedBy[k];
    state.counters["delivered"] = static_cast<double>(seen);
    state.counters["lost"] = static_cast<double>(carried - seen);
    state.counters["status_lines"] = static_cast<double>(view.lines[LINE_STATUS].load() - status0);
    state.counters["allocs_per_frame"] =
        static_cast<double>(gui_port_bench::allocations() - allocs0) / frames;
    state.counters["port_path_allocs_at_most"] =
        static_cast<double>(port.portAllocations.load() - portAllocs0);
    state.counters["receive_thread_allocs"] =
        static_cast<double>(gui_port_bench::markedAllocations() - receiveAllocs0);
    // Shown with the counters (an error would hide them).
    state.SetLabel(seen == carried ? "none lost" : "FRAMES LOST");
  }
  port.m_view = nullptr;
  port.closeServer();
}
BENCHMARK(BM_PortReceiveFixedRate)
    ->Args({200000, 10})
    ->Args({200000, 2})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// sdoUpload of 1000h from node 16 of a simulated board on bus 1, through
// Pimbry (range(1) 0) or Ostrel (1), on a quiet bus (range(2) 0) or beside
// a full bus of other traffic (1: OtherTraffic): median and 99th percentile
// of 10,000 round trips. The calling thread waits on the port's reply event.
void BM_SdoUploadRoundTrip(benchmark::State& state) {
  const bool ostrel = state.range(1) == 1;
  const bool fullBus = state.range(2) == 1;
  state.SetLabel(std::string(ostrel ? "Ostrel" : "Pimbry") + (fullBus ? ", full bus" : ", quiet"));
  CCanopenPort port;
  CountingView view;
  port.m_view = &view;
  if (port.openServer(ostrel ? NICAN_SERVER : CANLIB_SERVER) != OPEN_SUCCESS ||
      !port.initialiseBus(ostrel ? "can1" : "1", "125000").ok()) {
    state.SkipWithError("port did not open");
    return;
  }
  std::string error;
  auto board = gui_port_bench::Board::start(1, 16, error);
  if (!board) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::unique_ptr<gui_port_bench::OtherTraffic> traffic;
  if (fullBus && !(traffic = gui_port_bench::OtherTraffic::start(1, error))) {
    state.SkipWithError(error.c_str());
    return;
  }
  const int requests = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(requests));
    int failed = 0;
    for (int i = 0; i < requests; ++i) {
      int size = 0;
      unsigned char out[8];
      const auto t0 = std::chrono::steady_clock::now();
      const bool ok = port.sdoUpload(16, 0x1000, 0, &size, out);
      const auto t1 = std::chrono::steady_clock::now();
      if (!ok) {
        ++failed;
        continue;
      }
      us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    const gui_port_bench::RoundTrips r = gui_port_bench::summarise(us);
    state.counters["round_trips"] = requests;
    state.counters["median_us"] = r.median_us;
    state.counters["p99_us"] = r.p99_us;
    state.counters["failed"] = failed;
  }
  if (traffic)
    traffic->stopAndReport(state);
  port.m_view = nullptr;
  port.closeServer();
  board.reset();
}
BENCHMARK(BM_SdoUploadRoundTrip)
    ->Args({10000, 0, 0})
    ->Args({10000, 1, 0})
    ->Args({10000, 0, 1})
    ->Args({10000, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return gui_port_bench::runBenchmarks(argc, argv, "gui-port", PIMBRY_PATH, OSTREL_PATH);
}
