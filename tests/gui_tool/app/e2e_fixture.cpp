/*
 * Builds the end-to-end fixture and its helpers. SetUp gives each test a private folder and
 * registry, plus a virtual bus carrying a simulated board with nodes 16 and 5 and a spy that reads
 * every frame on the bus. startTrellan launches the program under test inside that environment.
 * The frame helpers read from the same spy, so frames one helper consumes are gone for the next.
 * TearDown releases everything in the reverse order of setup.
 */
#include "tests/gui_tool/app/e2e_fixture.h"

#include <chrono>
#include <thread>

#include "tests/support/board_on_bus.h"
#include "tests/support/child_process.h"

namespace trellan_test {

// Runs the program as a child with the given standard input and environment and returns
// runProgram's result, which callers compare with 0 as an exit status.
int runWithInput(const std::vector<std::string>& argv, const std::string& input,
                 const std::vector<std::string>& env) {
  velnor_test::ChildOptions options;
  options.input = input;
  options.env = env;
  return velnor_test::runProgram(argv, options);
}

void TrellanE2E::SetUp() {
  environment_ = std::make_unique<velnor_test::PrivateEnvironment>("trl-e2e");
  dir_ = environment_->folder();
  prefix_ = environment_->prefix();
  registry_ = environment_->registry();
  settings_ = dir_ + "/trellan.conf";
  std::string error;
  velnor_test::StartedBoard started;
  ASSERT_TRUE(velnor_test::startBoard(0, {daxo::NodeSpec{16, {}}, daxo::NodeSpec{5, {}}}, started,
                                      error, "trellan test spy"))
      << error;
  bus_ = std::move(started.bus);
  spy_ = std::move(started.spy);
  board_ = std::move(started.board);
}

// Ends the program session before stopping the board and dropping the bus, and removes the
// environment folder last.
void TrellanE2E::TearDown() {
  session_.reset();
  spy_.reset();
  if (board_) {
    board_->stop();
  }
  board_.reset();
  bus_.reset();
  environment_.reset();
}

void TrellanE2E::registerServers(bool pimbry, bool ostrel) {
  const std::vector<std::string> env = {"VELNOR_REGISTRY=" + registry_};
  if (pimbry) {
    ASSERT_EQ(runWithInput({REGSVR_PATH, PIMBRY_PATH}, "", env), 0);
  }
  if (ostrel) {
    ASSERT_EQ(runWithInput({REGSVR_PATH, OSTREL_PATH}, "", env), 0);
  }
}

TrellanSession& TrellanE2E::startTrellan(const std::vector<std::string>& extra_env,
                                         const std::vector<std::string>& unset) {
  // HOME points into the test folder and TZ=UTC makes local time equal UTC, so the run does not
  // depend on the machine's own settings.
  std::vector<std::string> env = {"VELNOR_REGISTRY=" + registry_, "VELNOR_VCAN_PREFIX=" + prefix_,
                                  "VELNOR_TRELLAN_SETTINGS=" + settings_, "HOME=" + dir_, "TZ=UTC"};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  session_ = std::make_unique<TrellanSession>();
  EXPECT_TRUE(session_->start(dir_, env, {}, unset)) << session_->errorOutput();
  return *session_;
}

void TrellanE2E::openSelectedPort(const std::string& caption) {
  session_->ok(std::string("click ") + quoted(kSelection) + " 1006");
  session_->idle();
  const auto captions = session_->windowCaptions();
  ASSERT_NE(std::find(captions.begin(), captions.end(), caption), captions.end()) << caption;
}

void TrellanE2E::setPassword(const std::string& password) {
  ASSERT_EQ(runWithInput({TRELLAN_PATH, "--set-password"}, password + "\n",
                         {"VELNOR_TRELLAN_SETTINGS=" + settings_}),
            0);
}

// Returns every frame read, including the one with id last, and stops on it; if a read times out,
// it returns whatever arrived before.
std::vector<vcan::Frame> TrellanE2E::framesUntil(std::uint32_t last, int timeout_ms) {
  std::vector<vcan::Frame> frames;
  vcan::Frame f;
  while (spy_->read(f, timeout_ms) == vcan::ReadResult::kFrame) {
    frames.push_back(f);
    if (f.id == last) {
      break;
    }
  }
  return frames;
}

// Frames with other ids are read and dropped. The time-out restarts for each read, so steady
// traffic can stretch the total wait.
std::optional<vcan::Frame> TrellanE2E::nextFrameWithId(std::uint32_t id, int timeout_ms) {
  vcan::Frame f;
  while (spy_->read(f, timeout_ms) == vcan::ReadResult::kFrame) {
    if (f.id == id) {
      return f;
    }
  }
  return std::nullopt;
}

// Polls every 20 ms and lets the session go idle between checks; it returns false only once 30 s
// have passed without done.
bool TrellanE2E::eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    session_->idle();
  }
  return true;
}

// A zero time-out empties only the frames already queued, so later searches see traffic from this
// point on.
void TrellanE2E::drainSpy() {
  vcan::Frame f;
  while (spy_->read(f, 0) == vcan::ReadResult::kFrame) {
  }
}

}  // namespace trellan_test
