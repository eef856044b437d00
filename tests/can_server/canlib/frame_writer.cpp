// The writing process of the two-process test: attaches to a bus and writes
// a numbered sequence of frames, each acknowledged by the other side.
//   pimbry_frame_writer <bus> <count>
#include "platform/vcan/vcan.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pimbry_frame_writer <bus> <count>\n");
    return 2;
  }
  int bus_number = std::atoi(argv[1]);
  long count = std::atol(argv[2]);
  std::string error;
  auto bus = vcan::Bus::open(bus_number, &error);
  if (!bus) {
    std::fprintf(stderr, "pimbry_frame_writer: %s\n", error.c_str());
    return 1;
  }
  vcan::AttachOptions options;
  options.on_bus = true;
  options.label = "frame writer";
  auto port = bus->attach(options, &error);
  if (!port) {
    std::fprintf(stderr, "pimbry_frame_writer: %s\n", error.c_str());
    return 1;
  }
  for (long i = 0; i < count; ++i) {
    vcan::Frame frame;
    frame.id = 0x100 + static_cast<std::uint32_t>(i % 0x400);
    frame.dlc = 8;
    for (int b = 0; b < 4; ++b)
      frame.data[b] = static_cast<std::uint8_t>(i >> (8 * b));
    for (int b = 4; b < 8; ++b)
      frame.data[b] = static_cast<std::uint8_t>(0xA0 + b);
    if (port->write(frame) != vcan::WriteResult::kOk) {
      std::fprintf(stderr, "pimbry_frame_writer: frame %ld not acknowledged\n", i);
      return 1;
    }
  }
  return 0;
}
