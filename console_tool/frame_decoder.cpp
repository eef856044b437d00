#include "console_tool/frame_decoder.h"

#include <cstdarg>
#include <cstdio>

#include "console_tool/console_state.h"
#include "console_tool/service_catalogue.h"

namespace {

constexpr std::int32_t kFcSync = 0x080;
constexpr std::int32_t kFcSdoServer = 0x580;  // server to client
constexpr std::int32_t kFcSdoClient = 0x600;  // client to server
constexpr std::int32_t kFcNodeguard = 0x700;

// CiA 301 SDO command specifiers.
constexpr int kCsSegment = 0x00;
constexpr int kCsInitiateDownload = 0x20;
constexpr int kCsInitiateUpload = 0x40;
constexpr int kCsUploadSegment = 0x60;
constexpr int kCsAbort = 0x80;

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void appendf(std::string& out, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n > 0)
    out.append(text, static_cast<std::size_t>(n) < sizeof text ? n : sizeof text - 1);
}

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

void appendBytes(std::string& out, const std::uint8_t* data, int first, int last) {
  for (int i = first; i <= last && i < 8; ++i)
    appendf(out, "%02x ", data[i]);
}

void appendSpecifier(std::string& out, bool client, int cmd) {
  const int cs = cmd & 0xE0;
  const int toggle = (cmd >> 4) & 1;
  out += "     SDO cmd-specifier: ";
  switch (cs) {
    case kCsSegment:
      out += client ? "Segment Download" : "Segment Upload";
      if (cmd & 0x01)
        out += " (last segment)";
      appendf(out, "  Toggle: %d", toggle);
      break;
    case kCsInitiateDownload:
      if (client) {
        out += "Init Download";
      } else {
        out += "Segment Download";
        appendf(out, "  Toggle: %d", toggle);
      }
      break;
    case kCsInitiateUpload:
      out += "Init Upload";
      if (!client)
        out += (cmd & 0x02) ? " (Expedited)" : " (Segmented)";
      break;
    case kCsUploadSegment:
      out += client ? "Segment Upload" : "Init Download";
      break;
    case kCsAbort:
      out += "Abort Transfer";
      break;
    default:
      out += "????";
      break;
  }
  out += "\n";
}

// Objects whose value is text: CiA 301 device name, hardware and software version.
bool isTextObject(int index) {
  return index == 0x1008 || index == 0x1009 || index == 0x100A;
}

void appendInitiateData(std::string& out, bool client, int index, const std::uint8_t* d) {
  const int cmd = d[0];
  if (!(cmd & 0x01))
    return;          // size not indicated
  if (cmd & 0x02) {  // expedited
    const int n = 4 - ((cmd >> 2) & 3);
    appendf(out, "    #databytes %d: ", n);
    appendBytes(out, d, 4, 3 + n);
    if (!client && isTextObject(index)) {
      out += "(\"";
      // Printable characters only: the bytes come from the bus and must not
      // drive the terminal.
      for (int i = 4; i < 4 + n; ++i)
        out += (d[i] >= 0x20 && d[i] < 0x7F) ? char(d[i]) : '.';
      out += "\")";
    } else {
      std::uint32_t value = 0;
      for (int i = 0; i < n; ++i)
        value |= std::uint32_t{d[4 + i]} << (8 * i);
      static const char* const kValueFormats[] = {"(%02x)", "(%04x)", "(%06x)", "(%08x)"};
      appendf(out, kValueFormats[n - 1], value);
    }
  } else {
    appendf(out, "    #databytes %d: ", 4);
    out += "byte-counter = ";
    appendBytes(out, d, 4, 7);
    const std::uint32_t counter = d[4] | (d[5] << 8) | (d[6] << 16) | (std::uint32_t{d[7]} << 24);
    appendf(out, "%d (%08x)", static_cast<std::int32_t>(counter), counter);
  }
}

void appendSdoLines(std::string& out, std::int32_t fc, const std::uint8_t* d) {
  const bool client = fc == kFcSdoClient;
  const int cmd = d[0];
  const int cs = cmd & 0xE0;
  appendSpecifier(out, client, cmd);
  const int index = d[1] + 256 * d[2];
  const bool hasIndex =
      client ? (cs == kCsInitiateDownload || cs == kCsInitiateUpload || cs == kCsAbort)
             : (cs == kCsInitiateUpload || cs == kCsUploadSegment || cs == kCsAbort);
  if (hasIndex)
    appendf(out, "     OD-index=%x OD-subindex=%x ", index, d[3]);
  const bool initiate = client ? cs == kCsInitiateDownload : cs == kCsInitiateUpload;
  if (initiate) {
    appendInitiateData(out, client, index, d);
  } else if (cs == kCsSegment) {
    const int n = 7 - ((cmd >> 1) & 7);
    appendf(out, "    #databytes %d: ", n);
    appendBytes(out, d, 1, n);
  }
  out += "\n";
  if (cs == kCsAbort) {
    appendf(out, "    ###err: class=%x, code=%x, add=%x\n", d[7], d[6], d[4] + 256 * d[5]);
  }
}

}  // namespace

const char* cobName(std::int32_t functionCode, std::int32_t node, std::uint8_t data0) {
  for (int i = 0; cobNameTable[i] != nullptr; ++i) {
    if (cobNameTable[i]->cobBase != functionCode)
      continue;
    if ((functionCode == kFcSync && node == 0) || (functionCode == kFcNodeguard && data0 == 0)) {
      return cobNameTable[i + 1]->name;
    }
    return cobNameTable[i]->name;
  }
  return "????";
}

std::string formatTimeStamp(const FILETIME& timestamp) {
  const SYSTEMTIME t = localTime(timestamp);
  std::string out = " at ";
  for (int part : {int{t.wHour}, int{t.wMinute}, int{t.wSecond}}) {
    if (part < 10)
      out += "0";
    appendf(out, "%d:", part);
  }
  if (t.wMilliseconds < 100)
    out += "0";
  if (t.wMilliseconds < 10)
    out += "0";
  appendf(out, "%d\n", t.wMilliseconds);
  return out;
}

std::string formatMessage(const ReceivedMessage& message, std::int32_t number) {
  const std::int32_t fc = message.cobID & 0x780;
  const std::int32_t node = message.cobID & 0x7F;
  std::string out;
  out.reserve(256);
  appendf(out,
          message.rtr ? "=> Recvd msg# %d: RTR COB=%s (%3x), NodeID=%d, "
                      : "=> Recvd msg# %d: COB=%s (%3x), NodeID=%d, ",
          number, cobName(fc, node, message.data[0]), static_cast<unsigned>(fc), node);
  out += formatTimeStamp(message.timestamp);
  appendf(out, "   DLC=%d", message.len);
  if (message.len > 0) {
    out += ", data(hex): ";
    appendBytes(out, message.data, 0, bytesHeld(message) - 1);
  }
  out += "\n";
  if (!message.rtr && (fc == kFcSdoClient || fc == kFcSdoServer)) {
    appendSdoLines(out, fc, message.data);
  }
  out += "\n";
  return out;
}

std::string formatLogLine(const ReceivedMessage& message) {
  const SYSTEMTIME t = localTime(message.timestamp);
  std::string out;
  appendf(out, "%d:%d:%d.%d %d.%d.%d %x %x %x", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
          t.wDay, t.wMonth, t.wYear, static_cast<unsigned>(message.cobID),
          static_cast<unsigned>(message.cobID & 0x7F), message.len);
  for (int i = 0; i < bytesHeld(message); ++i)
    appendf(out, " %x", message.data[i]);
  out += "\n";
  return out;
}

void printMessage(const ReceivedMessage& message) {
  const std::string text = formatMessage(message, rxCount.load());
  std::fwrite(text.data(), 1, text.size(), stdout);
}

bool logMessageIfLogging(const ReceivedMessage& message) {
  std::lock_guard<std::mutex> lock(logLock);
  if (!loggingOn || logFile == nullptr)
    return false;
  const std::string line = formatLogLine(message);
  std::fwrite(line.data(), 1, line.size(), logFile);
  return true;
}

void logMessage(const ReceivedMessage& message) {
  logMessageIfLogging(message);
}

void printTimeStamp(const FILETIME& timestamp) {
  const std::string text = formatTimeStamp(timestamp);
  std::fwrite(text.data(), 1, text.size(), stdout);
}
