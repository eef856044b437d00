// Frames per second through one virtual bus: one writer, one reader on
// another thread taking batches, with frames offered, delivered and lost by
// overrun; plus a write fanned out to several receivers.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcan/vcan.h"

namespace {

// Each run uses its own segment prefix and removes the bus afterwards.
std::shared_ptr<vcan::Bus> freshBus() {
  std::string prefix = "velnor-bench-" + std::to_string(getpid()) + "-";
  setenv("VELNOR_VCAN_PREFIX", prefix.c_str(), 1);
  vcan::unlinkBus(0);
  return vcan::Bus::open(0);
}

vcan::AttachOptions onBus() {
  vcan::AttachOptions options;
  options.on_bus = true;
  return options;
}

// The reader takes frames in batches (Port::receive) as the driver
// stand-ins do. Reports frames offered (written), delivered and lost by
// overrun apart; the delivered rate is over the time until the reader had
// the last frame.
void BM_WriterToReaderThread(benchmark::State& state) {
  auto bus = freshBus();
  auto writer = bus->attach(onBus());
  auto reader = bus->attach(onBus());
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> received{0};
  std::thread consumer([&] {
    vcan::Frame frames[64];
    vcan::Batch batch;
    while (!stop.load(std::memory_order_relaxed)) {
      if (reader->receive(frames, 64, 50, batch) == vcan::ReadResult::kFrame) {
        received.fetch_add(batch.count, std::memory_order_relaxed);
      }
    }
  });
  vcan::Frame frame;
  frame.id = 0x181;
  frame.dlc = 8;
  std::uint64_t refused = 0;  // held back by the reader's full ring
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    refused += writer->write(frame) == vcan::WriteResult::kTxQueueFull ? 1 : 0;
  }
  const auto offered = static_cast<std::uint64_t>(state.iterations());
  // The reader has the last frame once everything offered was refused,
  // delivered or lost.
  while (refused + received.load() + reader->counters().lost < offered) {
    std::this_thread::yield();
  }
  double busy_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stop = true;
  consumer.join();
  auto counters = reader->counters();
  state.SetItemsProcessed(static_cast<std::int64_t>(offered));
  state.counters["offered"] = static_cast<double>(offered);
  state.counters["refused"] = static_cast<double>(refused);
  state.counters["delivered"] = static_cast<double>(received.load());
  state.counters["lost"] = static_cast<double>(counters.lost);
  state.counters["delivered_per_s"] = static_cast<double>(received.load()) / busy_s;
  reader.reset();
  writer.reset();
  vcan::unlinkBus(0);
}
BENCHMARK(BM_WriterToReaderThread)->UseRealTime();

void BM_WriteFanOut(benchmark::State& state) {
  auto bus = freshBus();
  auto writer = bus->attach(onBus());
  std::vector<std::unique_ptr<vcan::Port>> receivers;
  for (int i = 0; i < state.range(0); ++i) {
    receivers.push_back(bus->attach(onBus()));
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
  vcan::unlinkBus(0);
}
BENCHMARK(BM_WriteFanOut)->Arg(1)->Arg(4)->Arg(15);

}  // namespace

BENCHMARK_MAIN();
