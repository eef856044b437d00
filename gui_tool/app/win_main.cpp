#include "gui_tool/app/win_main.h"

#include "gui_tool/app/interface_select_dlg.h"
#include "platform/atl/atl_module.h"

// The program's module object, which the dialog-window class needs.
CComModule _Module;

int WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  _Module.Init(nullptr, nullptr);
  auto* selection = new CInterfaceSelectDlg();
  selection->Create(GetDesktopWindow());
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
