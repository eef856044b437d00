// The port window's menu commands on the port: bus re-initialisation and
// bit rate, display filters, date and format, the node scan, SYNC, NMT,
// node guarding and remote PDO requests.
#include "canopen/identifiers.h"
#include "gui_tool/app/port_dlg.h"

using namespace trellan;

namespace {

// Maps each bit-rate menu command to the rate string passed to initialiseBus; the same list drives
// the menu checks.
struct BitrateItem {
  UINT command;
  const char* rate;
};
constexpr BitrateItem kBitrates[] = {{ID_BITRATE_50K, "50000"},
                                     {ID_BITRATE_125K, "125000"},
                                     {ID_BITRATE_250K, "250000"},
                                     {ID_BITRATE_500K, "500000"}};

struct NmtItem {
  UINT command;
  NmtCommand nmt;
  bool wholeBus;
};
// Whole-bus entries send to node 0, the CANopen NMT address for all nodes; the others use the node
// selected in the window.
constexpr NmtItem kNmtItems[] = {
    {ID_BUS_START, NMT_START, true},
    {ID_BUS_STOP, NMT_STOP, true},
    {ID_BUS_RESET, NMT_RESET_NODE, true},
    {ID_NODE_START, NMT_START, false},
    {ID_NODE_STOP, NMT_STOP, false},
    {ID_NODE_RESET, NMT_RESET_NODE, false},
    {ID_NODE_PRE_OPERATIONAL, NMT_PRE_OPERATIONAL, false},
    {ID_NODE_RESET_COMMUNICATION, NMT_RESET_COMMUNICATION, false},
};

// Accepts 0 through kMaxNodeId; the remote PDO requests below also require at least 1.
bool validNode(int node) {
  return node >= 0 && node <= velnor::canopen::kMaxNodeId;
}

}  // namespace

LRESULT CPortDlg::onDisplayFormat(WORD, WORD, HWND, BOOL&) {
  // CB_ERR (no selection) keeps the previous format; otherwise the combo index becomes the format.
  const LRESULT position = SendDlgItemMessageA(m_hWnd, IDC_DISPLAY_FORMAT, CB_GETCURSEL, 0, 0);
  if (position != CB_ERR) {
    m_port.m_displayFormat = static_cast<int>(position);
  }
  return 0;
}

// Reopens the server with the same interface type; if opening fails, the bus stays closed and
// nothing is shown here.
LRESULT CPortDlg::onInitialise(WORD, WORD, HWND, BOOL&) {
  const InterfaceType type = m_port.m_type;
  m_port.closeServer();
  if (m_port.openServer(type) != OPEN_SUCCESS) {
    return 0;
  }
  m_port.initialiseBus(nullptr, nullptr);
  return 0;
}

// Reopens like onInitialise, then initialises with this port's name and the chosen rate. The
// checks move only after a successful reopen: picking 250K checks it and unchecks the other three.
LRESULT CPortDlg::onSetBitrate(WORD, WORD id, HWND, BOOL&) {
  const InterfaceType type = m_port.m_type;
  m_port.closeServer();
  if (m_port.openServer(type) != OPEN_SUCCESS) {
    return 0;
  }
  for (const BitrateItem& item : kBitrates) {
    if (item.command == id) {
      m_port.initialiseBus(m_portName.c_str(), item.rate);
    }
  }
  for (const BitrateItem& item : kBitrates) {
    setMenuCheck(item.command, item.command == id);
  }
  return 0;
}

LRESULT CPortDlg::onShowDirection(WORD, WORD id, HWND, BOOL&) {
  // Any id other than ID_SHOW_INCOMING toggles the outgoing flag; both flags hold only 0 or 1.
  auto& flag = id == ID_SHOW_INCOMING ? m_showIncoming : m_showOutgoing;
  const bool shown = flag == 0;
  flag = shown ? 1 : 0;
  setMenuCheck(id, shown);
  return 0;
}

LRESULT CPortDlg::onShowDate(WORD, WORD, HWND, BOOL&) {
  const bool shown = !m_port.m_showDate;
  m_port.m_showDate = shown;
  setMenuCheck(ID_SHOW_DATE, shown);
  return 0;
}

LRESULT CPortDlg::onClearMessages(WORD, WORD, HWND, BOOL&) {
  clearLines();
  return 0;
}

LRESULT CPortDlg::onScan(WORD, WORD, HWND, BOOL&) {
  int size = 0;
  // Asks each node id from 0 to kMaxNodeId for its device type; the size and results are not read
  // here.
  for (int node = 0; node <= velnor::canopen::kMaxNodeId; ++node) {
    m_port.sdoUpload(node, velnor::canopen::kDeviceTypeIndex, 0, &size, nullptr);
  }
  return 0;
}

LRESULT CPortDlg::onSendSync(WORD, WORD, HWND, BOOL&) {
  m_port.sendSync();
  return 0;
}

LRESULT CPortDlg::onTimedSyncActive(WORD, WORD, HWND, BOOL&) {
  // Toggles the state, then restarts; if the timer cannot be set, the interval becomes 0 and the
  // item is greyed.
  setTimedSyncActive(!m_timedSync.active());
  restartTimedSync();
  return 0;
}

LRESULT CPortDlg::onNmt(WORD, WORD id, HWND, BOOL&) {
  for (const NmtItem& item : kNmtItems) {
    if (item.command != id) {
      continue;
    }
    if (item.wholeBus) {
      m_port.sendNmt(item.nmt, 0);
      return 0;
    }
    // There is no break, but each command appears once in the table, so at most one NMT frame is
    // sent.
    const int node = selectedNodeId();
    if (validNode(node)) {
      m_port.sendNmt(item.nmt, node);
    } else {
      showInvalidNode();
    }
  }
  return 0;
}

LRESULT CPortDlg::onNodeguard(WORD, WORD, HWND, BOOL&) {
  const int node = selectedNodeId();
  if (!validNode(node)) {
    showInvalidNode();
    return 0;
  }
  const unsigned char zeros[8] = {};
  // The identifier is kErrorControlBase plus the node id, so node 5 uses base + 5.
  m_port.sendFrame(velnor::canopen::kErrorControlBase + node, 1, 0, zeros);
  return 0;
}

LRESULT CPortDlg::onRtrPdo2(WORD, WORD, HWND, BOOL&) {
  const int node = selectedNodeId();
  // Node 0 or an invalid node is skipped silently, without the message box that the NMT commands
  // show.
  if (node >= 1 && node <= velnor::canopen::kMaxNodeId) {
    m_port.sendFrame(velnor::canopen::kTpdo2Base + node, 1, 0, nullptr);
  }
  return 0;
}

LRESULT CPortDlg::onRtrPdo3(WORD, WORD, HWND, BOOL&) {
  const int node = selectedNodeId();
  if (node >= 1 && node <= velnor::canopen::kMaxNodeId) {
    m_port.sendFrame(velnor::canopen::kTpdo3Base + node, 1, 0, nullptr);
  }
  return 0;
}

void CPortDlg::showInvalidNode() {
  MessageBoxA(m_hWnd, "Node ID given is invalid\nPlease select from the main dialog", "Error",
              MB_OK);
}
