// A small program with one dialog, run by the socket and X input tests and
// driven from that other process through $VELNOR_UI_AUTOMATION (or by a
// person, under GTK): a name field, a "Greet" button that shows a box and
// then a line, a sorted choice list, a menu with a check mark and a greyed
// item, a hot key (Ctrl+Alt+Shift+P) and a close question. Every command it
// gets is written to the line, so a test sees what reached it.
#include <cstdio>
#include <string>

#include "platform/atl/atl_dialog.h"
#include "platform/ui/templates.h"
#include "platform/ui/winuser.h"

namespace {

using velnor::ui::ControlClass;
using velnor::ui::makeControl;

// Resource ids linking the dialog to its menu, and main to the accelerator table.
constexpr int kTemplate = 100;
constexpr int kMenu = 102;
constexpr int kAccelerators = 104;
// The control ids the tests name: 1001 is the name field, 1002 Greet, 1003 the line and 1004 the
// choice list.
constexpr int kName = 1001, kGreet = 1002, kLine = 1003, kChoice = 1004, kClose = 8;
// Accelerator commands; onNote writes their id to the line, so the hot key shows "Command 40043".
constexpr WORD kEnterCommand = 40047, kTabCommand = 40048, kHotKey = 40043;
constexpr UINT kMenuGreet = 500, kMenuLoud = 501, kMenuGrey = 502, kMenuAbout = 503;

void registerTemplates() {
  velnor::ui::DialogTemplate dialog;
  dialog.caption = "Sample";
  dialog.cx = 130;
  dialog.cy = 80;
  dialog.menu_id = kMenu;
  // The label's id is -1, so it cannot be named by id; CBS_SORT makes the list read alpha, beta,
  // gamma whatever order the items are added in.
  dialog.controls = {
      makeControl(ControlClass::Static, -1, "Name:", 5, 5, 30, 8),
      makeControl(ControlClass::Edit, kName, "", 40, 5, 80, 12, WS_TABSTOP),
      makeControl(ControlClass::Button, kGreet, "Greet", 5, 20, 40, 14, BS_DEFPUSHBUTTON),
      makeControl(ControlClass::Static, kLine, "", 5, 40, 120, 8, SS_SUNKEN),
      makeControl(ControlClass::ComboBox, kChoice, "", 5, 55, 80, 40, CBS_DROPDOWNLIST | CBS_SORT),
      makeControl(ControlClass::Button, kClose, "Close", 80, 20, 40, 14)};
  velnor::ui::registerDialogTemplate(kTemplate, dialog);
  using velnor::ui::menuCommand;
  using velnor::ui::menuPopup;
  velnor::ui::registerMenuTemplate(
      kMenu,
      {{menuPopup("&File", {menuCommand("&Greet", kMenuGreet), velnor::ui::menuSeparator(),
                            menuPopup("&Options", {menuCommand("&Loud", kMenuLoud),
                                                   menuCommand("Grey", kMenuGrey, MFS_GRAYED)})}),
        menuPopup("&Help", {menuCommand("&About...", kMenuAbout)})}});
  // Enter and Tab are accelerators, so the message loop turns them into commands before the dialog
  // sees them as keys.
  velnor::ui::registerAcceleratorTemplate(kAccelerators,
                                          {{{FVIRTKEY, VK_RETURN, kEnterCommand},
                                            {FVIRTKEY, VK_TAB, kTabCommand},
                                            {FVIRTKEY | FCONTROL | FALT | FSHIFT, 'P', kHotKey}}});
}

class CSampleDlg : public CDialogImpl<CSampleDlg> {
 public:
  enum { IDD = kTemplate };
  // The Greet button and the File>Greet menu item share onGreet.
  BEGIN_MSG_MAP(CSampleDlg)
  MESSAGE_HANDLER(WM_INITDIALOG, onInitDialog)
  MESSAGE_HANDLER(WM_CLOSE, onClose)
  COMMAND_ID_HANDLER(kGreet, onGreet)
  COMMAND_HANDLER(kChoice, CBN_SELCHANGE, onChoice)
  COMMAND_ID_HANDLER(kClose, onCloseButton)
  COMMAND_ID_HANDLER(kMenuGreet, onGreet)
  COMMAND_ID_HANDLER(kMenuLoud, onLoud)
  COMMAND_ID_HANDLER(kMenuAbout, onAbout)
  COMMAND_ID_HANDLER(kHotKey, onNote)
  COMMAND_ID_HANDLER(kEnterCommand, onNote)
  COMMAND_ID_HANDLER(kTabCommand, onNote)
  END_MSG_MAP()

  LRESULT onInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    // Added out of order, so the sorted list shows that sorting happens.
    for (const char* entry : {"beta", "alpha", "gamma"}) {
      SendDlgItemMessageA(m_hWnd, kChoice, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    }
    return 0;
  }
  LRESULT onGreet(WORD, WORD, HWND, BOOL&) {
    char name[50];
    // Text longer than 49 characters is cut to fit the buffer along with its terminating zero.
    GetDlgItemTextA(m_hWnd, kName, name, sizeof name);
    // An empty name shows the error box and returns early, so the line stays unchanged.
    if (name[0] == '\0') {
      MessageBoxA(m_hWnd, "A name must be given", "Error", MB_OK);
      return 0;
    }
    const std::string hello = std::string("Hello, ") + name;
    // The box blocks until it is answered, so the line changes only after the answer.
    MessageBoxA(m_hWnd, hello.c_str(), "Greeting", MB_OK | MB_ICONINFORMATION);
    SetDlgItemTextA(m_hWnd, kLine, (std::string("Greeted ") + name).c_str());
    return 0;
  }
  LRESULT onChoice(WORD, WORD, HWND, BOOL&) {
    char text[50];
    GetDlgItemTextA(m_hWnd, kChoice, text, sizeof text);
    SetDlgItemTextA(m_hWnd, kLine, (std::string("Chose ") + text).c_str());
    return 0;
  }
  LRESULT onLoud(WORD, WORD, HWND, BOOL&) {
    loud_ = !loud_;
    // The check mark follows the flag, so a test reads it back as checked=1 after one toggle.
    CheckMenuItem(GetMenu(m_hWnd), kMenuLoud, MF_BYCOMMAND | (loud_ ? MF_CHECKED : MF_UNCHECKED));
    return 0;
  }
  LRESULT onAbout(WORD, WORD, HWND, BOOL&) {
    MessageBoxA(m_hWnd, "Sample 1.0 \xC2\xB5V", "About", MB_OK);
    return 0;
  }
  // Accelerator commands: the line tells which one came.
  LRESULT onNote(WORD, WORD id, HWND, BOOL&) {
    SetDlgItemTextA(m_hWnd, kLine, ("Command " + std::to_string(id)).c_str());
    return 0;
  }
  // The Close button goes through the same question as WM_CLOSE and Alt+F4.
  LRESULT onCloseButton(WORD, WORD, HWND, BOOL& handled) { return onClose(0, 0, 0, handled); }
  LRESULT onClose(UINT, WPARAM, LPARAM, BOOL&) {
    // Yes destroys the dialog and ends the loop; No leaves the program running.
    if (MessageBoxA(m_hWnd, "Are you sure you wish to exit?", "Confirmation",
                    MB_YESNO | MB_ICONQUESTION) == IDYES) {
      DestroyWindow();
      PostQuitMessage(0);
    }
    return 0;
  }

 private:
  bool loud_ = false;
};

}  // namespace

int main() {
  registerTemplates();
  CSampleDlg dialog;
  if (dialog.Create(GetDesktopWindow()) == nullptr) {
    std::fprintf(stderr, "ui_sample: no dialog\n");
    return 1;
  }
  dialog.ShowWindow(SW_SHOW);
  HACCEL accelerators = LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(kAccelerators));
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    // A key that matches the table becomes a WM_COMMAND to the dialog and is neither translated
    // nor dispatched.
    if (!TranslateAcceleratorA(dialog.m_hWnd, accelerators, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // The quit message carries the code passed to PostQuitMessage, 0 here, which the test expects as
  // the exit code.
  return static_cast<int>(msg.wParam);
}
