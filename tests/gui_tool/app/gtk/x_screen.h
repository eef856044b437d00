// What the tests see of a private X display from outside the program under
// test: its top-level windows by title, pictures of them as PNG files, and a
// window manager's close request.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trellan_gtk_test {

struct ScreenRect {
  long x = 0, y = 0, w = 0, h = 0;
  long right() const { return x + w; }
  long bottom() const { return y + h; }
  bool contains(const ScreenRect& r) const {
    return r.x >= x && r.y >= y && r.right() <= right() && r.bottom() <= bottom();
  }
  bool overlaps(const ScreenRect& r) const {
    return r.x < right() && x < r.right() && r.y < bottom() && y < r.bottom();
  }
};

class XScreen {
 public:
  // Connects to $DISPLAY; false when it cannot.
  bool open();
  ~XScreen();

  // The viewable top-level window with this title, with its place on the
  // screen; none when there is no such window.
  std::optional<unsigned long> findWindow(const std::string& title);
  std::optional<ScreenRect> rectOf(unsigned long window);
  // The window with what a window manager drew around it (its frame).
  std::optional<ScreenRect> outerRectOf(unsigned long window);
  // The whole screen.
  ScreenRect screenRect();
  // Viewable windows that bypass a window manager (menus, drop-down lists).
  std::vector<ScreenRect> popupRects();
  // What the screen shows inside `rect` (cut to the screen), as RGB bytes.
  struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
  };
  Picture capture(const ScreenRect& rect);
  static bool savePng(const Picture& picture, const std::string& path);
  // What the window asks of a window manager: its type
  // (_NET_WM_WINDOW_TYPE_DIALOG, ..._NORMAL) and the title bar's functions
  // it allows (all of them when it names none).
  struct FrameHints {
    std::string type;
    bool minimise = true;
    bool maximise = true;
    bool resize = true;
  };
  FrameHints frameHints(unsigned long window);
  // What a window manager allows the window (_NET_WM_ALLOWED_ACTIONS, such
  // as "_NET_WM_ACTION_MINIMIZE"); empty without one.
  std::vector<std::string> allowedActions(unsigned long window);
  // Asks the window to close as a title bar's close button does
  // (WM_DELETE_WINDOW); false when the window takes no such request.
  bool requestClose(unsigned long window);
  // Whether a client holds an active grab of the keyboard (this one cannot
  // take it).
  bool keyboardGrabbed();
  // The client window that owns the PRIMARY selection (0 for none).
  unsigned long primaryOwner();

 private:
  void* display_ = nullptr;
};

}  // namespace trellan_gtk_test
