// Frames per second through one virtual bus: one writer, one reader on
// another thread, and the frames the reader lost by overrun; plus a single
// write with no receiver waiting and a write fanned out to several receivers.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcan/vcan.h"

namespace {

// Each run uses its own segment prefix and removes the bus afterwards.
std::shared_ptr<vcan::Bus> fresh_bus() {
  std::string prefix = "velnor-bench-" + std::to_string(getpid()) + "-";
  setenv("VELNOR_VCAN_PREFIX", prefix.c_str(), 1);
  vcan::unlink_bus(0);
  return vcan::Bus::open(0);
}

vcan::AttachOptions on_bus() {
  vcan::AttachOptions options;
  options.on_bus = true;
  return options;
}

void BM_WriterToReaderThread(benchmark::State& state) {
  auto bus = fresh_bus();
  auto writer = bus->attach(on_bus());
  auto reader = bus->attach(on_bus());
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> received{0};
  std::thread consumer([&] {
    vcan::Frame frame;
    while (!stop.load(std::memory_order_relaxed)) {
      if (reader->read(frame, 50) == vcan::ReadResult::kFrame) {
        received.fetch_add(1, std::memory_order_relaxed);
      }
    }
  });
  vcan::Frame frame;
  frame.id = 0x181;
  frame.dlc = 8;
  for (auto _ : state) {
    benchmark::DoNotOptimize(writer->write(frame));
  }
  // Let the reader drain what is left in its ring before counting.
  reader->wait([](const vcan::PortStatus& s) { return s.rx_pending == 0; }, 5000);
  stop = true;
  consumer.join();
  auto counters = reader->counters();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["delivered/s"] =
      benchmark::Counter(static_cast<double>(received.load()), benchmark::Counter::kIsRate);
  state.counters["lost"] = static_cast<double>(counters.lost);
  reader.reset();
  writer.reset();
  vcan::unlink_bus(0);
}
BENCHMARK(BM_WriterToReaderThread)->UseRealTime();

void BM_WriteFanOut(benchmark::State& state) {
  auto bus = fresh_bus();
  auto writer = bus->attach(on_bus());
  std::vector<std::unique_ptr<vcan::Port>> receivers;
  for (int i = 0; i < state.range(0); ++i) {
    receivers.push_back(bus->attach(on_bus()));
  }
  vcan::Frame frame;
  frame.id = 0x181;
  frame.dlc = 8;
  for (auto _ : state) {
    benchmark::DoNotOptimize(writer->write(frame));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  receivers.clear();
  writer.reset();
  vcan::unlink_bus(0);
}
BENCHMARK(BM_WriteFanOut)->Arg(1)->Arg(4)->Arg(15);

}  // namespace

BENCHMARK_MAIN();
