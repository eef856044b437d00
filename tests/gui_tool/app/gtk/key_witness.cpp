/*
 * Opens its own Xlib connection and a 200x100 white window at 600,500 that selects key-press,
 * focus and structure events. drain reads every queued event, marking MapNotify and counting each
 * KeyPress, so takeFocus and keyPresses both act on the latest state.
 */
#include "tests/gui_tool/app/gtk/key_witness.h"

#include <X11/Xlib.h>

namespace trellan_gtk_test {
namespace {

// display_ is stored as void* so the header needs no Xlib; this casts it back.
Display* dpy(void* d) {
  return static_cast<Display*>(d);
}

}  // namespace

bool KeyWitness::open(const std::string& title) {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) {
    return false;
  }
  Display* d = dpy(display_);
  window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 600, 500, 200, 100, 0, 0,
                                WhitePixel(d, DefaultScreen(d)));
  XStoreName(d, window_, title.c_str());
  XSelectInput(d, window_, KeyPressMask | FocusChangeMask | StructureNotifyMask);
  XMapRaised(d, window_);
  XFlush(d);
  return true;
}

KeyWitness::~KeyWitness() {
  if (display_ != nullptr) {
    XCloseDisplay(dpy(display_));
  }
}

void KeyWitness::drain() {
  Display* d = dpy(display_);
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == MapNotify) {
      mapped_ = true;
    } else if (event.type == KeyPress) {
      ++presses_;
    }
  }
}

bool KeyWitness::takeFocus() {
  drain();
  // Focus is set only after the window's MapNotify has arrived.
  if (!mapped_) {
    return false;
  }
  Display* d = dpy(display_);
  XSetInputFocus(d, window_, RevertToParent, CurrentTime);
  Window focus = 0;
  int revert = 0;
  // XGetInputFocus waits for the server's reply, so the answer reflects the set-focus request just
  // sent.
  XGetInputFocus(d, &focus, &revert);
  return focus == window_;
}

int KeyWitness::keyPresses() {
  drain();
  return presses_;
}

}  // namespace trellan_gtk_test
