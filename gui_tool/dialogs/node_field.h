// The node-id field (1020) that the SDO Client, Write PDO and board dialogs
// share: prefilled from the port window's node list, read with its checks.
#pragma once

#include <optional>

#include "platform/ui/winuser.h"

class CPortDlg;

namespace trellan {

// Puts the port window's selected node id into the field when it is 0..127.
void prefillNodeId(HWND dialog, CPortDlg* owner);
// The typed node id, or nullopt after the box "A node ID must be given" or
// "Node ID given is invalid" (title "Error", owned by the dialog).
std::optional<int> readNodeId(HWND dialog);

}  // namespace trellan
