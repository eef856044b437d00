/*
 * Implements the board dialog fixture's setup, teardown and helpers. SetUp builds a private
 * environment, registers the dialog templates once per process, starts the simulated board and a
 * spy on a private bus, then opens a CANopen port on the GUI thread; TearDown undoes this in
 * reverse, ending the workers (answering their boxes) before the port is destroyed and the board
 * stopped. The input helpers wait for the automation's idle state, while waitWorkers, endWorkers
 * and waitUntil keep the GUI thread serving messages while workers run. requests() consumes the
 * spy's frames, so each call sees only what came since the last one.
 */
#include "tests/gui_tool/board/board_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <mutex>

#include "gui_tool/resources/board_templates.h"
#include "tests/support/board_on_bus.h"
#include "tests/support/child_process.h"

namespace board_test {

namespace {

// Bound in ms on each wait for a box to open and on each idle wait after an input or an answer.
constexpr DWORD kBoxWaitMs = 30000;
// Below the GUI thread's own limit, so that a worker that never ends fails
// its test with this fixture's message.
constexpr DWORD kWorkerWaitMs = 20000;

}  // namespace

// Command and sub are widened to int so they print as hex numbers, not characters; e.g. {40 6000:1
// 0}. The stream is set back to decimal afterwards.
std::ostream& operator<<(std::ostream& out, const Request& r) {
  return out << std::hex << "{" << int(r.command) << " " << r.index << ":" << int(r.sub) << " "
             << r.data << "}" << std::dec;
}

void BoardDialogTest::SetUp() {
  environment_ = std::make_unique<velnor_test::PrivateEnvironment>("board-dlg");
  setenv("VELNOR_UI", "headless", 1);
  ASSERT_EQ(velnor_test::runProgram({REGSVR_PATH, PIMBRY_PATH}), 0);
  // Static, so the templates register once for the whole test run, not once per test.
  static std::once_flag templates;
  std::call_once(templates, [] {
    registerBoardTemplates();
    velnor::ui::test::registerTestTemplates();
  });
  // Drops records left by an earlier test, so box waits see only this test's boxes.
  ui::clearRecords();

  std::string error;
  velnor_test::StartedBoard started;
  ASSERT_TRUE(velnor_test::startBoard(0, {daxo::NodeSpec{kNode, boardOptions()}}, started, error,
                                      "board dialog test spy"))
      << error;
  // The spy stays here for requests(); the bus is shared by the spy and the board.
  bus_ = std::move(started.bus);
  spy_ = std::move(started.spy);
  runner_ = std::move(started.board);

  gui_ = std::make_unique<velnor::ui::test::GuiThread>();
  bool opened = false;
  // The port is created and opened on the GUI thread; the && skips bus initialisation (channel
  // "0", 125000) when the server did not open.
  onGui([&] {
    port_ = std::make_unique<CCanopenPort>();
    opened = port_->openServer(CANLIB_SERVER) == OPEN_SUCCESS &&
             port_->initialiseBus("0", "125000").ok();
  });
  ASSERT_TRUE(opened);
  // Drains the frames sent while the port opened, so a test's first requests() call sees only its
  // own.
  requests();
}

void BoardDialogTest::TearDown() {
  if (gui_) {
    // As the port window's close does: the dialogs' owner waits for their
    // workers, with messages served, before the port goes.
    ui::setStandingBoxAnswer(IDOK);
    endWorkers();
    onGui([&] { port_.reset(); });
    gui_.reset();
  }
  // The spy goes before the board is stopped, and the bus they share goes last.
  ui::clearRecords();
  spy_.reset();
  if (runner_) {
    runner_->stop();
  }
  runner_.reset();
  bus_.reset();
  environment_.reset();
}

// Creation and showing run on the GUI thread; a null handle is returned after a non-fatal failure.
HWND BoardDialogTest::open(CDialogImplBase& dialog, int templateId) {
  HWND w = nullptr;
  onGui([&] {
    w = dialog.Create(nullptr, templateId);
    ::ShowWindow(w, SW_SHOW);
  });
  EXPECT_NE(w, nullptr);
  return w;
}

// E.g. a first stuck wait costs 20000 ms and each later one 200 ms; a wait that succeeds clears
// the flag.
void BoardDialogTest::waitWorkers() {
  // Once a worker was found stuck, later waits of the test do not add up.
  const DWORD limit = workersStuck_ ? 200 : kWorkerWaitMs;
  bool ended = false;
  onGui([&] { ended = workers_.waitAll(limit); });
  EXPECT_TRUE(ended) << "a worker still runs after " << limit << " ms";
  workersStuck_ = !ended;
}

void BoardDialogTest::endWorkers() {
  // A failed test may leave a worker in a box that nobody answers.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWorkerWaitMs);
  bool ended = false;
  // Waits in 200 ms slices; between slices every open box gets its first button, or IDOK when it
  // lists none.
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    onGui([&] { ended = workers_.waitAll(200); });
    while (const auto box = ui::waitForOpenBox(0)) {
      ui::answerBox(box->id, box->buttons.empty() ? IDOK : box->buttons.front());
    }
  }
  if (!ended) {
    // The port cannot go while a worker uses it.
    std::fprintf(stderr, "board dialog test: a worker never ended\n");
    std::abort();
  }
}

// Each empty onGui call is one round trip, letting the GUI thread work between checks; done() is
// asked once more after the last trip.
bool BoardDialogTest::waitUntil(const std::function<bool()>& done) {
  for (int trip = 0; trip < 100000; ++trip) {
    if (done()) {
      return true;
    }
    onGui([] {});
  }
  return done();
}

// A fatal failure here returns only from this helper, so the test goes on unless it checks for
// one.
void BoardDialogTest::click(HWND w, int id) {
  ASSERT_TRUE(ui::click(w, id)) << id;
  ASSERT_TRUE(ui::waitIdle(kBoxWaitMs));
}

void BoardDialogTest::setText(HWND w, int id, const std::string& value) {
  ASSERT_TRUE(ui::replaceText(w, id, value)) << id;
  ASSERT_TRUE(ui::waitIdle(kBoxWaitMs));
}

// A missing control reads as "<no control>" and check() as 99, so comparisons fail with a visible
// value.
std::string BoardDialogTest::text(HWND w, int id) {
  const auto info = ui::control(w, id);
  return info ? info->text : "<no control>";
}

UINT BoardDialogTest::check(HWND w, int id) {
  const auto info = ui::control(w, id);
  return info ? info->check : 99;
}

bool BoardDialogTest::enabled(HWND w, int id) {
  const auto info = ui::control(w, id);
  return info && info->enabled;
}

ui::BoxInfo BoardDialogTest::expectBox(const std::string& text, const std::string& title,
                                       int answer) {
  // When no box opens in time, the failure is recorded and an empty BoxInfo is returned.
  const auto box = ui::waitForOpenBox(kBoxWaitMs);
  if (!box) {
    ADD_FAILURE() << "no box \"" << text << "\"";
    return {};
  }
  EXPECT_EQ(box->text, text);
  EXPECT_EQ(box->title, title);
  EXPECT_TRUE(ui::answerBox(box->id, answer));
  EXPECT_TRUE(ui::waitIdle(kBoxWaitMs));
  return *box;
}

// Reads without waiting until the spy is empty; only 8-byte frames with id 0x610 (0x600 + node 16)
// count.
std::vector<Request> BoardDialogTest::requests() {
  std::vector<Request> out;
  vcan::Frame f;
  while (spy_->read(f, 0) == vcan::ReadResult::kFrame) {
    if (f.id != 0x600u + kNode || f.dlc != 8) {
      continue;
    }
    // Index and data are little-endian; e.g. bytes 40 00 60 01 00 00 00 00 give command 0x40,
    // index 0x6000, sub 1, data 0. Byte 7 is widened to 32 bits before its shift by 24 so the
    // shift does not land in a signed int's sign bit.
    out.push_back({f.data[0], static_cast<std::uint16_t>(f.data[1] | f.data[2] << 8), f.data[3],
                   static_cast<std::uint32_t>(f.data[4] | f.data[5] << 8 | f.data[6] << 16 |
                                              static_cast<std::uint32_t>(f.data[7]) << 24)});
  }
  return out;
}

// Fails fatally when the runner reports false for node 16.
void BoardDialogTest::board(const std::function<void(daxo::DaxoNode&)>& fn) {
  ASSERT_TRUE(runner_->withNode(kNode, fn));
}

}  // namespace board_test
