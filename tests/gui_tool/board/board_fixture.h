// In-process tests of the board dialogs: a GUI thread with the headless
// backend, a real CANopen port on the Pimbry server over a private virtual
// bus, the simulated board as node 16, and a listening spy on the bus. The
// fixture stands in for the port window as the dialogs' owner.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui_tool/board/board_owner.h"
#include "gui_tool/port/canopen_port.h"
#include "platform/ui/automation/automation.h"
#include "platform/vcan/vcan.h"
#include "sim/bus_runner.h"
#include "tests/platform/ui/gui_fixture.h"
#include "tests/support/private_environment.h"

namespace board_test {

namespace ui = velnor::ui::automation;

constexpr std::uint8_t kNode = 16;

// An SDO request as the spy saw it: command byte, index, sub-index, data.
struct Request {
  std::uint8_t command;
  std::uint16_t index;
  std::uint8_t sub;
  std::uint32_t data;
  bool operator==(const Request&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Request& r);

// The calibration dialog's question before a Write, and its box when not
// every constant was written.
inline constexpr const char kCalibrationWriteQuestion[] =
    "This will replace the calibration constants for the selected ranges.\nThis should only be "
    "done by an expert.\nThis operation CANNOT be reversed.\nAre you sure you want to do this?";
inline constexpr const char kCalibrationWriteWarning[] =
    "Not all values could be written\nThese fields should be read back and compared with what "
    "was entered";

class BoardDialogTest : public testing::Test, public IBoardDialogOwner {
 protected:
  // Board options for the fixture's node, set before SetUp by a derived fixture.
  virtual daxo::NodeOptions boardOptions() { return {}; }

  void SetUp() override;
  void TearDown() override;

  CCanopenPort& boardPort() override { return *port_; }
  int boardSelectedNodeId() override { return selected_; }
  HWND boardOwnerWindow() override { return nullptr; }
  CBoardWorkers& boardWorkers() override { return workers_; }

  // Creates the dialog's window on the GUI thread and shows it; its handle.
  HWND open(CDialogImplBase& dialog, int templateId);
  void onGui(std::function<void()> fn) { gui_->onGui(std::move(fn)); }
  // Waits on the GUI thread (messages served) until every worker has ended;
  // the test fails when one still runs after a bounded time.
  void waitWorkers();
  // For the end of a test: waits for the workers, answering any box left
  // open (a failure of its own); a worker that never ends aborts the run.
  void endWorkers();
  // Round trips to the GUI thread until done() holds (true) or many trips
  // went by (false). For the moments a worker runs, when the automation's
  // idle wait would wait for the worker to end.
  bool waitUntil(const std::function<bool()>& done);

  // Input and reading.
  void click(HWND w, int id);
  void setText(HWND w, int id, const std::string& text);
  std::string text(HWND w, int id);
  UINT check(HWND w, int id);
  bool enabled(HWND w, int id);
  // Waits for the next box; checks its text and title, answers it and
  // returns what it was.
  ui::BoxInfo expectBox(const std::string& text, const std::string& title, int answer = IDOK);

  // The SDO requests to the node that the spy saw since the last call.
  std::vector<Request> requests();
  // Runs fn on the node while it is held off.
  void board(const std::function<void(daxo::DaxoNode&)>& fn);

  int selected_ = kNode;
  CBoardWorkers workers_;

 private:
  bool workersStuck_ = false;
  std::unique_ptr<velnor_test::PrivateEnvironment> environment_;
  std::unique_ptr<daxo::BusRunner> runner_;
  std::shared_ptr<vcan::Bus> bus_;
  std::unique_ptr<vcan::Port> spy_;
  std::unique_ptr<velnor::ui::test::GuiThread> gui_;
  std::unique_ptr<CCanopenPort> port_;
};

}  // namespace board_test
