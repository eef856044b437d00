/*
 * Inspects and drives the X display the tests run on through one Xlib connection, kept as an
 * opaque pointer that dpy casts back. Windows are found by title by walking down from the root's
 * children, because a window manager reparents each program window into a frame of its own.
 * Geometry, window-manager hints and allowed actions are then read from that window or its frame.
 * Screen pixels are copied out as packed RGB bytes that savePng writes through gdk-pixbuf. open
 * must succeed first, since every method but savePng uses the connection without checking it.
 */
#include "tests/gui_tool/app/gtk/x_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>

namespace trellan_gtk_test {
namespace {

Display* dpy(void* d) {
  return static_cast<Display*>(d);
}

// Prefers the UTF-8 _NET_WM_NAME, whose 8-bit format makes count its length in bytes, and falls
// back to the legacy name from XFetchName only when that title is empty; each Xlib buffer is freed
// here.
std::string titleOf(Display* d, Window w) {
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data != nullptr) {
    XFree(data);
  }
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name != nullptr) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

// The Xlib array is copied and freed, so callers own nothing; a failed query yields an empty
// vector.
std::vector<Window> childrenOf(Display* d, Window window) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> out;
  if (XQueryTree(d, window, &root, &parent, &children, &count) != 0) {
    out.assign(children, children + count);
    XFree(children);
  }
  return out;
}

// XQueryTree lists children bottom to top in stacking order, so the last entry is the topmost
// window.
std::vector<Window> topLevels(Display* d) {
  return childrenOf(d, DefaultRootWindow(d));
}

// The viewable window with this title at or below `window`: a window
// manager puts each program window into a frame of its own.
std::optional<Window> titledWithin(Display* d, Window window, const std::string& title, int depth) {
  XWindowAttributes a;
  // An unmapped or override-redirect window ends the search down that branch, so menus are never
  // matched and nothing below an unmapped frame is visited.
  if (!XGetWindowAttributes(d, window, &a) || a.map_state != IsViewable || a.override_redirect) {
    return std::nullopt;
  }
  if (titleOf(d, window) == title) {
    return window;
  }
  // Each level costs one depth; findWindow passes 3, so the title may sit at most three levels
  // under a top-level window.
  if (depth > 0) {
    for (Window child : childrenOf(d, window)) {
      if (std::optional<Window> found = titledWithin(d, child, title, depth - 1)) {
        return found;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// A window that goes while it is looked at (a box being answered) is no
// error of the test: the call that asked about it just fails.
int ignoreXErrors(Display*, XErrorEvent*) {
  return 0;
}

// Installing the handler before connecting covers every request on the connection; nullptr opens
// the display named by DISPLAY.
bool XScreen::open() {
  XSetErrorHandler(ignoreXErrors);
  display_ = XOpenDisplay(nullptr);
  return display_ != nullptr;
}

XScreen::~XScreen() {
  if (display_ != nullptr) {
    XCloseDisplay(dpy(display_));
  }
}

std::optional<unsigned long> XScreen::findWindow(const std::string& title) {
  Display* d = dpy(display_);
  for (Window w : topLevels(d)) {
    // The first match in stacking order wins, so of two windows sharing a title the lower one is
    // returned.
    if (std::optional<Window> found = titledWithin(d, w, title, 3)) {
      return *found;
    }
  }
  return std::nullopt;
}

// Climbs until the parent is the root, giving the window-manager frame with its title bar and
// borders; a window already at top level gives its own rect.
std::optional<ScreenRect> XScreen::outerRectOf(unsigned long window) {
  Display* d = dpy(display_);
  Window at = window;
  for (;;) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, at, &root, &parent, &children, &count) == 0) {
      return std::nullopt;
    }
    if (children != nullptr) {
      XFree(children);
    }
    if (parent == root || parent == 0) {
      return rectOf(at);
    }
    at = parent;
  }
}

std::optional<ScreenRect> XScreen::rectOf(unsigned long window) {
  Display* d = dpy(display_);
  XWindowAttributes a;
  Window child = 0;
  int x = 0, y = 0;
  // The attributes' x and y are relative to the parent, which is a frame under a window manager,
  // so the origin is translated into root coordinates.
  if (!XGetWindowAttributes(d, window, &a) ||
      !XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  return ScreenRect{x, y, a.width, a.height};
}

ScreenRect XScreen::screenRect() {
  Display* d = dpy(display_);
  return ScreenRect{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

// Only direct children of the root count, so a.x and a.y are already screen coordinates here.
std::vector<ScreenRect> XScreen::popupRects() {
  Display* d = dpy(display_);
  std::vector<ScreenRect> out;
  for (Window w : topLevels(d)) {
    XWindowAttributes a;
    // Input-only windows draw nothing (GTK maps one off the screen while
    // a menu holds the keyboard).
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.override_redirect &&
        a.c_class == InputOutput && a.width > 1 && a.height > 1) {
      out.push_back(ScreenRect{a.x, a.y, a.width, a.height});
    }
  }
  return out;
}

XScreen::Picture XScreen::capture(const ScreenRect& rect) {
  Display* d = dpy(display_);
  const Window root = DefaultRootWindow(d);
  XWindowAttributes screen;
  XGetWindowAttributes(d, root, &screen);
  // The rect is clipped to the screen: x = -20 with w = 100 gives x0 = 0 and x1 = 80, so 80
  // columns are copied. A rect wholly off the screen returns an empty Picture, which savePng
  // refuses.
  const long x0 = std::max(0L, rect.x), y0 = std::max(0L, rect.y);
  const long x1 = std::min<long>(screen.width, rect.right());
  const long y1 = std::min<long>(screen.height, rect.bottom());
  Picture picture;
  if (x1 <= x0 || y1 <= y0) {
    return picture;
  }
  const int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
  XImage* image = XGetImage(d, root, static_cast<int>(x0), static_cast<int>(y0),
                            static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (image == nullptr) {
    return picture;
  }
  picture.w = w;
  picture.h = h;
  picture.rgb.resize(static_cast<std::size_t>(w) * h * 3);
  // Shifts the masked bits down to bit 0; with red_mask 0xff0000 the shift is 16.
  auto channel = [](unsigned long pixel, unsigned long mask) {
    return static_cast<unsigned char>((pixel & mask) >> __builtin_ctzl(mask));
  };
  unsigned char* out = picture.rgb.data();
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      const unsigned long p = XGetPixel(image, col, row);
      *out++ = channel(p, image->red_mask);
      *out++ = channel(p, image->green_mask);
      *out++ = channel(p, image->blue_mask);
    }
  }
  XDestroyImage(image);
  return picture;
}

bool XScreen::savePng(const Picture& picture, const std::string& path) {
  if (picture.rgb.empty()) {
    return false;
  }
  // The pixbuf wraps the picture's bytes without a destroy function, so the picture must outlive
  // it; rowstride w * 3 matches the packed rows that capture writes.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(picture.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, picture.w,
                               picture.h, picture.w * 3, nullptr, nullptr);
  const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr) != FALSE;
  g_object_unref(pixbuf);
  return saved;
}

XScreen::FrameHints XScreen::frameHints(unsigned long window) {
  Display* d = dpy(display_);
  FrameHints hints;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Only one atom is requested, the first of the list; with the property missing, hints.type keeps
  // its initial value.
  if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), 0, 1, False,
                         XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && count == 1) {
    char* name = XGetAtomName(d, *reinterpret_cast<Atom*>(data));
    hints.type = name != nullptr ? name : "";
    XFree(name);
  }
  if (data != nullptr) {
    XFree(data);
    data = nullptr;
  }
  // The Motif hints: flags, functions, decorations, ...; functions count
  // when flag 1 is set, and bit 0 (all) inverts the others.
  const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  // Format-32 properties arrive as arrays of C long, which is why they are read as unsigned long.
  if (XGetWindowProperty(d, window, motif, 0, 5, False, motif, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr && count >= 2) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    if (longs[0] & 1) {
      // Example: flags 1 and functions 1|2 means all but resize, so resize is false while minimise
      // and maximise are true. With flag bit 0 clear, the three fields keep their initial values.
      const bool all = (longs[1] & 1) != 0;
      auto allows = [&](unsigned long bit) { return ((longs[1] & bit) != 0) != all; };
      hints.resize = allows(2);
      hints.minimise = allows(8);
      hints.maximise = allows(16);
    }
  }
  if (data != nullptr) {
    XFree(data);
  }
  return hints;
}

std::vector<std::string> XScreen::allowedActions(unsigned long window) {
  Display* d = dpy(display_);
  std::vector<std::string> actions;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Up to 64 atoms are read; the list stays empty until the window manager sets the property,
  // which is why the frame test polls it.
  if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_ALLOWED_ACTIONS", False), 0, 64, False,
                         XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(d, atoms[i]);
      actions.emplace_back(name != nullptr ? name : "");
      XFree(name);
    }
  }
  if (data != nullptr) {
    XFree(data);
  }
  return actions;
}

bool XScreen::requestClose(unsigned long window) {
  Display* d = dpy(display_);
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  Atom* list = nullptr;
  int count = 0;
  bool takes = false;
  if (XGetWMProtocols(d, window, &list, &count) != 0) {
    for (int i = 0; i < count; ++i) {
      takes = takes || list[i] == del;
    }
    XFree(list);
  }
  // The message is sent only to a window that lists WM_DELETE_WINDOW in WM_PROTOCOLS; otherwise
  // nothing is sent and false is returned.
  if (!takes) {
    return false;
  }
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(del);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &event);
  // Flushed so that the message leaves now rather than with the next request.
  XFlush(d);
  return true;
}

// None (0) when no client owns PRIMARY.
unsigned long XScreen::primaryOwner() {
  return XGetSelectionOwner(dpy(display_), XA_PRIMARY);
}

bool XScreen::keyboardGrabbed() {
  Display* d = dpy(display_);
  // Probes by grabbing the keyboard on the root: another client's grab makes this fail with
  // AlreadyGrabbed or GrabFrozen. Other failures, such as GrabNotViewable, count as no grab.
  const int status =
      XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status == GrabSuccess) {
    // A successful probe grab is released and flushed at once, so the probe itself holds nothing.
    XUngrabKeyboard(d, CurrentTime);
    XFlush(d);
  }
  return status == AlreadyGrabbed || status == GrabFrozen;
}

}  // namespace trellan_gtk_test
