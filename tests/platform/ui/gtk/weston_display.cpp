#include "tests/platform/ui/gtk/weston_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

namespace velnor::ui::test {
namespace {

constexpr char kSocket[] = "wayland-test";

// Generous: weston and its shell start in well under a second on an idle
// machine.
constexpr std::chrono::seconds kStartDeadline{60};

// A client of the compositor sees only it: no X display, no other socket.
velnor_test::ChildOptions clientOptions(const std::vector<std::string>& env) {
  velnor_test::ChildOptions options;
  options.env = env;
  options.drop_env = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
  return options;
}

}  // namespace

bool WestonDisplay::start(const std::string& runtime_dir, std::string* error, int width,
                          int height) {
  runtime_dir_ = runtime_dir;
  // Clients and weston itself want a runtime folder that only the user may enter.
  if ((mkdir(runtime_dir.c_str(), 0700) != 0 && errno != EEXIST) ||
      chmod(runtime_dir.c_str(), 0700) != 0) {
    *error = "cannot make " + runtime_dir + ": " + std::strerror(errno);
    return false;
  }
  // weston's systemd-notify module says READY=1 on this socket once its
  // own socket takes clients.
  const std::string notify_path = runtime_dir + "/notify";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (notify_path.size() >= sizeof address.sun_path) {
    *error = "the runtime folder's path is too long for a socket: " + runtime_dir;
    return false;
  }
  std::memcpy(address.sun_path, notify_path.c_str(), notify_path.size() + 1);
  const int notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (notify < 0 ||
      bind(notify, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *error = std::string("no notification socket: ") + std::strerror(errno);
    if (notify >= 0) {
      close(notify);
    }
    return false;
  }
  velnor_test::ChildOptions options =
      clientOptions({"XDG_RUNTIME_DIR=" + runtime_dir, "NOTIFY_SOCKET=" + notify_path});
  options.output = runtime_dir + "/weston.log";
  options.errors = options.output;
  // Pixman draws the screen so that it can be captured; the debug
  // protocols give the scene graph and the capture; no idle fade to black.
  const bool started =
      server_.start({"weston", "--backend=headless-backend.so", "--use-pixman",
                     "--socket=" + std::string(kSocket), "--width=" + std::to_string(width),
                     "--height=" + std::to_string(height), "--no-config", "--debug",
                     "--idle-time=0", "--modules=systemd-notify.so"},
                    options);
  bool ready = false;
  const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
  while (started && !ready && std::chrono::steady_clock::now() < deadline) {
    pollfd p{notify, POLLIN, 0};
    if (poll(&p, 1, 1000) > 0) {
      char message[256] = {};
      const ssize_t n = recv(notify, message, sizeof message - 1, 0);
      ready = n > 0 && std::strstr(message, "READY=1") != nullptr;
    } else if (const std::optional<int> status = server_.wait(std::chrono::milliseconds(0))) {
      // A program that cannot be run ends with 127 before it writes anything.
      *error = velnor_test::exitCode(*status) == 127
                   ? "cannot run weston (scripts/setup installs it)"
                   : "weston ended at its start: " + log();
      close(notify);
      return false;
    }
  }
  close(notify);
  unlink(notify_path.c_str());
  if (!ready) {
    *error = started ? "weston did not say it was ready: " + log()
                     : "cannot run weston (scripts/setup installs it)";
  }
  return ready;
}

WestonDisplay::~WestonDisplay() {
  // SIGTERM lets weston end its clients and remove its socket; one that
  // does not end is killed by the child's own destructor.
  if (server_.started()) {
    server_.signal(SIGTERM);
    server_.wait();
  }
}

std::vector<std::string> WestonDisplay::clientEnvironment() const {
  return {"WAYLAND_DISPLAY=" + std::string(kSocket), "XDG_RUNTIME_DIR=" + runtime_dir_};
}

std::string WestonDisplay::sceneGraph() const {
  return velnor_test::runCaptured({"weston-debug", "scene-graph"},
                                  clientOptions(clientEnvironment()))
      .output;
}

std::string WestonDisplay::log() const {
  std::ifstream in(runtime_dir_ + "/weston.log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace velnor::ui::test
