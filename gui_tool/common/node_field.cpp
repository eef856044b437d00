/*
 * Fills and reads the node-id field, showing a message box for an empty or out-of-range entry.
 */
#include "gui_tool/common/node_field.h"

#include "canopen/identifiers.h"
#include "gui_tool/common/child_dialog.h"
#include "gui_tool/common/field_number.h"
#include "gui_tool/common/number_scan.h"
#include "gui_tool/resources/resource_ids.h"

namespace trellan {

namespace {
constexpr int kMaxFieldChars = 19;
}

void prefillNodeId(HWND dialog, int node) {
  // A negative value, such as -1 for no node chosen, leaves the field as it is.
  if (node >= 0 && node <= velnor::canopen::kMaxNodeId) {
    setFieldText(dialog, IDC_NODE_ID, std::to_string(node));
  }
}

std::optional<int> readNodeId(HWND dialog) {
  const std::string text = fieldText(dialog, IDC_NODE_ID, kMaxFieldChars);
  if (text.empty()) {
    MessageBoxA(dialog, "A node ID must be given", "Error", MB_OK);
    return std::nullopt;
  }
  // Because the reading follows atoi, text such as "x5" reads as 0 and passes the range check,
  // while any number above kMaxNodeId is refused.
  const long node = readFieldNumber(text);
  if (node < 0 || node > velnor::canopen::kMaxNodeId) {
    MessageBoxA(dialog, "Node ID given is invalid", "Error", MB_OK);
    return std::nullopt;
  }
  return static_cast<int>(node);
}

}  // namespace trellan
