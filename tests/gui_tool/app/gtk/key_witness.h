// A second X client beside the program under test: a small window of its
// own that takes the keyboard focus and counts the keys the X server hands
// it, so a test sees whether another program on the desktop gets keys.
#pragma once

#include <string>

namespace trellan_gtk_test {

class KeyWitness {
 public:
  // Opens its own connection to $DISPLAY and maps its window, titled
  // `title`; false when it cannot.
  bool open(const std::string& title);
  ~KeyWitness();

  // Gives the window the input focus, as a window manager does on a click
  // or Alt+Tab; true once the server has moved it there.
  bool takeFocus();
  // The key presses that reached the window so far.
  int keyPresses();

 private:
  void drain();
  void* display_ = nullptr;
  unsigned long window_ = 0;
  bool mapped_ = false;
  int presses_ = 0;
};

}  // namespace trellan_gtk_test
