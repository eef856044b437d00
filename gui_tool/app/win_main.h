// The program entry of the GUI tool and its one message loop.
#pragma once

#include "platform/win32/win32.h"

// Creates the interface-selection window and runs the message loop with
// accelerator table 104 translated for it; returns the quit code (0 after
// the user closed the program). The resources must be registered first.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
