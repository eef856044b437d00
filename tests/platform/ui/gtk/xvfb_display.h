// A private X server (Xvfb) for one test process, so GTK tests that send
// real X input run side by side without sharing a pointer or keyboard.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace velnor::ui::test {

class XvfbDisplay {
 public:
  // Starts Xvfb on a free display with a screen of this size (WxHxDepth)
  // and sets $DISPLAY; false with the reason.
  bool start(std::string* error, const std::string& screen = "1024x768x24");
  ~XvfbDisplay();
  // Starts openbox on the display with a minimal configuration kept in
  // `config_dir`, and waits until it manages the screen (owns WM_S0); false
  // with the reason. `missing` tells apart a machine without openbox.
  bool startWindowManager(const std::string& config_dir, std::string* error, bool* missing);
  const std::string& name() const { return name_; }
  pid_t pid() const { return server_.pid(); }

 private:
  velnor_test::ChildProcess server_;
  velnor_test::ChildProcess window_manager_;
  std::string name_;
};

// Runs xdotool with these words on the display; true when it succeeds.
bool xdotool(const std::vector<std::string>& words);
// A real click (XTest) at a point of the screen (not its top left corner).
bool clickPoint(long x, long y);
// A real click at the middle of a screen rectangle.
bool clickAt(long left, long top, long right, long bottom);

}  // namespace velnor::ui::test
