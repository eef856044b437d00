// A port window receiving from the virtual bus at full speed while its
// settings change in a loop, then closed: no crash, no deadlock (the suite
// runs this under ThreadSanitizer too), and every shown line is in the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/gui_tool/app/in_process_trellan.h"

namespace trellan_test {
namespace {

namespace automation = velnor::ui::automation;

std::vector<std::string> lastLines(const std::string& path, std::size_t n) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  if (lines.size() > n) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  }
  return lines;
}

// Sends numbered marker frames onto bus 0: "185 0 2 ed NN" in the raw
// format.
class MarkerSender {
 public:
  bool start() {
    bus_ = vcan::Bus::open(0);
    if (!bus_) {
      return false;
    }
    vcan::AttachOptions options;
    options.on_bus = true;
    options.label = "trellan stress marker";
    port_ = bus_->attach(options);
    return port_ != nullptr;
  }
  // The text the marker's line ends with.
  std::string send() {
    vcan::Frame frame;
    frame.id = 0x185;
    frame.dlc = 2;
    frame.data[0] = 0xED;
    frame.data[1] = static_cast<std::uint8_t>(++number_);
    port_->write(frame);
    char text[32];
    std::snprintf(text, sizeof text, " 185 0 2 ed %02x", frame.data[1]);
    return text;
  }

 private:
  std::shared_ptr<vcan::Bus> bus_;
  std::unique_ptr<vcan::Port> port_;
  unsigned number_ = 0;
};

// Waits until the log holds `lines` lines or a generous time has passed,
// looking again at each change of the window's list (each shown batch is
// logged before the list changes).
bool waitForLogLines(HWND port, const std::string& log, std::uint64_t lines) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::vector<std::string> seen;
  while (countLines(log) < lines) {
    if (std::chrono::steady_clock::now() > until) {
      return false;
    }
    const auto list = automation::waitForControl(
        port, 1008, [&](const automation::ControlInfo& l) { return l.items != seen; }, 2000);
    if (list) {
      seen = list->items;
    }
  }
  return true;
}

TEST(PortWindowStress, SettingsChangeUnderFullTrafficThenClose) {
  const std::string dir = testing::TempDir() + "trellan-stress-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string log = dir + "/stress.log";
  {
    InProcessTrellan trellan;
    ASSERT_TRUE(trellan.start(dir, REGSVR_PATH, PIMBRY_PATH));
    HWND port = trellan.openPort0();
    ASSERT_NE(port, nullptr);
    // Ten times what a 1 Mbit/s bus carries. A feeder flat out is held back
    // by the bus to what the window's receiver takes, which keeps the window
    // busy without a pause, so it would never be idle.
    FrameFeeder feeder(200000);
    ASSERT_TRUE(feeder.start());

    // Each step waits for the window it opens or closes; the window is
    // never idle under this traffic, so nothing waits for idleness here.
    ASSERT_TRUE(automation::clickMenu(port, 40036));
    HWND interval = automation::waitForWindow("Set Time Interval for SYNC", 60000);
    ASSERT_NE(interval, nullptr);
    automation::replaceText(interval, 1035, "1");
    automation::click(interval, 1);
    ASSERT_TRUE(automation::waitForWindowGone(interval, 60000));
    for (int round = 0; round < 25; ++round) {
      for (UINT command : {40020u, 40021u, 40031u, 40035u}) {
        automation::clickMenu(port, command);
      }
      automation::choose(port, 1010, round % 3);
      if (round % 5 == 0) {
        automation::clickMenu(port, 40028);  // "Initialise": a new server object
      }
      ASSERT_TRUE(trellan.setLogging(port, log, round % 2 == 0)) << "round " << round;
    }
    // Both directions shown, raw format, logging on; then at least a full
    // list of lines logged from here on, so every line the list can hold
    // went to the log as well.
    for (UINT command : {40020u, 40021u}) {
      if (!automation::menuItem(port, command)->checked) {
        automation::clickMenu(port, command);
      }
    }
    automation::choose(port, 1010, 0);
    ASSERT_TRUE(trellan.setLogging(port, log, true));
    const std::uint64_t logged_before = countLines(log);
    ASSERT_TRUE(waitForLogLines(port, log, logged_before + 100)) << "no traffic reached the log";
    feeder.stop();
    if (automation::menuItem(port, 40035)->checked) {
      automation::clickMenu(port, 40035);  // joins the timed-SYNC thread
    }
    // The barrier: a marker frame after the last fed one. The bus and the
    // window's line queue keep the order, so once the marker is the list's
    // newest line every line before it has been shown and logged. A marker
    // lost to a full receive ring is sent again, with a new number.
    MarkerSender markers;
    ASSERT_TRUE(markers.start());
    bool marked = false;
    for (int round = 0; round < 60 && !marked; ++round) {
      const std::string marker = markers.send();
      marked = automation::waitForControl(
                   port, 1008,
                   [&](const automation::ControlInfo& list) {
                     return !list.items.empty() && list.items.back().ends_with(marker);
                   },
                   2000)
                   .has_value();
    }
    ASSERT_TRUE(marked) << "the marker frame never reached the list";
    const std::vector<std::string> shown = automation::control(port, 1008)->items;
    ASSERT_EQ(shown.size(), 100u);
    EXPECT_EQ(lastLines(log, 100), shown);
    EXPECT_GT(feeder.written(), 0u);
    ASSERT_TRUE(trellan.closePort(port));
    const auto size = std::filesystem::file_size(log);
    EXPECT_EQ(automation::findWindow("CAN Port Interface 0"), nullptr);
    // A frame after the close leaves no line anywhere.
    markers.send();
    automation::waitIdle(30000);
    EXPECT_EQ(std::filesystem::file_size(log), size);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace trellan_test
