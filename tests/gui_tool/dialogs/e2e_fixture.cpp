/*
 * Runs each end-to-end test against a simulated board on virtual bus 0, in a temporary folder with
 * its own bus-name prefix, registry and settings file. SetUp exports the prefix and registry to
 * this process, starts a BusRunner with nodes 16 and 5, and attaches a listen-only spy;
 * startTrellan and runWithInput hand the same paths to child processes through their environment.
 * The spy's readers (framesUntil, nextFrameWithId, drainSpy) consume frames in arrival order, so
 * each check sees only what earlier reads left queued. TearDown drops the session first, then the
 * spy, board and bus, and unlinks bus 0 before deleting the folder.
 */
#include "tests/gui_tool/dialogs/e2e_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

namespace trellan_test {

// Runs argv[0] as a path (execv does no PATH search), with `input` on stdin and all output
// discarded. It returns the exit code, 127 if exec failed, or -1 if the pipe could not be made or
// the child did not exit normally.
int runWithInput(const std::vector<std::string>& argv, const std::string& input,
                 const std::vector<std::string>& env) {
  int in[2];
  if (pipe(in) != 0) {
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    close(in[0]);
    close(in[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    for (const std::string& e : env) {
      // putenv keeps the pointer rather than copying the string; the strings of `env` live until
      // execv replaces this child, which is long enough.
      putenv(const_cast<char*>(e.c_str()));
    }
    std::vector<char*> args;
    for (const auto& a : argv) {
      args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execv(args[0], args.data());
    // _exit, not exit, so the child does not run the parent's atexit handlers or flush stdio
    // buffers it inherited.
    _exit(127);
  }
  close(in[0]);
  ssize_t written = write(in[1], input.data(), input.size());
  (void)written;
  // Closing the write end gives the child end-of-file once it has read the input; without this, a
  // child that reads to the end would never finish and waitpid would hang.
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TrellanE2E::SetUp() {
  // The counter tells apart the tests of one process; for example pid 4242, start time 100 and the
  // second test give the tag "4242-100-1".
  static int counter = 0;
  // The start time as well as the process id: a recycled id never meets the
  // segments of a killed run.
  static const long started = static_cast<long>(std::time(nullptr));
  const std::string tag =
      std::to_string(getpid()) + "-" + std::to_string(started) + "-" + std::to_string(counter++);
  dir_ = testing::TempDir() + "trellan-e2e-" + tag;
  std::filesystem::create_directories(dir_);
  prefix_ = "trl-e2e-" + tag + "-";
  // Both variables are set in this process, so the board, bus and spy opened below use this test's
  // names and registry, apart from other runs.
  setenv("VELNOR_VCAN_PREFIX", prefix_.c_str(), 1);
  registry_ = dir_ + "/registry";
  setenv("VELNOR_REGISTRY", registry_.c_str(), 1);
  settings_ = dir_ + "/trellan.conf";
  std::string error;
  board_ = daxo::BusRunner::start(0, {daxo::NodeSpec{16, {}}, daxo::NodeSpec{5, {}}}, error);
  ASSERT_TRUE(board_) << error;
  bus_ = vcan::Bus::open(0, &error);
  ASSERT_TRUE(bus_) << error;
  vcan::AttachOptions spy;
  // Listen-only, so the spy only watches the traffic that the tests check.
  spy.on_bus = true;
  spy.listen_only = true;
  spy.label = "trellan test spy";
  spy_ = bus_->attach(spy, &error);
  ASSERT_TRUE(spy_) << error;
}

void TrellanE2E::TearDown() {
  // The session goes first so the program under test stops before the board and bus it talks to go
  // away.
  session_.reset();
  spy_.reset();
  if (board_) {
    board_->stop();
  }
  board_.reset();
  bus_.reset();
  vcan::unlink_bus(0);
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing inside TearDown.
  std::filesystem::remove_all(dir_, ignored);
}

// Registers the chosen servers in this test's registry only. An ASSERT here returns only from this
// helper, so a caller must check HasFatalFailure itself.
void TrellanE2E::registerServers(bool pimbry, bool ostrel) {
  const std::vector<std::string> env = {"VELNOR_REGISTRY=" + registry_};
  if (pimbry) {
    ASSERT_EQ(runWithInput({REGSVR_PATH, PIMBRY_PATH}, "", env), 0);
  }
  if (ostrel) {
    ASSERT_EQ(runWithInput({REGSVR_PATH, OSTREL_PATH}, "", env), 0);
  }
}

TrellanSession& TrellanE2E::startTrellan(const std::vector<std::string>& extra_env) {
  std::vector<std::string> env = {"VELNOR_REGISTRY=" + registry_, "VELNOR_VCAN_PREFIX=" + prefix_,
                                  "VELNOR_TRELLAN_SETTINGS=" + settings_, "HOME=" + dir_, "TZ=UTC"};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  session_ = std::make_unique<TrellanSession>();
  // EXPECT rather than ASSERT, since the function returns a reference; a failed start still hands
  // back the session.
  EXPECT_TRUE(session_->start(dir_, env)) << session_->errorOutput();
  return *session_;
}

void TrellanE2E::openSelectedPort(const std::string& caption) {
  // Clicks control 1006 of the selection window, then idles so the new window exists before the
  // captions are read.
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

// Returns every frame read up to and including the first one with identifier `last`. The timeout
// applies to each read, so a pause of timeout_ms also ends it, and frames after `last` stay queued
// for the next read.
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

// Frames with other identifiers are read and thrown away; nullopt once a read waits timeout_ms
// without a frame.
std::optional<vcan::Frame> TrellanE2E::nextFrameWithId(std::uint32_t id, int timeout_ms) {
  vcan::Frame f;
  while (spy_->read(f, timeout_ms) == vcan::ReadResult::kFrame) {
    if (f.id == id) {
      return f;
    }
  }
  return std::nullopt;
}

// Polls every 20 ms for up to 30 s, letting the session idle between polls; it needs a started
// session, since it calls session_->idle.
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

// A zero timeout only takes frames already queued, so the spy is empty once the call returns.
void TrellanE2E::drainSpy() {
  vcan::Frame f;
  while (spy_->read(f, 0) == vcan::ReadResult::kFrame) {
  }
}

}  // namespace trellan_test
