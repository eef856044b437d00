// A port window receiving from the virtual bus at full speed while its
// settings change in a loop, then closed: no crash, no deadlock (the suite
// runs this under ThreadSanitizer too), and every shown line is in the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/gui_tool/dialogs/in_process_trellan.h"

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

TEST(PortWindowStress, SettingsChangeUnderFullTrafficThenClose) {
  const std::string dir = testing::TempDir() + "trellan-stress-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string log = dir + "/stress.log";
  {
    InProcessTrellan trellan;
    ASSERT_TRUE(trellan.start(dir, REGSVR_PATH, PIMBRY_PATH));
    HWND port = trellan.openPort0();
    ASSERT_NE(port, nullptr);
    FrameFeeder feeder(0);
    ASSERT_TRUE(feeder.start());

    automation::clickMenu(port, 40036);
    automation::waitIdle(30000);
    HWND interval = automation::findWindow("Set Time Interval for SYNC");
    ASSERT_NE(interval, nullptr);
    automation::replaceText(interval, 1035, "1");
    automation::click(interval, 1);
    for (int round = 0; round < 25; ++round) {
      for (UINT command : {40020u, 40021u, 40031u, 40035u}) {
        automation::clickMenu(port, command);
      }
      automation::choose(port, 1010, round % 3);
      if (round % 5 == 0) {
        automation::clickMenu(port, 40028);  // "Initialise": a new server object
      }
      automation::waitIdle(30000);
      trellan.setLogging(port, log, round % 2 == 0);
    }
    // Both directions shown, logging on, and the traffic stopped: the list
    // then holds exactly the last lines of the log.
    for (UINT command : {40020u, 40021u}) {
      if (!automation::menuItem(port, command)->checked) {
        automation::clickMenu(port, command);
      }
    }
    trellan.setLogging(port, log, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let traffic reach the list
    feeder.stop();
    if (automation::menuItem(port, 40035)->checked) {
      automation::clickMenu(port, 40035);
    }
    automation::waitIdle(30000);
    // Lines the receive thread queued may still be on their way: compare
    // until list and log agree, within a generous time.
    std::vector<std::string> shown;
    bool agree = false;
    for (int round = 0; round < 300 && !agree; ++round) {
      automation::waitIdle(30000);
      shown = automation::control(port, 1008)->items;
      agree = shown.size() == 100 && lastLines(log, 100) == shown;
      if (!agree) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    ASSERT_EQ(shown.size(), 100u);
    EXPECT_EQ(lastLines(log, 100), shown);
    EXPECT_GT(feeder.written(), 0u);
    ASSERT_TRUE(trellan.closePort(port));
    const auto size = std::filesystem::file_size(log);
    EXPECT_EQ(automation::findWindow("CAN Port Interface 0"), nullptr);
    EXPECT_EQ(std::filesystem::file_size(log), size);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace trellan_test
