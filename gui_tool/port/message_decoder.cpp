/*
 * Turns one CAN frame into the text lines of the "CANopen" and "DAXO" display formats. decodeFrame
 * classifies the frame's identifier and sends it to a builder for that kind of frame. Each builder
 * appends through a LineBuilder over the caller's fixed buffers, so a text that is too long is cut
 * instead of overrunning. SDO frames may also fill a second, detail line, and the return value
 * says how many lines were written. CCanopenPort::displayMessage builds the time prefix, decodes
 * into stack buffers and hands the written lines to the view; for any other format it falls back
 * to CCanPort's raw line.
 */
#include "gui_tool/port/message_decoder.h"

#include <cstdint>

#include "canopen/bytes.h"
#include "canopen/frame_kind.h"
#include "gui_tool/port/canopen_port.h"
#include "gui_tool/port/line_text.h"

using namespace velnor::canopen;

namespace {

// The micro sign in the ANSI code page, which is UTF-8.
constexpr const char* kMicroSign = "\xC2\xB5";

// The record holds 8 data bytes, so a larger DLC still lists only bytes 0 to 7.
int listedBytes(const CCanMessage& msg) {
  return msg.m_len < 8 ? msg.m_len : 8;
}

// ", Data (hex) =" and the bytes from `from` to the DLC (at most byte 7).
void addDataList(LineBuilder& line, const CCanMessage& msg, int from) {
  // For example, DLC 6 with from 4 lists bytes 4 and 5, while DLC 3 with from 4 writes nothing,
  // not even the heading.
  const int to = listedBytes(msg);
  if (to <= from)
    return;
  line.addText(", Data (hex) =");
  line.addSpacedHex(msg.m_data + from, to - from);
}

// ", Node ID = %02x, DLC = %d" without printf: it is on every frame's line.
void addNodeAndLength(LineBuilder& line, const CCanMessage& msg) {
  line.addText(", Node ID = ");
  // Only the identifier's bits under kNodeMask are shown, padded by addHex to at least two hex
  // digits.
  line.addHex(msg.m_cobID & kNodeMask, 2);
  line.addText(", DLC = ");
  line.addDecimal(msg.m_len);
}

// "<prefix> <name>, Node ID = nn, DLC = d" and the data list.
void nodeLine(LineBuilder& line, const CCanMessage& msg, const char* prefix, const char* name) {
  line.addText(prefix);
  line.addChar(' ');
  line.addText(name);
  addNodeAndLength(line, msg);
  addDataList(line, msg, 0);
}

// Bytes 4 to 7 are read as one word by getU32. They are used by the expedited value and size
// lines.
std::uint32_t valueWord(const CCanMessage& msg) {
  return getU32(msg.m_data + 4);
}

// Says whether bytes 1 to 3 hold an index and sub-index. From the server this holds for initiate
// upload, upload segment and abort. From the client it holds for initiate download, initiate
// upload and abort.
bool carriesAddress(bool server, int commandClass) {
  if (server)
    return commandClass == kSdoInitiateUpload || commandClass == kSdoUploadSegment ||
           commandClass == kSdoAbort;
  return commandClass == kSdoInitiateDownload || commandClass == kSdoInitiateUpload ||
         commandClass == kSdoAbort;
}

// The detail line's kind, by frame direction and command class.
enum class Detail { kNone, kSegmentUpload, kSegmentCount, kExpedited, kAbort };

// The same command class means different things in the two directions. For example,
// kSdoInitiateDownload gives a byte-count line from the server but a value line from the client.
// An abort gives the abort line from either side.
Detail detailOf(bool server, int commandClass) {
  switch (commandClass) {
    case kSdoSegment:
      return server ? Detail::kSegmentUpload : Detail::kSegmentCount;
    case kSdoInitiateDownload:
      return server ? Detail::kSegmentCount : Detail::kExpedited;
    case kSdoInitiateUpload:
      return server ? Detail::kExpedited : Detail::kNone;
    case kSdoUploadSegment:
      return server ? Detail::kExpedited : Detail::kSegmentUpload;
    case kSdoAbort:
      return Detail::kAbort;
    default:
      return Detail::kNone;
  }
}

// Returns whether a detail line was written.
bool sdoDetail(const CCanMessage& msg, bool server, LineBuilder& line) {
  const unsigned char c = msg.m_data[0];
  const std::uint32_t v = valueWord(msg);
  switch (detailOf(server, c & kSdoCommandMask)) {
    case Detail::kNone:
      return false;
    case Detail::kSegmentUpload:
      line.addText("    Segment Upload");
      return true;
    case Detail::kSegmentCount:
      // Bits 1 to 3 count the unused bytes of a 7-byte segment. For example, with c = 0x06, (0x06
      // >> 1) & 7 = 3, so the line shows 4 data bytes.
      line.add("    #databytes %d", 7 - ((c >> 1) & 7));
      return true;
    case Detail::kExpedited: {
      const bool sizeIndicated = (c & kSdoSizeIndicated) != 0;
      const bool expedited = (c & kSdoExpedited) != 0;
      // Without the size-indicated bit no detail line is written, and sdoLines returns 1.
      if (!sizeIndicated)
        return false;
      if (!expedited) {
        // Size indicated but not expedited: the word is shown as 4 bytes, in signed decimal and in
        // hex.
        line.add("    #databytes %d: %d (%08x)", 4, static_cast<std::int32_t>(v), v);
        return true;
      }
      // Bits 2 and 3 count the unused bytes of 4, so count is 1 to 4 and picks one of kFormats.
      // For example, c = 0x4F gives (0x4F >> 2) & 3 = 3, so count is 1 and the format is "%02x".
      const int count = 4 - ((c >> 2) & 3);
      // The width is a minimum: bytes past the count that are not 0 show.
      static constexpr const char* kFormats[] = {
          "    #databytes %d: (0x%02x)", "    #databytes %d: (0x%04x)",
          "    #databytes %d: (0x%06x)", "    #databytes %d: (0x%08x)"};
      line.add(kFormats[count - 1], count, v);
      return true;
    }
    case Detail::kAbort:
      // The abort fields are taken from the data bytes: class from byte 7, code from byte 6, and
      // the 16-bit value from bytes 4 and 5.
      line.add("    Abort Transfer, error: class=%x, code=%x, add=%x", msg.m_data[7], msg.m_data[6],
               getU16(msg.m_data + 4));
      return true;
  }
  return false;
}

// sdoLines' `server`: the frame comes from the SDO server (or client).
constexpr bool kFromServer = true;
constexpr bool kFromClient = false;

// Fills the frame line and, when sdoDetail writes one, the detail line. It returns 2 in that case
// and 1 otherwise, which is decodeFrame's line count.
int sdoLines(const CCanMessage& msg, const char* prefix, bool server, LineBuilder& frame,
             LineBuilder& detail) {
  const int commandClass = msg.m_data[0] & kSdoCommandMask;
  // "%s SDO server, Node ID = %02x, DLC = %d%s%s" with the index part
  // ", Index = %04x" and the sub-index part ", Sub-index = %02x" (each fits
  // 20 characters), or neither.
  frame.addText(prefix);
  frame.addText(server ? " SDO server" : " SDO client");
  addNodeAndLength(frame, msg);
  // The address part appears only for the command classes that carriesAddress accepts in this
  // direction. Other frames go straight from the DLC to the data list.
  if (carriesAddress(server, commandClass)) {
    frame.addText(", Index = ");
    frame.addHex(getU16(msg.m_data + 1), 4);
    frame.addText(", Sub-index = ");
    frame.addHex(msg.m_data[3], 2);
  }
  // The list starts at byte 4, so the command, index and sub-index bytes are not listed again. A
  // DLC of 4 or less writes no list.
  addDataList(frame, msg, 4);
  return sdoDetail(msg, server, detail) ? 2 : 1;
}

// The DAXO board's analog-input PDOs: 280h + node counts, 380h + node volts.
enum class AnalogPdo { Counts, Voltage };

// Byte 0 is the channel. The counts PDO needs DLC 4 and the voltage PDO needs DLC 6; any other
// length gets the invalid-length note instead of a value.
void analogLine(const CCanMessage& msg, const char* prefix, AnalogPdo pdo, LineBuilder& line) {
  const unsigned char* b = msg.m_data;
  const bool voltage = pdo == AnalogPdo::Voltage;
  line.add("%s - Node %02x, channel %d received", prefix, msg.m_cobID & kNodeMask, b[0]);
  if (!voltage && msg.m_len == 4) {
    // Bytes 2 and 3 are read low byte first. For example, b[2] = 0x34 and b[3] = 0x12 give "0x1234
    // (4660)".
    line.add("; ADC counts = 0x%02x%02x (%d)", b[3], b[2], b[3] * 256 + b[2]);
  } else if (voltage && msg.m_len == 6) {
    // The hex shows bytes 5 down to 2. The decimal is getU32 of the same bytes as a signed value,
    // followed by kMicroSign and "V".
    const std::uint32_t raw = getU32(b + 2);
    line.add("; Voltage = 0x%02x%02x%02x%02x (%d%sV)", b[5], b[4], b[3], b[2],
             static_cast<std::int32_t>(raw), kMicroSign);
  } else {
    line.addText("; Data length is invalid!");
  }
}

void errorControlLine(const CCanMessage& msg, LineKind kind, bool daxo, const char* prefix,
                      LineBuilder& line) {
  // A received frame with byte 0 zero is a boot-up. The CANopen format also requires a data frame
  // (m_rtr 0); DAXO does not look at m_rtr. Every sent frame is a nodeguard request.
  const bool bootUp = kind == LINE_RECEIVED && msg.m_data[0] == 0 && (daxo || msg.m_rtr == 0);
  const char* name = bootUp ? "Bootup" : kind == LINE_SENT ? "Nodeguard Request" : "Nodeguard";
  nodeLine(line, msg, prefix, name);
}

void emergencyLine(const CCanMessage& msg, const char* prefix, LineBuilder& line) {
  const unsigned char* b = msg.m_data;
  // All 8 data bytes are printed whatever the DLC. The error code shows byte 1 before byte 0.
  line.add(
      "%s Emergency, Node ID = %02x; Error Code 0x%02x%02x, Error register 0x%02x, "
      "Error Field %02x %02x %02x %02x %02x",
      prefix, msg.m_cobID & kNodeMask, b[1], b[0], b[2], b[3], b[4], b[5], b[6], b[7]);
}

}  // namespace

int decodeFrame(const CCanMessage& msg, LineKind kind, int format, const char* timePrefix,
                char (&frameLine)[kFrameLineSize], char (&detailLine)[kDetailLineSize]) {
  // Both builders start their buffers empty, so an unused detailLine holds an empty string.
  LineBuilder frame(frameLine, sizeof frameLine);
  LineBuilder detail(detailLine, sizeof detailLine);
  // DAXO differs from CANopen only in TPDO2, TPDO3 and the boot-up test.
  const bool daxo = format == DISPLAY_DAXO;
  // Each case returns its own line count. Only Unassigned falls through to 0.
  switch (classify(msg.m_cobID).kind) {
    case FrameKind::Nmt:
      nodeLine(frame, msg, timePrefix, "NMT");
      return 1;
    case FrameKind::Sync:
      frame.add("%s SYNC", timePrefix);
      return 1;
    case FrameKind::Emergency:
      emergencyLine(msg, timePrefix, frame);
      return 1;
    case FrameKind::Time:
      nodeLine(frame, msg, timePrefix, "Timestamp");
      return 1;
    case FrameKind::Tpdo1:
      nodeLine(frame, msg, timePrefix, "PDO1-Tx");
      return 1;
    case FrameKind::Rpdo1:
      nodeLine(frame, msg, timePrefix, "PDO1-Rx");
      return 1;
    case FrameKind::Tpdo2:
      if (daxo)
        analogLine(msg, timePrefix, AnalogPdo::Counts, frame);
      else
        nodeLine(frame, msg, timePrefix, "PDO2-Tx");
      return 1;
    case FrameKind::Rpdo2:
      nodeLine(frame, msg, timePrefix, "PDO2-Rx");
      return 1;
    case FrameKind::Tpdo3:
      if (daxo)
        analogLine(msg, timePrefix, AnalogPdo::Voltage, frame);
      else
        nodeLine(frame, msg, timePrefix, "PDO3-Tx");
      return 1;
    case FrameKind::Rpdo3:
      nodeLine(frame, msg, timePrefix, "PDO3-Rx");
      return 1;
    case FrameKind::Tpdo4:
      nodeLine(frame, msg, timePrefix, "PDO4-Tx");
      return 1;
    case FrameKind::Rpdo4:
      nodeLine(frame, msg, timePrefix, "PDO4-Rx");
      return 1;
    case FrameKind::SdoTx:
      return sdoLines(msg, timePrefix, kFromServer, frame, detail);
    case FrameKind::SdoRx:
      return sdoLines(msg, timePrefix, kFromClient, frame, detail);
    case FrameKind::ErrorControl:
      errorControlLine(msg, kind, daxo, timePrefix, frame);
      return 1;
    case FrameKind::Unassigned:  // 680h and 780h have no line
      break;
  }
  return 0;
}

void CCanopenPort::displayMessage(const CCanMessage* msg, LineKind kind) {
  IPortView* view = m_view;
  if (view == nullptr || msg == nullptr)
    return;
  // The format is read once, so the check and the decode use the same value.
  const int format = m_displayFormat;
  if (format != DISPLAY_CANOPEN && format != DISPLAY_DAXO) {
    CCanPort::displayMessage(msg, kind);
    return;
  }
  char prefix[kTimePrefixSize];
  // The prefix is built once and passed as text into every line's format.
  formatTimePrefix(*msg, m_showDate, prefix);
  char frameLine[kFrameLineSize];
  char detailLine[kDetailLineSize];
  const int lines = decodeFrame(*msg, kind, format, prefix, frameLine, detailLine);
  // A count of 0 appends nothing.
  if (lines >= 1)
    view->appendLine(frameLine, kind);
  if (lines >= 2)
    view->appendLine(detailLine, kind);
}
