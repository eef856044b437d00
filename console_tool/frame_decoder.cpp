/*
 * Builds the console and log-file texts of received CAN frames and writes them out. Each entry
 * point fills a fixed-capacity TextWriter through the append* helpers. appendMessage writes a
 * header with the service name from cobName and the local time, then the data bytes, and for SDO
 * frames the specifier, index and data lines. appendLogLine writes one compact line. The string
 * and buffer overloads return that text, printMessage hands it to the batched console output, and
 * logMessageIfLogging hands it to the log output under logLock.
 */
#include "console_tool/frame_decoder.h"

#include <cstdio>
#include <cstring>

#include "canopen/bytes.h"
#include "canopen/frame_kind.h"
#include "console_tool/console_output.h"
#include "console_tool/console_state.h"
#include "console_tool/log_output.h"
#include "console_tool/service_catalogue.h"
#include "console_tool/text_writer.h"

namespace {

using namespace velnor::canopen;

// The longest block a frame gives is about 250 characters.
using Text = TextWriter<kFrameTextCapacity>;

// Converts the UTC stamp to local broken-down time. If either conversion fails, all fields are
// zero, so the stamp prints as 00:00:00:000.
SYSTEMTIME localTime(const FILETIME& utc) {
  FILETIME local{};
  SYSTEMTIME split{};
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &split)) {
    split = SYSTEMTIME{};
  }
  return split;
}

// A record never holds more than eight data bytes, whatever len says.
int bytesHeld(const ReceivedMessage& m) {
  return m.len < 8 ? m.len : 8;
}

// "%02x " for data bytes first to last.
void appendBytes(Text& out, const std::uint8_t* data, int first, int last) {
  // The i < 8 bound keeps reads inside the eight-byte data array whatever last asks for.
  for (int i = first; i <= last && i < 8; ++i)
    out.hex2(data[i]).ch(' ');
}

void appendSpecifier(Text& out, bool client, int cmd) {
  // The toggle is bit 4 of the command byte. The meaning of a specifier depends on the direction,
  // so client and server frames can name the same value differently.
  const int cs = cmd & kSdoCommandMask;
  const int toggle = (cmd >> 4) & 1;
  out.lit("     SDO cmd-specifier: ");
  switch (cs) {
    case kSdoSegment:
      if (client)
        out.lit("Segment Download");
      else
        out.lit("Segment Upload");
      if (cmd & 0x01)
        out.lit(" (last segment)");
      out.lit("  Toggle: ").dec(toggle);
      break;
    case kSdoInitiateDownload:
      if (client) {
        out.lit("Init Download");
      } else {
        out.lit("Segment Download  Toggle: ").dec(toggle);
      }
      break;
    case kSdoInitiateUpload:
      out.lit("Init Upload");
      if (!client) {
        if (cmd & 0x02)
          out.lit(" (Expedited)");
        else
          out.lit(" (Segmented)");
      }
      break;
    case kSdoUploadSegment:
      if (client)
        out.lit("Segment Upload");
      else
        out.lit("Init Download");
      break;
    case kSdoAbort:
      out.lit("Abort Transfer");
      break;
    default:
      out.lit("????");
      break;
  }
  out.ch('\n');
}

// Objects whose value is text: CiA 301 device name, hardware and software version.
bool isTextObject(int index) {
  return index == 0x1008 || index == 0x1009 || index == 0x100A;
}

void appendInitiateData(Text& out, bool client, int index, const std::uint8_t* d) {
  const int cmd = d[0];
  if (!(cmd & 0x01))
    return;          // size not indicated
  if (cmd & 0x02) {  // expedited
    // Bits 2 and 3 give how many of the four data bytes are unused. Command 0x43 gives 4 bytes
    // (d[4]..d[7]), while 0x4F gives 1 byte (d[4]), shown with 2 hex digits.
    const int n = 4 - ((cmd >> 2) & 3);
    out.lit("    #databytes ").dec(n).lit(": ");
    appendBytes(out, d, 4, 3 + n);
    if (!client && isTextObject(index)) {
      out.lit("(\"");
      // Printable characters only: the bytes come from the bus and must not
      // drive the terminal.
      for (int i = 4; i < 4 + n; ++i)
        out.ch((d[i] >= 0x20 && d[i] < 0x7F) ? char(d[i]) : '.');
      out.lit("\")");
    } else {
      const std::uint32_t value = getLe(d + 4, n);
      out.ch('(').hex(value, static_cast<unsigned>(2 * n)).ch(')');
    }
  } else {
    // When the transfer is not expedited, the four data bytes hold the byte counter, shown both as
    // signed decimal and as 8-digit hex.
    out.lit("    #databytes 4: byte-counter = ");
    appendBytes(out, d, 4, 7);
    const std::uint32_t counter = getU32(d + 4);
    out.dec(static_cast<std::int32_t>(counter)).lit(" (").hex(counter, 8).ch(')');
  }
}

void appendSdoLines(Text& out, std::int32_t fc, const std::uint8_t* d) {
  // A frame with the SDO receive function code is the client's; the other SDO code passed here is
  // the server's.
  const bool client = fc == kSdoRxBase;
  const int cmd = d[0];
  const int cs = cmd & kSdoCommandMask;
  appendSpecifier(out, client, cmd);
  const int index = getU16(d + 1);
  // Only these specifiers carry an index and subindex in bytes 1..3, and which ones do depends on
  // the direction.
  const bool hasIndex =
      client ? (cs == kSdoInitiateDownload || cs == kSdoInitiateUpload || cs == kSdoAbort)
             : (cs == kSdoInitiateUpload || cs == kSdoUploadSegment || cs == kSdoAbort);
  if (hasIndex) {
    out.lit("     OD-index=").hex(static_cast<std::uint32_t>(index));
    out.lit(" OD-subindex=").hex(d[3]).ch(' ');
  }
  const bool initiate = client ? cs == kSdoInitiateDownload : cs == kSdoInitiateUpload;
  if (initiate) {
    appendInitiateData(out, client, index, d);
  } else if (cs == kSdoSegment) {
    // Bits 1..3 count the unused bytes among the seven segment bytes. For example, (cmd >> 1) & 7
    // equal to 5 leaves 2 bytes, d[1] and d[2].
    const int n = 7 - ((cmd >> 1) & 7);
    out.lit("    #databytes ").dec(n).lit(": ");
    appendBytes(out, d, 1, n);
  }
  out.ch('\n');
  if (cs == kSdoAbort) {
    // Abort frames add an error line read from data bytes 4..7.
    out.lit("    ###err: class=").hex(d[7]).lit(", code=").hex(d[6]);
    out.lit(", add=").hex(static_cast<std::uint32_t>(getU16(d + 4))).ch('\n');
  }
}

// " at hh:mm:ss:mmm\n"
void appendTimeStamp(Text& out, const FILETIME& timestamp) {
  const SYSTEMTIME t = localTime(timestamp);
  out.lit(" at ").dec0(t.wHour, 2).ch(':').dec0(t.wMinute, 2).ch(':');
  out.dec0(t.wSecond, 2).ch(':').dec0(t.wMilliseconds, 3).ch('\n');
}

void appendMessage(Text& out, const ReceivedMessage& message, std::int32_t number) {
  // The identifier splits into function code and node; the function code is shown in hex, padded
  // to three places.
  const std::int32_t fc = message.cobID & kFunctionMask;
  const std::int32_t node = message.cobID & kNodeMask;
  if (message.rtr)
    out.lit("=> Recvd msg# ").dec(number).lit(": RTR COB=");
  else
    out.lit("=> Recvd msg# ").dec(number).lit(": COB=");
  out.cstr(cobName(fc, node, message.data[0])).lit(" (");
  out.hex(static_cast<std::uint32_t>(fc), 3, ' ').lit("), NodeID=").dec(node).lit(", ");
  appendTimeStamp(out, message.timestamp);
  // DLC shows len as received, but at most eight bytes are printed: len 12 lists d[0]..d[7].
  out.lit("   DLC=").dec(message.len);
  if (message.len > 0) {
    out.lit(", data(hex): ");
    appendBytes(out, message.data, 0, bytesHeld(message) - 1);
  }
  out.ch('\n');
  // Remote frames skip SDO decoding even on SDO identifiers.
  if (!message.rtr && (fc == kSdoRxBase || fc == kSdoTxBase)) {
    appendSdoLines(out, fc, message.data);
  }
  out.ch('\n');
}

void appendLogLine(Text& out, const ReceivedMessage& message) {
  const SYSTEMTIME t = localTime(message.timestamp);
  // These numbers are unpadded, unlike the console stamp, so 9:05:03.007 appears as 9:5:3.7.
  out.dec(t.wHour).ch(':').dec(t.wMinute).ch(':').dec(t.wSecond).ch('.').dec(t.wMilliseconds);
  out.ch(' ').dec(t.wDay).ch('.').dec(t.wMonth).ch('.').dec(t.wYear).ch(' ');
  out.hex(static_cast<std::uint32_t>(message.cobID)).ch(' ');
  out.hex(static_cast<std::uint32_t>(message.cobID & kNodeMask)).ch(' ').hex(message.len);
  for (int i = 0; i < bytesHeld(message); ++i)
    out.ch(' ').hex(message.data[i]);
  out.ch('\n');
}

}  // namespace

const char* cobName(std::int32_t functionCode, std::int32_t node, std::uint8_t data0) {
  if ((functionCode & ~kFunctionMask) != 0)
    return "????";
  // The node is put back so classify sees the whole identifier. For error-control frames, data
  // byte 0 equal to 0 gives BOOTUP, and any other value gives node guarding.
  switch (classify(static_cast<std::uint32_t>(functionCode | (node & kNodeMask))).kind) {
    case FrameKind::Nmt:
      return serviceNmt.name;
    case FrameKind::Sync:
      return serviceSync.name;
    case FrameKind::Emergency:
      return serviceEmergency.name;
    case FrameKind::Tpdo1:
      return servicePdo1Tx.name;
    case FrameKind::Tpdo2:
      return servicePdo2Tx.name;
    case FrameKind::Tpdo3:
      return servicePdo3Tx.name;
    case FrameKind::Tpdo4:
      return servicePdo4Tx.name;
    case FrameKind::Rpdo1:
      return servicePdo1Rx.name;
    case FrameKind::Rpdo2:
      return servicePdo2Rx.name;
    case FrameKind::Rpdo3:
      return servicePdo3Rx.name;
    case FrameKind::Rpdo4:
      return servicePdo4Rx.name;
    case FrameKind::SdoTx:
      return serviceSdoServer.name;
    case FrameKind::SdoRx:
      return serviceSdoClient.name;
    case FrameKind::ErrorControl:
      return data0 == 0 ? serviceBootup.name : serviceNodeguard.name;
    case FrameKind::Time:  // received TIME has no name of its own
    case FrameKind::Unassigned:
      break;
  }
  return "????";
}

std::string formatTimeStamp(const FILETIME& timestamp) {
  Text out;
  appendTimeStamp(out, timestamp);
  return out.str();
}

std::string formatMessage(const ReceivedMessage& message, std::int32_t number) {
  Text out;
  appendMessage(out, message, number);
  return out.str();
}

std::string formatLogLine(const ReceivedMessage& message) {
  Text out;
  appendLogLine(out, message);
  return out.str();
}

std::size_t formatMessage(const ReceivedMessage& message, std::int32_t number,
                          char (&out)[kFrameTextCapacity]) {
  Text text;
  appendMessage(text, message, number);
  // Text is a TextWriter of kFrameTextCapacity, the size of out. No terminator is added, so
  // callers rely on the returned size.
  std::memcpy(out, text.data(), text.size());
  return text.size();
}

std::size_t formatLogLine(const ReceivedMessage& message, char (&out)[kFrameTextCapacity]) {
  Text text;
  appendLogLine(text, message);
  std::memcpy(out, text.data(), text.size());
  return text.size();
}

void printMessage(const ReceivedMessage& message) {
  Text out;
  // The sink has already counted this frame, so the header shows its own number since the last
  // initialisation.
  appendMessage(out, message, rxCount.load());
  consoleOutput(out.data(), out.size());
}

bool logMessageIfLogging(const ReceivedMessage& message) {
  // This quick check comes before any formatting or locking; false leaves the frame to the
  // console.
  if (!logOutputStarted())
    return false;  // the console's text only
  Text out;
  appendLogLine(out, message);  // formatted before the lock is taken
  // loggingOn and logFile are read again under the lock because the console thread's 'S' may close
  // the log between the first check and here. False then sends the frame to the console.
  velnor::MutexLock lock(logLock);
  if (!loggingOn || logFile == nullptr)
    return false;
  logOutput(out.data(), out.size());
  return true;
}

void logMessage(const ReceivedMessage& message) {
  logMessageIfLogging(message);
}

void printTimeStamp(const FILETIME& timestamp) {
  Text out;
  appendTimeStamp(out, timestamp);
  consoleOutput(out.data(), out.size());
}
