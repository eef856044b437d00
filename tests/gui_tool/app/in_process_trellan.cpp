#include "tests/gui_tool/app/in_process_trellan.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "gui_tool/app/settings.h"
#include "gui_tool/app/win_main.h"
#include "gui_tool/resources/resources.h"
#include "tests/support/child_process.h"

namespace trellan_test {

namespace automation = velnor::ui::automation;

namespace {

// The window once it exists and the GUI thread has handled what came with it.
HWND waitForWindow(const std::string& caption) {
  HWND w = automation::waitForWindow(caption, 60000, /*visible=*/false);
  automation::waitIdle(30000);
  return w;
}

}  // namespace

bool InProcessTrellan::start(const std::string& dir, const std::string& regsvr,
                             const std::string& pimbry, const char* ui) {
  setenv("VELNOR_UI", ui, 1);
  environment_ = std::make_unique<velnor_test::PrivateEnvironment>("trl-inproc");
  setenv("TZ", "UTC", 1);
  velnor_test::ChildOptions inherited;
  inherited.output.clear();
  inherited.errors.clear();
  if (velnor_test::runProgram({regsvr, pimbry}, inherited) != 0) {
    return false;
  }
  trellan::setProgramSettings(trellan::loadSettings(dir + "/none.conf"));
  trellan::registerTrellanResources();
  gui_ = std::thread([this] {
    gui_tid_ = static_cast<pid_t>(syscall(SYS_gettid));
    exit_code_ = WinMain(nullptr, nullptr, nullptr, SW_SHOW);
  });
  selection_ = waitForWindow("Interface selection");
  return selection_ != nullptr;
}

InProcessTrellan::~InProcessTrellan() {
  if (gui_.joinable()) {
    automation::answerNextBox(IDYES);
    automation::click(selection_, 8);
    gui_.join();
  }
}

HWND InProcessTrellan::openPort0() {
  automation::click(selection_, 1006);
  return waitForWindow("CAN Port Interface 0");
}

// Each step waits for what it needs, not for the whole program to be idle:
// a window under traffic always has lines to show, so it never is. Input is
// handled in the order it is given, so a window that appears or goes after
// the last step's input has seen all input before it.
bool InProcessTrellan::closePort(HWND port) {
  automation::answerNextBox(IDYES);
  automation::click(port, 8);
  return automation::waitForWindowGone(port, 60000);
}

bool InProcessTrellan::setLogging(HWND port, const std::string& path, bool on) {
  if (!automation::clickMenu(port, 40033)) {
    return false;
  }
  HWND setup = automation::waitForWindow("Save data to file setup", 60000);
  if (setup == nullptr) {
    return false;
  }
  // The scripted answer is taken at once, inside the browse click.
  automation::answerNextFileDialog({true, path, 0});
  automation::click(setup, 1032);
  const auto box = automation::control(setup, 1033);
  if (box && (box->check == BST_CHECKED) != on) {
    automation::click(setup, 1033);
  }
  automation::click(setup, 1);
  return automation::waitForWindowGone(setup, 60000);
}

double InProcessTrellan::guiCpuSeconds() const {
  clockid_t clock;
  timespec t{};
  if (pthread_getcpuclockid(const_cast<std::thread&>(gui_).native_handle(), &clock) != 0 ||
      clock_gettime(clock, &t) != 0) {
    return 0;
  }
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

FrameFeeder::FrameFeeder(std::uint32_t frames_per_second) : rate_(frames_per_second) {}

FrameFeeder::~FrameFeeder() {
  stop();
}

bool FrameFeeder::start() {
  auto bus = vcan::Bus::open(0);
  if (!bus) {
    return false;
  }
  vcan::AttachOptions options;
  options.on_bus = true;
  options.label = "trellan feeder";
  port_ = bus->attach(options);
  if (!port_) {
    return false;
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

void FrameFeeder::stop() {
  stop_ = true;
  if (thread_.joinable()) {
    thread_.join();
  }
}

// PDO1-Tx frames of node 1 with a running count in their data; in steps of
// one millisecond when a rate is given.
void FrameFeeder::run() {
  using clock = std::chrono::steady_clock;
  const auto begin = clock::now();
  std::uint64_t count = 0;
  vcan::Frame frame;
  frame.id = 0x181;
  frame.dlc = 8;
  while (!stop_) {
    const std::uint64_t due =
        rate_ == 0 ? count + 64
                   : static_cast<std::uint64_t>(
                         std::chrono::duration<double>(clock::now() - begin).count() * rate_);
    for (; count < due && !stop_; ++count) {
      for (int i = 0; i < 8; ++i) {
        frame.data[i] = static_cast<std::uint8_t>(count >> (8 * (i % 4)));
      }
      if (port_->write(frame) == vcan::WriteResult::kOk) {
        ++written_;
      } else {
        ++refused_;
      }
    }
    if (rate_ != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  cpu_seconds_ = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::uint64_t countLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::uint64_t lines = 0;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      lines += buffer[i] == '\n';
    }
  }
  return lines;
}

}  // namespace trellan_test
