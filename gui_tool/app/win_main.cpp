#include "gui_tool/app/win_main.h"

#include <cstdio>

#include "gui_tool/app/interface_select_dlg.h"
#include "gui_tool/app/settings.h"
#include "platform/atl/atl_module.h"

// The program's module object, which the dialog-window class needs.
CComModule _Module;

int WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  _Module.Init(nullptr, nullptr);
  auto* selection = new CInterfaceSelectDlg();
  selection->Create(GetDesktopWindow());
  // Told once the program has its window: without a display it has ended
  // before, with the one line that says so.
  if (const trellan::SettingsLoad settings = trellan::programSettings(); !settings.usable()) {
    std::fprintf(stderr,
                 "trellan: %s; the expert password is refused until one is set with "
                 "trellan --set-password\n",
                 settings.problem.c_str());
  }
  selection->ShowWindow(SW_SHOW);
  HACCEL accelerators =
      LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(static_cast<WORD>(trellan::IDR_ACCELERATORS)));
  // No dialog navigation: Tab never moves the focus and Esc closes nothing.
  MSG msg{};
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    if (!TranslateAcceleratorA(selection->m_hWnd, accelerators, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    selection->freeClosedPorts();
  }
  // The ports still open end with the program: each is closed in its order
  // (view, timed SYNC, workers, server) so no server thread outlives it.
  selection->closeAllPorts();
  _Module.Term();
  delete selection;
  return static_cast<int>(msg.wParam);
}
