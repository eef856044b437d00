// canGetErrorText: the stand-in's text for each status.
#include <cstdio>

#include "platform/canlib/canlib.h"

namespace {

// Maps each canStatus value to its fixed text; any value outside the enum (including -9, which no
// status uses) falls to default and gives null, so the caller formats a generic message instead.
const char* textOf(int status) {
  switch (status) {
    case canOK:
      return "No error";
    case canERR_PARAM:
      return "Error in parameter";
    case canERR_NOMSG:
      return "No messages available";
    case canERR_NOTFOUND:
      return "Specified channel not found";
    case canERR_NOMEM:
      return "Out of memory";
    case canERR_NOCHANNELS:
      return "No free participant slot on the bus";
    case canERR_CHANNEL_IN_USE:
      return "Channel is open for exclusive use";
    case canERR_TIMEOUT:
      return "Timeout occurred";
    case canERR_NOTINITIALIZED:
      return "Library not initialized";
    case canERR_INVHANDLE:
      return "Handle is invalid";
    case canERR_NOT_IMPLEMENTED:
      return "Function not supported";
    case canERR_DRIVER:
      return "Virtual bus driver failure";
    case canERR_TXBUFOFL:
      return "Transmit buffer overflow";
    case canERR_NOT_ON_BUS:
      return "Channel is not on bus";
    case canERR_BUS_OFF:
      return "Controller is bus off";
    case canERR_SILENT:
      return "Channel is silent and cannot transmit";
    default:
      return nullptr;
  }
}

}  // namespace

// The buffer is checked before the status, so a null buffer or zero size gives canERR_PARAM even
// for a known status. Example: err -13 with bufsiz 9 yields "Transmit" (8 bytes plus the NUL); err
// 42 yields "Unknown error (42)", truncated the same way.
extern "C" canStatus canGetErrorText(int err, char* buf, unsigned int bufsiz) {
  if (!buf || bufsiz == 0) {
    return canERR_PARAM;
  }
  const char* text = textOf(err);
  // snprintf truncates to bufsiz - 1 bytes and always terminates.
  if (text) {
    std::snprintf(buf, bufsiz, "%s", text);
  } else {
    std::snprintf(buf, bufsiz, "Unknown error (%d)", err);
  }
  return canOK;
}
