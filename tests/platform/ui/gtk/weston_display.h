// A private Wayland compositor for one test: weston's headless backend with
// its socket in a runtime folder of the test's own, so the programs a test
// starts there meet no other compositor and no X server. Started with its
// debug protocols, so its scene graph can be read and the screen captured.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace velnor::ui::test {

class WestonDisplay {
 public:
  // Starts weston with a screen of `width` x `height`, its socket and log
  // in `runtime_dir` (made, mode 0700), and waits until it takes clients;
  // false with the reason.
  bool start(const std::string& runtime_dir, std::string* error, int width = 1024,
             int height = 768);
  ~WestonDisplay();

  // WAYLAND_DISPLAY and XDG_RUNTIME_DIR (NAME=value) for a client.
  std::vector<std::string> clientEnvironment() const;
  // The compositor's scene graph as weston-debug prints it: every view
  // with its role, its client's process id, its title and its place.
  std::string sceneGraph() const;
  // weston's own log so far, for a failure's message.
  std::string log() const;

 private:
  velnor_test::ChildProcess server_;
  std::string runtime_dir_;
};

}  // namespace velnor::ui::test
