// The GTK 3 backend: real windows for the model, one GTK widget per control
// at its template rectangle, mirrored from the view seam (platform/ui/view.h),
// a person's input fed back through the input seam (platform/ui/input.h). It
// runs on one thread, the GUI thread: the first thread that creates a window
// (again after that thread has ended). Other threads' changes reach it
// through the observer and GTK's main context.
// What it shows, for its tests: gtk_probes.h.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/winuser.h"

namespace velnor::ui::gtk {

// Opens the display and installs the backend; false with the reason when no
// display can be opened. Called once, by the backend choice.
bool start(std::string* error);

// Any thread: the last screen rectangle of a drawn window or control.
std::optional<RECT> screenRectOf(HWND hwnd);

}  // namespace velnor::ui::gtk
