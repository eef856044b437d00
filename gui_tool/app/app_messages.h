// The GUI tool's own window messages, in the application range.
#pragma once

#include "platform/ui/winuser.h"

// Posted by a port window to the interface-selection window: wParam nonzero
// asks the user first, lParam is the address of the port window's name text.
constexpr UINT WM_PORT_CLOSE_REQUEST = WM_APP;
// Posted by the expert hot key to the active window; port windows act on it.
constexpr UINT WM_EXPERT_TOGGLE = WM_APP + 1;
