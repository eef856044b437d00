#include "platform/ui/gtk/placement.h"

#include <algorithm>

namespace velnor::ui::gtk {
namespace {

// On the screen as far as it can be: a window larger than the screen keeps
// its top-left corner (and so its caption) on it.
POINT keptOnScreen(POINT at, const PlaceRequest& r) {
  at.x = std::max(r.screen.left, std::min(at.x, r.screen.right - r.size.cx));
  at.y = std::max(r.screen.top, std::min(at.y, r.screen.bottom - r.size.cy));
  return at;
}

bool isTaken(POINT at, const PlaceRequest& r) {
  return std::any_of(r.taken.begin(), r.taken.end(),
                     [&](const POINT& p) { return p.x == at.x && p.y == at.y; });
}

}  // namespace

Extent fitToArea(Extent wanted, const RECT& area, int percent) {
  const LONG most_x = (area.right - area.left) * percent / 100;
  const LONG most_y = (area.bottom - area.top) * percent / 100;
  return Extent{std::min(wanted.cx, most_x), std::min(wanted.cy, most_y)};
}

POINT placeTopLevel(const PlaceRequest& r) {
  POINT at{};
  if (r.centred) {
    const RECT around = r.owner_frame.value_or(r.screen);
    at.x = around.left + (around.right - around.left - r.size.cx) / 2;
    at.y = around.top + (around.bottom - around.top - r.size.cy) / 2;
  } else {
    const POINT origin = r.owner_frame ? r.owner_client : POINT{r.screen.left, r.screen.top};
    at = POINT{origin.x + r.offset.x, origin.y + r.offset.y};
  }
  const POINT wanted = keptOnScreen(at, r);
  if (!isTaken(wanted, r)) {
    return wanted;
  }
  // Down and right first; where the screen's edge stops that, up and left.
  for (const LONG direction : {1L, -1L}) {
    for (LONG step = 1; step <= 64; ++step) {
      const LONG d = direction * step * r.cascade_px;
      const POINT next = keptOnScreen(POINT{wanted.x + d, wanted.y + d}, r);
      if (!isTaken(next, r)) {
        return next;
      }
    }
  }
  return wanted;  // a screen full of windows: as asked
}

}  // namespace velnor::ui::gtk
