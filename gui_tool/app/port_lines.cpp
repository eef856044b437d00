// The port window's message list and node list: lines and node-list texts
// made on any thread reach the GUI thread through the window's line queue,
// drained by one posted message or, while lines keep coming, by the queue's
// timer, and are shown and logged there in the order of the calls.
#include <cstdio>

#include "gui_tool/app/port_dlg.h"
#include "gui_tool/common/child_dialog.h"
#include "gui_tool/common/field_number.h"
#include "gui_tool/common/number_scan.h"

using namespace trellan;

namespace {

constexpr LRESULT kMaxListLines = 100;  // MAX_LIST_LINES

}  // namespace

void CPortDlg::appendLine(const char* text, LineKind kind) {
  const bool shown = (kind == LINE_RECEIVED && m_showIncoming != 0) ||
                     (kind == LINE_SENT && m_showOutgoing != 0) || kind == LINE_STATUS;
  if (!shown || text == nullptr) {
    return;
  }
  m_lines.pushLine(text);
}

void CPortDlg::refreshNodeList() {
  std::vector<std::string> nodes;
  CNodeRecord node;
  for (bool more = m_port.firstNode(&node); more; more = m_port.nextNode(&node)) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", node.m_nodeId);
    nodes.emplace_back(text);
  }
  m_lines.pushNodes(std::move(nodes), std::to_string(m_port.countNodes()));
}

int CPortDlg::selectedNodeId() {
  const std::string text = fieldText(m_hWnd, IDC_NODE_LIST, 18);
  if (text.empty()) {
    return -1;
  }
  std::optional<long> number;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    number = scanHex(std::string_view(text).substr(2));
  } else {
    number = scanDecimal(text);
  }
  if (!number) {
    return -1;
  }
  // Far out-of-range numbers stay out of range as an int.
  return *number > 0x7FFFFFFF ? 0x7FFFFFFF : *number < -0x7FFFFFFF ? -0x7FFFFFFF : int(*number);
}

void CPortDlg::clearLines() {
  SendDlgItemMessageA(m_hWnd, IDC_MESSAGE_LIST, LB_RESETCONTENT, 0, 0);
}

LRESULT CPortDlg::onPortLines(UINT, WPARAM, LPARAM, BOOL&) {
  showQueued();
  return 0;
}

LRESULT CPortDlg::onTimer(UINT, WPARAM id, LPARAM, BOOL& handled) {
  if (id != m_lines.timerId()) {
    handled = FALSE;
    return 0;
  }
  showQueued();
  return 0;
}

void CPortDlg::showQueued() {
  LineQueue::Batch batch = m_lines.take();
  if (!batch.lines.empty()) {
    m_log.write(batch.lines);
    showLines(batch.lines);
  }
  if (batch.nodes) {
    showNodes(*batch.nodes, batch.nodeCount);
  }
}

// Of a long batch only the lines that the list keeps are added to it, which
// leaves the list as adding each line in turn would. The list's redrawing is
// off meanwhile, so the batch is one change of what it shows.
void CPortDlg::showLines(const std::vector<std::string>& lines) {
  const HWND list = ::GetDlgItem(m_hWnd, IDC_MESSAGE_LIST);
  if (list == nullptr) {
    return;
  }
  const std::size_t first =
      lines.size() > static_cast<std::size_t>(kMaxListLines) ? lines.size() - kMaxListLines : 0;
  const auto added = static_cast<LRESULT>(lines.size() - first);
  SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  if (added == kMaxListLines && count > 0) {
    // The batch alone fills the list: the lines it held go in one change.
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    count = 0;
  }
  for (; count > 0 && count + added > kMaxListLines; --count) {
    SendMessageA(list, LB_DELETESTRING, 0, 0);
  }
  for (std::size_t i = first; i < lines.size(); ++i) {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lines[i].c_str()));
  }
  count += added;
  if (count > 0) {
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(count - 1), 0);
  }
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
}

void CPortDlg::showNodes(const std::vector<std::string>& nodes, const std::string& count) {
  SendDlgItemMessageA(m_hWnd, IDC_NODE_LIST, CB_RESETCONTENT, 0, 0);
  SetDlgItemTextA(m_hWnd, IDC_NODE_LIST, "");
  for (const std::string& node : nodes) {
    SendDlgItemMessageA(m_hWnd, IDC_NODE_LIST, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(node.c_str()));
  }
  if (!nodes.empty()) {
    SendDlgItemMessageA(m_hWnd, IDC_NODE_LIST, CB_SETCURSEL, 0, 0);
  }
  SetDlgItemTextA(m_hWnd, IDC_NODE_COUNT, count.c_str());
}
