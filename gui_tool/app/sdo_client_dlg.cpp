/*
 * A dialog that reads or writes one object of one node. The node id, object index, sub-index and
 * up to four data bytes are taken from its fields as text on every Read or Write, so the dialog
 * keeps no state of its own. The size radio buttons set how many data fields are enabled. A
 * successful Read also sets the size radio buttons from the reply's size.
 */
#include "gui_tool/app/sdo_client_dlg.h"

#include <cstdio>

#include "gui_tool/common/field_number.h"
#include "gui_tool/common/node_field.h"
#include "gui_tool/common/number_scan.h"
#include "gui_tool/port/canopen_port.h"

using namespace trellan;

namespace {

// Upper bound on the characters taken from each hex field.
constexpr int kMaxFieldChars = 19;
// Data byte fields in byte order; index 0 is the first byte.
constexpr int kDataFields[4] = {IDC_DATA0, IDC_DATA1, IDC_DATA2, IDC_DATA3};

std::string addressText(const char* format, long index, long sub) {
  char text[96];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(index),
                static_cast<unsigned>(sub));
  return text;
}

// Empty or unparsable text counts as 0, so a blank field sends or addresses zero rather than
// failing.
long hexField(HWND dialog, int id) {
  return scanHex(fieldText(dialog, id, kMaxFieldChars)).value_or(0);
}

}  // namespace

LRESULT CSdoClientDlg::onInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  // Defaults on opening are 8-bit and signed, which leaves only the first data field enabled.
  CheckRadioButton(m_hWnd, IDC_SIZE_8, IDC_SIZE_32, IDC_SIZE_8);
  CheckRadioButton(m_hWnd, IDC_SIGNED, IDC_UNSIGNED, IDC_SIGNED);
  updateDataFields();
  if (m_owner != nullptr) {
    prefillNodeId(m_hWnd, m_owner->selectedNodeId());
  }
  return 0;
}

LRESULT CSdoClientDlg::onSizeChanged(WORD, WORD, HWND, BOOL&) {
  updateDataFields();
  return 0;
}

// Data field 0 is never touched; the others are enabled up to the chosen size. For example, with
// 16-bit chosen, used is 2: field 1 stays enabled, while fields 2 and 3 are cleared and greyed.
void CSdoClientDlg::updateDataFields() {
  int used = 4;
  if (IsDlgButtonChecked(m_hWnd, IDC_SIZE_8) == BST_CHECKED) {
    used = 1;
  } else if (IsDlgButtonChecked(m_hWnd, IDC_SIZE_16) == BST_CHECKED) {
    used = 2;
  }
  for (int i = 1; i < 4; ++i) {
    if (i >= used) {
      setFieldText(m_hWnd, kDataFields[i], "");
    }
    EnableWindow(GetDlgItem(kDataFields[i]), i < used);
  }
}

bool CSdoClientDlg::readAddress(int& node, long& index, long& sub) {
  // readNodeId returns nothing when the node field is not valid; the whole action is then dropped.
  const auto id = readNodeId(m_hWnd);
  if (!id) {
    return false;
  }
  node = *id;
  index = hexField(m_hWnd, IDC_OD_INDEX);
  sub = hexField(m_hWnd, IDC_OD_SUBINDEX);
  return true;
}

LRESULT CSdoClientDlg::onRead(WORD, WORD, HWND, BOOL&) {
  int node = 0;
  long index = 0, sub = 0;
  if (m_owner == nullptr || !readAddress(node, index, sub)) {
    return 0;
  }
  int size = 0;
  // Room for a full 8-byte frame; the data bytes start at offset 4.
  unsigned char reply[8] = {};
  if (!m_owner->port().sdoUpload(node, static_cast<int>(index), static_cast<int>(sub), &size,
                                 reply)) {
    MessageBoxA(m_hWnd, addressText("Read of SDO 0x%04x, %x failed", index, sub).c_str(), "Error",
                MB_OK);
    return 0;
  }
  // Any size other than 1 or 2, including 0 or 3, is shown as 4 bytes. For example, a size of 3
  // fills four fields from reply[4] to reply[7].
  const int shown = size == 1 ? 1 : size == 2 ? 2 : 4;
  CheckRadioButton(m_hWnd, IDC_SIZE_8, IDC_SIZE_32,
                   shown == 1   ? IDC_SIZE_8
                   : shown == 2 ? IDC_SIZE_16
                                : IDC_SIZE_32);
  // Runs after the radio change so that fields beyond the reply's size are cleared before the
  // bytes are written.
  updateDataFields();
  for (int i = 0; i < shown; ++i) {
    char text[4];
    std::snprintf(text, sizeof text, "%02x", reply[4 + i]);
    setFieldText(m_hWnd, kDataFields[i], text);
  }
  return 0;
}

LRESULT CSdoClientDlg::onWrite(WORD, WORD, HWND, BOOL&) {
  int node = 0;
  long index = 0, sub = 0;
  if (m_owner == nullptr || !readAddress(node, index, sub)) {
    return 0;
  }
  // The length follows the same radio mapping as updateDataFields, so only enabled fields are
  // read.
  int length = 4;
  if (IsDlgButtonChecked(m_hWnd, IDC_SIZE_8) == BST_CHECKED) {
    length = 1;
  } else if (IsDlgButtonChecked(m_hWnd, IDC_SIZE_16) == BST_CHECKED) {
    length = 2;
  }
  // Checking Signed asks for an indicated size; Unsigned asks for none.
  const SdoSize size = IsDlgButtonChecked(m_hWnd, IDC_SIGNED) == BST_CHECKED
                           ? SdoSize::Indicated
                           : SdoSize::NotIndicated;
  unsigned char data[4] = {};
  for (int i = 0; i < length; ++i) {
    // Only the low byte of each field counts. For example, "1ff" sends 0xff.
    data[i] = static_cast<unsigned char>(hexField(m_hWnd, kDataFields[i]) & 0xFF);
  }
  // Waits for the node's reply before the success or failure box is shown.
  if (m_owner->port().sdoDownload(node, static_cast<int>(index), static_cast<int>(sub), data,
                                  length, SdoWait::Wait, size)) {
    MessageBoxA(m_hWnd, addressText("Writing SDO 0x%04x, %x successful", index, sub).c_str(),
                "Success", MB_OK);
  } else {
    MessageBoxA(m_hWnd, addressText("Writing SDO 0x%04x, %x failed", index, sub).c_str(), "Error",
                MB_OK);
  }
  return 0;
}
