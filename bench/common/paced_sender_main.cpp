// The paced sender as a process of its own, so that a benchmark measures
// the tool's process alone: it attaches to a virtual bus (the prefix of its
// environment), says "ready", waits for a line on its standard input, feeds
// the bus at even due times from the core it is pinned to for the given
// time (--seconds 0: until a second line or the end of its input), and
// prints what it offered, what the bus refused and how many frames went
// late, then ends.
//
//   paced_sender --bus N --rate FRAMES_PER_S --seconds S [--cpu N]
//                [--feed even|bursty] [--count] ID:HEXDATA...
//
// The frames are the ID:HEXDATA arguments in turn (hex identifier, up to 8
// data bytes in hex); --count puts the frame's number into the data bytes
// of each, low byte first, repeated every four bytes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/paced_sender.h"

namespace {

bool parseFrame(const char* text, vcan::Frame& frame) {
  char* end = nullptr;
  const unsigned long id = std::strtoul(text, &end, 16);
  if (end == text || *end != ':' || id > vcan::kStandardIdMask)
    return false;
  frame.id = static_cast<std::uint32_t>(id);
  const std::string data = end + 1;
  if (data.size() % 2 != 0 || data.size() > 16)
    return false;
  frame.dlc = static_cast<std::uint8_t>(data.size() / 2);
  for (std::size_t i = 0; i < frame.dlc; ++i) {
    const std::string pair = data.substr(2 * i, 2);
    char* stop = nullptr;
    frame.data[i] = static_cast<std::uint8_t>(std::strtoul(pair.c_str(), &stop, 16));
    if (*stop != '\0')
      return false;
  }
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: paced_sender --bus N --rate FRAMES_PER_S --seconds S [--cpu N] "
               "[--feed even|bursty] [--count] ID:HEXDATA...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int busNumber = -1, cpu = -1;
  double seconds = 0;
  unsigned long rate = 0;
  bool count = false;
  velnor_bench::Feed feed = velnor_bench::Feed::kEven;
  std::vector<vcan::Frame> frames;
  for (int i = 1; i < argc; ++i) {
    const bool valued = i + 1 < argc;
    if (std::strcmp(argv[i], "--bus") == 0 && valued) {
      busNumber = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--rate") == 0 && valued) {
      rate = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--seconds") == 0 && valued) {
      seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--cpu") == 0 && valued) {
      cpu = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--feed") == 0 && valued) {
      const std::string name = argv[++i];
      if (name != "even" && name != "bursty")
        return usage();
      feed = name == "even" ? velnor_bench::Feed::kEven : velnor_bench::Feed::kBursty;
    } else if (std::strcmp(argv[i], "--count") == 0) {
      count = true;
    } else {
      vcan::Frame frame;
      if (!parseFrame(argv[i], frame))
        return usage();
      frames.push_back(frame);
    }
  }
  if (busNumber < 0 || busNumber > vcan::kMaxBusNumber || rate == 0 || rate > 10'000'000 ||
      seconds < 0 || frames.empty())
    return usage();

  std::string error;
  auto bus = vcan::Bus::open(busNumber, &error);
  vcan::AttachOptions options;
  options.on_bus = true;
  options.label = "paced sender";
  auto port = bus ? bus->attach(options, &error) : nullptr;
  if (!port) {
    std::fprintf(stderr, "paced_sender: no place on bus %d: %s\n", busNumber, error.c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char go[16];
  if (std::fgets(go, sizeof go, stdin) == nullptr)
    return 1;

  velnor_bench::PacedSender sender(*port, static_cast<std::uint32_t>(rate), feed, cpu,
                                   [&frames, count](std::uint64_t n, vcan::Frame& frame) {
                                     frame = frames[n % frames.size()];
                                     if (count) {
                                       for (int i = 0; i < frame.dlc; ++i)
                                         frame.data[i] =
                                             static_cast<std::uint8_t>(n >> (8 * (i % 4)));
                                     }
                                   });
  sender.start();
  if (seconds > 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  } else if (std::fgets(go, sizeof go, stdin) == nullptr) {
    // The end of the input stops the feed as a line does.
  }
  sender.stop();
  std::printf("offered %llu refused %llu late %llu pinned %d cpu %.3f\n",
              static_cast<unsigned long long>(sender.offered()),
              static_cast<unsigned long long>(sender.refused()),
              static_cast<unsigned long long>(sender.late()), sender.pinned() ? 1 : 0,
              sender.cpuSeconds());
  std::fflush(stdout);
  return 0;
}
