// The static questions of the interface-selection window: which interface
// types exist, their labels, ProgIDs and port names, and whether a server
// is registered.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "gui_tool/port/can_port.h"

namespace {

// One row of kInterfaces. Its index in the table is used as the InterfaceType it describes.
struct InterfaceEntry {
  const char* progId;
  const char* label;
  const char* portPrefix;
};

// The row order must follow InterfaceType, because entryOf indexes by the type and
// interfaceTypeFromLabel returns the index as the type. With the empty prefix, n 3 gives "3"; the
// second row gives "can3".
constexpr InterfaceEntry kInterfaces[] = {
    {"KVCANserver+", "Pimbry+", ""},
    {"NICANserver+", "NICAN+", "can"},
};

// Any other type gives null, so the lookups below never read past the two rows.
const InterfaceEntry* entryOf(InterfaceType type) {
  if (type != CANLIB_SERVER && type != NICAN_SERVER)
    return nullptr;
  return &kInterfaces[type];
}

// Indexed by the OpenResult value; openResultText checks the index against the table's size.
constexpr const char* kOpenResultTexts[] = {
    "Port initialised successfully",
    "Port is already open",
    "No CAN interface specified",
    "Unable to initialise COM",
    "Unable to find Program ID",
    "Failed to create server instance",
    "Unable to setup conection for ICanCallBack",
};

}  // namespace

InterfaceType CCanPort::interfaceTypeFromLabel(const char* label) {
  if (label == nullptr)
    return NO_INTERFACE;
  // The comparison is exact and case-sensitive.
  for (int i = 0; i < 2; ++i) {
    if (std::strcmp(kInterfaces[i].label, label) == 0)
      return static_cast<InterfaceType>(i);
  }
  return NO_INTERFACE;
}

bool CCanPort::isServerRegistered(InterfaceType type) {
  const char* progId = progIdOf(type);
  if (progId == nullptr)
    return false;
  OLECHAR wide[32] = {};
  // A ProgID longer than 31 characters does not fit the buffer; it fails here and counts as
  // unregistered.
  if (MultiByteToWideChar(CP_ACP, 0, progId, -1, wide, 32) <= 0)
    return false;
  CLSID clsid{};
  return CLSIDFromProgID(wide, &clsid) == S_OK;
}

const char* CCanPort::progIdOf(InterfaceType type) {
  const InterfaceEntry* entry = entryOf(type);
  return entry != nullptr ? entry->progId : nullptr;
}

const char* CCanPort::interfaceLabelOf(InterfaceType type) {
  const InterfaceEntry* entry = entryOf(type);
  return entry != nullptr ? entry->label : nullptr;
}

const char* CCanPort::portNameOf(InterfaceType type, int n) {
  // One buffer for all calls, as callers expect: valid until the next call.
  static char name[32];
  const InterfaceEntry* entry = entryOf(type);
  if (entry == nullptr)
    return nullptr;
  // A longer name is cut to 31 characters.
  std::snprintf(name, sizeof name, "%s%d", entry->portPrefix, n);
  return name;
}

const char* CCanPort::openResultText(int result) {
  if (result < 0 || result >= static_cast<int>(std::size(kOpenResultTexts)))
    return nullptr;
  return kOpenResultTexts[result];
}
