/*
 * Implements the Write PDO dialog. The radio buttons choose a COB-ID base, and the DLC field sets
 * how many data fields are enabled. Apply or OK reads the fields and hands one frame to the
 * owner's port through sendToNode, with the base and the node id. updateFields runs on every radio
 * or DLC change, and clampDlc pulls the DLC text back into 0 to 8 as it is typed.
 */
#include "gui_tool/app/write_pdo_dlg.h"

#include "gui_tool/common/field_number.h"
#include "gui_tool/common/node_field.h"
#include "gui_tool/common/number_scan.h"
#include "gui_tool/port/canopen_port.h"

using namespace trellan;

namespace {

constexpr int kMaxFieldChars = 19;

struct PdoChoice {
  int radio;
  int base;
};
// Maps each PDO radio to a fixed base identifier; the user-defined radio has no entry and is
// handled apart in send().
constexpr PdoChoice kPdoChoices[] = {{IDC_PDO1_TX, 0x180},
                                     {IDC_PDO2_TX, 0x280},
                                     {IDC_PDO3_TX, 0x380},
                                     {IDC_PDO1_RX, 0x200},
                                     {IDC_PDO2_RX, 0x300}};

bool checked(HWND dialog, int id) {
  return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

// The user's COB-ID: hexadecimal after "0x" or "0X", else decimal. A field
// without a number gives base 0, so the frame goes to the node id alone.
int userCobId(const std::string& text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return static_cast<int>(scanHex(std::string_view(text).substr(2)).value_or(0));
  }
  return static_cast<int>(readFieldNumber(text));
}

}  // namespace

LRESULT CWritePdoDlg::onInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CheckRadioButton(m_hWnd, IDC_PDO1_TX, IDC_USER_DEFINED, IDC_PDO1_TX);
  setFieldText(m_hWnd, IDC_DLC, "0");
  if (m_owner != nullptr) {
    prefillNodeId(m_hWnd, m_owner->selectedNodeId());
  }
  return 0;
}

LRESULT CWritePdoDlg::onSelectionChanged(WORD, WORD, HWND, BOOL&) {
  updateFields();
  return 0;
}

void CWritePdoDlg::updateFields() {
  const bool user = checked(m_hWnd, IDC_USER_DEFINED);
  EnableWindow(GetDlgItem(IDC_COB_ID), user);
  EnableWindow(GetDlgItem(IDC_COB_ID_LABEL), user);
  const long dlc = readFieldNumber(fieldText(m_hWnd, IDC_DLC, kMaxFieldChars));
  // A DLC of 3 enables bytes 0 to 2 and empties and greys bytes 3 to 7, so no old byte stays on
  // show beyond the length.
  for (int i = 0; i < 8; ++i) {
    const bool used = i < dlc;
    if (!used) {
      setFieldText(m_hWnd, kDataFields[i], "");
    }
    EnableWindow(GetDlgItem(kDataFields[i]), used);
    EnableWindow(GetDlgItem(trellan::IDC_BYTE_LABEL0 + i), used);
  }
}

LRESULT CWritePdoDlg::clampDlc(WORD, WORD, HWND, BOOL&) {
  const long dlc = readFieldNumber(fieldText(m_hWnd, IDC_DLC, kMaxFieldChars));
  if (dlc < 0) {
    setFieldText(m_hWnd, IDC_DLC, "0");
  } else if (dlc > 8) {
    setFieldText(m_hWnd, IDC_DLC, "8");
  }
  return 0;
}

bool CWritePdoDlg::send() {
  if (m_owner == nullptr) {
    return false;
  }
  const auto node = readNodeId(m_hWnd);
  if (!node) {
    return false;
  }
  long dlc = readFieldNumber(fieldText(m_hWnd, IDC_DLC, kMaxFieldChars));
  // Clamped again here, so data[] is never indexed past 8 whatever text the field holds.
  dlc = dlc < 0 ? 0 : dlc > 8 ? 8 : dlc;
  unsigned char data[8] = {};
  for (int i = 0; i < dlc; ++i) {
    // Each byte is typed in hexadecimal; an unreadable field sends 0, and a larger value keeps its
    // low byte, e.g. 1A5 gives 0xA5.
    data[i] = static_cast<unsigned char>(
        scanHex(fieldText(m_hWnd, kDataFields[i], kMaxFieldChars)).value_or(0) & 0xFF);
  }
  int base = 0;
  bool found = false;
  for (const PdoChoice& choice : kPdoChoices) {
    // The first checked PDO radio wins: with PDO1 TX and node 5 the call is sendToNode(0x180, 5,
    // ...).
    if (!found && checked(m_hWnd, choice.radio)) {
      base = choice.base;
      found = true;
    }
  }
  // The user-defined COB-ID is read only when no PDO radio is checked.
  if (!found && checked(m_hWnd, IDC_USER_DEFINED)) {
    base = userCobId(fieldText(m_hWnd, IDC_COB_ID, kMaxFieldChars));
  }
  m_owner->port().sendToNode(base, *node, static_cast<int>(dlc), data);
  return false;
}

LRESULT CWritePdoDlg::onApply(WORD, WORD, HWND, BOOL&) {
  send();
  return 0;
}

LRESULT CWritePdoDlg::onOk(WORD, WORD, HWND, BOOL&) {
  send();
  DestroyWindow();
  return 0;
}
