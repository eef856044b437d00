// ncStatusToString: the stand-in's text for each status word.
#include <cstdio>

#include "platform/nican/nican.h"

namespace {

// Maps each status word defined in nican.h to its text. Any other value gives null, so the caller
// can format the number itself.
const char* textOf(NCTYPE_STATUS status) {
  switch (status) {
    case NICAN_SUCCESS:
      return "Success";
    case NICAN_WARN_OLD_DATA:
      return "Warning: no new data has been received since the last read";
    case NICAN_ERR_WRITE_PENDING:
      return "Error: frames are still pending for transmission";
    case NICAN_ERR_TIMEOUT:
      return "Error: the time-out expired before the state came";
    case NICAN_ERR_DRIVER:
      return "Error: the virtual bus driver failed";
    case NICAN_ERR_BAD_NAME:
      return "Error: unknown object name (expected canN)";
    case NICAN_ERR_BAD_PARAM:
      return "Error: invalid parameter";
    case NICAN_ERR_BAD_HANDLE:
      return "Error: the object handle is not open";
    case NICAN_ERR_BAD_ATTRIBUTE:
      return "Error: unknown attribute";
    case NICAN_ERR_BAD_ATTR_VALUE:
      return "Error: attribute value out of range";
    case NICAN_ERR_ALREADY_OPEN:
      return "Error: the object is already open";
    case NICAN_ERR_NO_SLOT:
      return "Error: the bus has no free participant slot";
    case NICAN_ERR_WRITE_QUEUE_FULL:
      return "Error: the write queue is full";
    case NICAN_ERR_READ_QUEUE_OVERFLOW:
      return "Error: the read queue overflowed and frames were lost";
    case NICAN_ERR_BUS_OFF:
      return "Error: the CAN controller is bus off";
    case NICAN_ERR_NOT_STARTED:
      return "Error: communication is not started";
    case NICAN_ERR_BUS_ERROR_FRAME:
      return "Error: an error frame was detected on the bus";
    case NICAN_WARN_ERROR_PASSIVE:
      return "Warning: the CAN controller is error passive";
    default:
      return nullptr;
  }
}

}  // namespace

// A null buffer or zero size writes nothing. An unknown status is labelled by its sign: bit 31 set
// makes the int32 negative, so 0xBFF62099 is reported as an error and 0x3FF62099 as a warning,
// matching the header's rule that bit 31 marks errors.
extern "C" void ncStatusToString(NCTYPE_STATUS status, std::uint32_t size, char* buf) {
  if (!buf || size == 0) {
    return;
  }
  const char* text = textOf(status);
  // snprintf truncates to size - 1 bytes and always terminates.
  if (text) {
    // Passing the text through "%s" keeps a '%' inside it from being read as a format directive.
    std::snprintf(buf, size, "%s", text);
  } else if (status < 0) {
    // The cast to unsigned prints the raw bit pattern, so a negative value such as -1 shows as
    // FFFFFFFF rather than with a minus sign.
    std::snprintf(buf, size, "Error: unknown status 0x%08X", static_cast<unsigned>(status));
  } else {
    std::snprintf(buf, size, "Warning: unknown status 0x%08X", static_cast<unsigned>(status));
  }
}
