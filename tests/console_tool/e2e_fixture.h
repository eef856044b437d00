// The end-to-end fixture: the real kestrune program on a pseudo-terminal,
// against the simulated board on a private virtual bus, through the real
// servers, with a listen-only spy that sees every frame on the bus.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/vcan/vcan.h"
#include "sim/bus_runner.h"
#include "tests/console_tool/expected_text.h"
#include "tests/console_tool/pty_session.h"
#include "tests/support/board_on_bus.h"
#include "tests/support/child_process.h"
#include "tests/support/private_environment.h"

namespace kestrune_e2e {

using kestrune_text::kMenu;
using kestrune_text::kSdoOptionsNode16;

inline std::string maskTimes(const std::string& text) {
  static const std::regex time(" at [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3}\n");
  return std::regex_replace(text, time, " at TIME\n");
}

// Runs a program to its end with output to /dev/null; its exit code.
inline int runQuietly(const std::vector<std::string>& argv) {
  return velnor_test::runProgram(argv);
}

inline bool fileExists(const char* path) {
  return access(path, R_OK) == 0;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline const std::string kStartUp =
    "Initializing COM\n"
    "Initializing CAN-interface KVCANserver+:0...\n"
    "Bitrate = 125000 Bit/s\n"
    "...done\n";

class KestruneE2E : public testing::Test {
 protected:
  void SetUp() override {
    environment_ = std::make_unique<velnor_test::PrivateEnvironment>("kes-e2e");
    setenv("TZ", "UTC", 1);
    ASSERT_EQ(runQuietly({REGSVR_PATH, PIMBRY_PATH}), 0);
    if (fileExists(OSTREL_PATH)) {
      ASSERT_EQ(runQuietly({REGSVR_PATH, OSTREL_PATH}), 0);
    }
    // The spy is on the bus before the board starts, and the board's
    // boot-up frame has gone out before the tool starts: the tool never
    // sees it, and its message numbers start at 1 for the tests' frames.
    std::string error;
    velnor_test::StartedBoard started;
    ASSERT_TRUE(
        velnor_test::startBoard(0, {daxo::NodeSpec{16, {}}}, started, error, "kestrune test spy"))
        << error;
    bus_ = std::move(started.bus);
    spy_ = std::move(started.spy);
    board_ = std::move(started.board);
  }

  void TearDown() override {
    session_.reset();
    spy_.reset();
    if (board_)
      board_->stop();
    board_.reset();
    bus_.reset();
    environment_.reset();
  }

  // Starts kestrune and waits for its start-up lines, banner, menu and
  // status line.
  PtySession& startTool(const std::vector<std::string>& args = {"KVCANserver+:0"}) {
    session_ = std::make_unique<PtySession>(KESTRUNE_PATH, args);
    return *session_;
  }
  PtySession& startAndCheck() {
    PtySession& s = startTool();
    EXPECT_EQ(s.expect("MultiSend=1)\n"),
              kStartUp + kMenu + "(NodeID=16, #Received messages: 0; MultiSend=1)\n");
    return s;
  }

  // Waits for `prompt`, then types `value` and Enter.
  void answer(const std::string& prompt, const std::string& value) {
    session_->expect(prompt);
    session_->type(value + "\r");
  }

  void sdoRead(const std::string& index) {
    session_->type("2");
    answer("Select (0..8): ", "0");
    answer("OD-index  (0..ffff): ", index);
    answer("OD-subindex (0..ff): ", "0");
  }

  // Frames that the tool sent (as the spy sees them, the board's left out)
  // until one with identifier `last` has come.
  std::vector<vcan::Frame> toolFramesUntil(std::uint32_t last) {
    std::vector<vcan::Frame> frames;
    vcan::Frame f;
    while (spy_->read(f, 10000) == vcan::ReadResult::kFrame) {
      const std::uint32_t fc = f.id & 0x780;
      // The board answers on 580h, its PDOs and guarding replies.
      if (fc == 0x580 || fc == 0x180 || fc == 0x280 || fc == 0x380 || fc == 0x480)
        continue;
      if (f.id == 0x700 + 16 && !f.remote)
        continue;
      if (f.id == 0x080 + 16)
        continue;  // emergencies
      frames.push_back(f);
      if (f.id == last)
        break;
    }
    return frames;
  }

  // Shows the status line until it counts `count` received frames; each
  // round waits for the tool's answer.
  bool waitReceived(int count) {
    const std::string wanted = "#Received messages: " + std::to_string(count) + ";";
    for (int round = 0; round < 500; ++round) {
      session_->type("m");
      if (session_->expect("MultiSend=1)\n").find(wanted) != std::string::npos)
        return true;
    }
    return false;
  }

  void quitWithZero() {
    session_->type("q");
    const int status = session_->waitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const termios t = session_->terminalSettings();
    EXPECT_TRUE(t.c_lflag & ECHO) << "terminal restored";
    EXPECT_TRUE(t.c_lflag & ICANON) << "terminal restored";
  }

  std::uint32_t deviceType() {
    std::int64_t v = 0;
    board_->withNode(16, [&](daxo::DaxoNode& n) { v = n.value(0x1000, 0).value_or(-1); });
    return static_cast<std::uint32_t>(v);
  }

  std::string expectedReadReply(int number) {
    const std::uint32_t v = deviceType();
    char bytes[64], value[16];
    std::snprintf(bytes, sizeof bytes, "%02x %02x %02x %02x ", v & 0xFF, (v >> 8) & 0xFF,
                  (v >> 16) & 0xFF, v >> 24);
    std::snprintf(value, sizeof value, "(%08x)", v);
    return "=> Recvd msg# " + std::to_string(number) +
           ": COB=SDOserver (580), NodeID=16,  at TIME\n"
           "   DLC=8, data(hex): 43 00 10 00 " +
           bytes +
           "\n"
           "     SDO cmd-specifier: Init Upload (Expedited)\n"
           "     OD-index=1000 OD-subindex=0     #databytes 4: " +
           bytes + value + "\n\n";
  }

  std::unique_ptr<velnor_test::PrivateEnvironment> environment_;
  std::unique_ptr<daxo::BusRunner> board_;
  std::shared_ptr<vcan::Bus> bus_;
  std::unique_ptr<vcan::Port> spy_;
  std::unique_ptr<PtySession> session_;
};

}  // namespace kestrune_e2e
