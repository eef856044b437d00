// A port window in the "CANopen" format with its log file on, fed from the
// virtual bus at a fixed rate through the real Pimbry server. Reports what
// was offered and refused on the bus, what the log holds (frame lines, the
// window's drop reports, other status lines), what was lost on the way,
// the GUI thread's CPU share and the process's peak memory.
//
//   trellan_bench [--rate FRAMES_PER_S] [--seconds S] [--stall-every S]
//
// Defaults 21000 frames/s (a full 1 Mbit/s bus) for 30 s. --stall-every
// blocks the GUI thread every S seconds with an SDO Client read of a node
// that does not answer (2.5 s without handling messages), so the window's
// queue must hold or drop what arrives meanwhile.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/gui_tool/dialogs/in_process_trellan.h"

namespace automation = velnor::ui::automation;
using trellan_test::FrameFeeder;
using trellan_test::InProcessTrellan;

namespace {

long peakKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::atol(line.c_str() + 6);
    }
  }
  return -1;
}

struct LogCounts {
  std::uint64_t frames = 0, dropped = 0, dropReports = 0, other = 0;
};

LogCounts countLog(const std::string& path) {
  LogCounts counts;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.find("PDO1-Tx, Node ID = 01") != std::string::npos) {
      ++counts.frames;
    } else if (const auto at = line.find(" lines dropped"); at != std::string::npos) {
      ++counts.dropReports;
      counts.dropped += std::strtoull(line.c_str() + line.find(": ") + 2, nullptr, 10);
    } else {
      ++counts.other;
    }
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t rate = 21000;
  int seconds = 30;
  int stall_every = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rate") == 0) {
      rate = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (std::strcmp(argv[i], "--seconds") == 0) {
      seconds = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--stall-every") == 0) {
      stall_every = std::atoi(argv[i + 1]);
    }
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir =
      std::string(tmp != nullptr ? tmp : "/tmp") + "/trellan-bench-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string log = dir + "/bench.log";
  int status = 0;
  {
    InProcessTrellan trellan;
    if (!trellan.start(dir, REGSVR_PATH, PIMBRY_PATH)) {
      std::fprintf(stderr, "trellan_bench: the program did not start\n");
      return 1;
    }
    HWND port = trellan.openPort0();
    automation::choose(port, 1010, 1);  // "CANopen"
    trellan.setLogging(port, log, true);
    HWND sdo = nullptr;
    if (stall_every > 0) {
      automation::clickMenu(port, 40030);
      automation::waitIdle(30000);
      sdo = automation::findWindow("SDO Client");
      automation::replaceText(sdo, 1020, "99");
      automation::replaceText(sdo, 1021, "1000");
      automation::setStandingBoxAnswer(IDOK);
    }
    automation::waitIdle(30000);
    const long peak_before = peakKib();
    const double cpu_before = trellan.guiCpuSeconds();
    const auto begin = std::chrono::steady_clock::now();
    FrameFeeder feeder(rate);
    if (!feeder.start()) {
      std::fprintf(stderr, "trellan_bench: no feeder on the bus\n");
      return 1;
    }
    int stalls = 0;
    for (int second = 1; second <= seconds; ++second) {
      std::this_thread::sleep_until(begin + std::chrono::seconds(second));
      if (stall_every > 0 && second % stall_every == 0 && second < seconds) {
        automation::click(sdo, 1024);
        ++stalls;
      }
    }
    feeder.stop();
    // Let the receive path and the window finish what is under way.
    std::uint64_t lines = 0;
    for (int steady = 0; steady < 3;) {
      automation::waitIdle(30000);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const std::uint64_t now = trellan_test::countLines(log);
      steady = now == lines ? steady + 1 : 0;
      lines = now;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double cpu = trellan.guiCpuSeconds() - cpu_before;
    const LogCounts counts = countLog(log);
    const std::uint64_t offered = feeder.written();
    const std::uint64_t lost = offered - std::min(offered, counts.frames + counts.dropped);
    std::printf("rate %u frames/s for %d s (CANopen format, log file on), %d GUI stalls of 2.5 s\n",
                rate, seconds, stalls);
    std::printf("  offered (acknowledged on the bus) %llu, refused by the bus %llu\n",
                static_cast<unsigned long long>(offered),
                static_cast<unsigned long long>(feeder.refused()));
    std::printf(
        "  logged frame lines %llu, dropped by the window %llu in %llu reports, "
        "other status lines %llu\n",
        static_cast<unsigned long long>(counts.frames),
        static_cast<unsigned long long>(counts.dropped),
        static_cast<unsigned long long>(counts.dropReports),
        static_cast<unsigned long long>(counts.other));
    // Frames the window never got: lost on the bus side (the server's
    // receive queue overrun), which the window cannot see.
    std::printf("  offered but neither logged nor reported by the window %llu\n",
                static_cast<unsigned long long>(lost));
    std::printf("  GUI thread CPU %.2f s of %.2f s wall = %.1f%% of a core\n", cpu, wall,
                100.0 * cpu / wall);
    std::printf("  peak memory (VmHWM) %ld KiB before feeding, %ld KiB after\n", peak_before,
                peakKib());
    status = lost == 0 ? 0 : 3;
    trellan.closePort(port);
  }
  std::filesystem::remove_all(dir);
  return status;
}
