// The node-id field (1020) that the SDO Client, Write PDO and board dialogs
// share: prefilled from the port window's node list, read with its checks.
#pragma once

#include <optional>

#include "platform/ui/winuser.h"

namespace trellan {

// Puts the node id (the one chosen in the owner's node list, -1 for none)
// into the field when it is 0..127.
void prefillNodeId(HWND dialog, int node);
// The typed node id, or nullopt after the box "A node ID must be given" or
// "Node ID given is invalid" (title "Error", owned by the dialog).
std::optional<int> readNodeId(HWND dialog);

}  // namespace trellan
