/*
 * Runs the window where the user picks a CAN server and one of its ports, and opens one port
 * window per port name, kept in m_ports by name. Opening creates a CPortDlg and opens its bus at
 * 125000; if that fails, both the window and its entry are undone. Closing goes through closePort,
 * which may ask the user first, and then freePort. freePort closes the bus, destroys the window
 * and parks the object in m_closed until freeClosedPorts deletes it. The port list is refilled
 * after each open and close, so it offers only ports that are not open yet.
 */
#include "gui_tool/app/interface_select_dlg.h"

#include "gui_tool/app/port_dlg.h"
#include "gui_tool/common/child_dialog.h"

using namespace trellan;

namespace {

// Returns the text of the combo box's current item, or empty when none is selected. The buffer is
// one longer than the reported length to hold the terminating NUL, and is then cut back to the
// text actually written.
std::string selectedText(HWND dialog, int id) {
  const LRESULT position = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
  if (position == CB_ERR) {
    return {};
  }
  const LRESULT length =
      SendDlgItemMessageA(dialog, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(position), 0);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
  SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(position),
                      reinterpret_cast<LPARAM>(text.data()));
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

bool hasSelection(HWND dialog, int id) {
  return SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0) != CB_ERR;
}

}  // namespace

LRESULT CInterfaceSelectDlg::onInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  // Only servers registered on this machine are offered. With neither registered, the card list
  // stays empty and fillPortList disables the port controls.
  for (InterfaceType type : {CANLIB_SERVER, NICAN_SERVER}) {
    if (CCanPort::isServerRegistered(type)) {
      SendDlgItemMessageA(m_hWnd, IDC_CARD_LIST, CB_ADDSTRING, 0,
                          reinterpret_cast<LPARAM>(CCanPort::interfaceLabelOf(type)));
    }
  }
  SendDlgItemMessageA(m_hWnd, IDC_CARD_LIST, CB_SETCURSEL, 0, 0);
  fillPortList();
  return 0;
}

void CInterfaceSelectDlg::fillPortList() {
  if (!hasSelection(m_hWnd, IDC_CARD_LIST)) {
    EnableWindow(GetDlgItem(IDC_PORT_LABEL), FALSE);
    SendDlgItemMessageA(m_hWnd, IDC_PORT_LIST, CB_RESETCONTENT, 0, 0);
    EnableWindow(GetDlgItem(IDC_PORT_LIST), FALSE);
    EnableWindow(GetDlgItem(IDC_OPEN_PORT), FALSE);
    return;
  }
  const std::string label = selectedText(m_hWnd, IDC_CARD_LIST);
  EnableWindow(GetDlgItem(IDC_PORT_LABEL), TRUE);
  EnableWindow(GetDlgItem(IDC_PORT_LIST), TRUE);
  SendDlgItemMessageA(m_hWnd, IDC_PORT_LIST, CB_RESETCONTENT, 0, 0);
  const InterfaceType type = CCanPort::interfaceTypeFromLabel(label.c_str());
  // Port numbers 0 to 9 are tried. Numbers with no name, and names already open in m_ports, are
  // left out.
  for (int n = 0; n <= 9; ++n) {
    const char* name = CCanPort::portNameOf(type, n);
    if (name != nullptr && m_ports.count(name) == 0) {
      SendDlgItemMessageA(m_hWnd, IDC_PORT_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
  }
  SendDlgItemMessageA(m_hWnd, IDC_PORT_LIST, CB_SETCURSEL, 0, 0);
  EnableWindow(GetDlgItem(IDC_OPEN_PORT), TRUE);
}

LRESULT CInterfaceSelectDlg::onCardChanged(WORD, WORD, HWND, BOOL&) {
  fillPortList();
  return 0;
}

LRESULT CInterfaceSelectDlg::onPortChanged(WORD, WORD, HWND, BOOL&) {
  // Open stays enabled only while a port is selected.
  EnableWindow(GetDlgItem(IDC_OPEN_PORT), hasSelection(m_hWnd, IDC_PORT_LIST));
  return 0;
}

LRESULT CInterfaceSelectDlg::onOpenPort(WORD, WORD, HWND, BOOL&) {
  if (!hasSelection(m_hWnd, IDC_PORT_LIST)) {
    MessageBoxA(m_hWnd, "Port selected is not valid. No port will be opened", "Invalid Port",
                MB_OK);
    return 0;
  }
  const std::string port = selectedText(m_hWnd, IDC_PORT_LIST);
  // Nothing opens when the port name is empty or no server is selected.
  if (port.empty() || !hasSelection(m_hWnd, IDC_CARD_LIST)) {
    return 0;
  }
  const std::string label = selectedText(m_hWnd, IDC_CARD_LIST);
  openPort(CCanPort::interfaceTypeFromLabel(label.c_str()), port.c_str());
  return 0;
}

bool CInterfaceSelectDlg::openPort(InterfaceType type, const char* portName) {
  auto* window = new CPortDlg(this, portName);
  // A name that is already open is refused before any window is created, and the unused object is
  // deleted.
  if (!m_ports.emplace(portName, window).second) {
    delete window;
    return false;
  }
  window->Create(GetDesktopWindow());
  // If the bus fails to open, the created window is destroyed and its map entry removed before the
  // object is deleted.
  if (window->openBus(type, portName, "125000")) {
    window->ShowWindow(SW_SHOW);
    // Refilled so that the newly opened port drops out of the list.
    fillPortList();
    return true;
  }
  window->DestroyWindow();
  m_ports.erase(portName);
  delete window;
  return false;
}

// lParam is the address of the requesting window's name text. It is only
// compared with the names of the windows that are open, never read: a
// request that comes after its window was freed matches none and is dropped.
LRESULT CInterfaceSelectDlg::onClosePortRequest(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  const auto* text = reinterpret_cast<const char*>(lParam);
  for (const auto& [name, window] : m_ports) {
    if (window->portName().c_str() == text) {
      // The name is copied because `name` refers into m_ports, and closePort erases that entry.
      const std::string copy = name;
      closePort(copy, wParam != 0);
      return 0;
    }
  }
  return 0;
}

void CInterfaceSelectDlg::closePort(const std::string& portName, bool ask) {
  const std::string name = portName;  // the caller's text may belong to the window
  if (m_ports.count(name) == 0) {
    if (ask) {
      const std::string text = "Port " + name + " not found as an open port";
      MessageBoxA(m_hWnd, text.c_str(), "Port not found", MB_OK);
    }
    return;
  }
  if (ask) {
    // m_confirming holds the ports whose confirmation box is open. A second request for the same
    // port while its box is shown is dropped.
    if (!m_confirming.insert(name).second) {
      return;
    }
    const std::string question = "Are you sure you wish to close port " + name + "?";
    const int answer =
        MessageBoxA(m_hWnd, question.c_str(), "Confirmation", MB_YESNO | MB_ICONQUESTION);
    m_confirming.erase(name);
    // The box ran a nested loop: look the port up again.
    if (answer != IDYES || m_ports.count(name) == 0) {
      return;
    }
  }
  freePort(name);
  fillPortList();
}

void CInterfaceSelectDlg::freePort(const std::string& portName) {
  auto it = m_ports.find(portName);
  // The port must be in m_ports: closePort checks this first, and closeAllPorts passes a key it
  // has just read from the map.
  CPortDlg* window = it->second;
  window->closeBus();
  // The window may already have been destroyed.
  if (window->IsWindow()) {
    window->DestroyWindow();
  }
  // Deletion waits for freeClosedPorts; until then the object stays in m_closed.
  m_closed.push_back(window);
  m_ports.erase(it);
}

void CInterfaceSelectDlg::freeClosedPorts() {
  for (CPortDlg* window : m_closed) {
    delete window;
  }
  m_closed.clear();
}

void CInterfaceSelectDlg::closeAllPorts() {
  // Each freePort call erases the first entry, so the loop ends once every port is freed.
  while (!m_ports.empty()) {
    freePort(m_ports.begin()->first);
  }
  freeClosedPorts();
}

// WM_CLOSE takes the same confirmed exit path as the Exit command.
LRESULT CInterfaceSelectDlg::onCloseMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
  return onExit(0, 0, nullptr, handled);
}

LRESULT CInterfaceSelectDlg::onExit(WORD, WORD, HWND, BOOL&) {
  if (MessageBoxA(m_hWnd, "Are you sure you wish to exit?\nThis will close any open ports",
                  "Confirmation", MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return 0;
  }
  // Every port stops at once and its windows go; the loop then ends and
  // closeAllPorts frees them, waiting only for workers that are ending.
  for (const auto& [name, window] : m_ports) {
    window->stopForExit();
  }
  DestroyWindow();
  PostQuitMessage(0);
  return 0;
}

LRESULT CInterfaceSelectDlg::onExpertHotkey(WORD, WORD, HWND, BOOL&) {
  // The message is posted to whichever window is active; only port windows act on it.
  PostMessageA(GetActiveWindow(), WM_EXPERT_TOGGLE, 0, 0);
  return 0;
}

// The Enter command is taken and does nothing in this dialog.
LRESULT CInterfaceSelectDlg::onEnterKey(WORD, WORD, HWND, BOOL&) {
  return 0;
}
