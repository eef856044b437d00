// Where the GTK backend puts a new top-level window: a dialog at its
// template position relative to its owner's client area (the screen's when
// it has no owner), a centred dialog or a message box centred on its owner
// (the screen without one), kept on the screen, and moved on down and right
// while another window of the program already has that top-left corner, so
// that no window hides another exactly. A window manager may still move it.
// A file chooser is no larger than most of the work area.
// No GTK here: the backend fills the request from its windows.
#pragma once

#include <optional>
#include <vector>

#include "platform/ui/winuser.h"

namespace velnor::ui::gtk {

struct Extent {
  LONG cx = 0;
  LONG cy = 0;
};

struct PlaceRequest {
  RECT screen{};                    // the screen, in pixels
  std::optional<RECT> owner_frame;  // the owner's whole window on the screen
  POINT owner_client{};             // its client area's top-left (with an owner)
  bool centred = false;             // DS_CENTER, or a message box
  POINT offset{};                   // the template position in pixels (not centred)
  Extent size;                      // the new window's size
  std::vector<POINT> taken;         // top-left corners of the program's other windows
  LONG cascade_px = 20;             // the step down and right past a taken corner
};

// The new window's top-left corner on the screen.
POINT placeTopLevel(const PlaceRequest& request);

// The size a window that asks for `wanted` gets on a screen whose work area
// is `area`: at most `percent` of the area each way, as asked otherwise.
Extent fitToArea(Extent wanted, const RECT& area, int percent);

}  // namespace velnor::ui::gtk
