// The raw line of a frame ("CAN Layer 2") and the status lines of a port.
#include "gui_tool/port/can_port.h"
#include "gui_tool/port/line_text.h"

namespace {

constexpr std::size_t kRawLineSize = 200;
constexpr std::size_t kStatusLineSize = 1024;

}  // namespace

void CCanPort::displayMessage(const CCanMessage* msg, LineKind kind) {
  IPortView* view = m_view;
  if (view == nullptr || msg == nullptr)
    return;
  char time[kTimePrefixSize];
  formatTimePrefix(*msg, m_showDate, time);
  // "%s %s %s" of time, header "%03x %x %x" and the bytes "%02x" apart by
  // blanks, built without printf: this runs for every frame.
  char line[kRawLineSize];
  LineBuilder raw(line, sizeof line);
  raw.addText(time);
  raw.addChar(' ');
  raw.addHex(msg->m_cobID, 3);
  raw.addChar(' ');
  raw.addHex(msg->m_rtr, 1);
  raw.addChar(' ');
  raw.addHex(msg->m_len, 1);
  raw.addChar(' ');
  const int count = msg->m_len < 8 ? msg->m_len : 8;
  if (count > 0) {
    raw.addHex(msg->m_data[0], 2);
    raw.addSpacedHex(msg->m_data + 1, count - 1);
  }
  view->appendLine(line, kind);
}

void CCanPort::displayStatus(const char* text, const FILETIME* ts, bool isError) {
  IPortView* view = m_view;
  if (view == nullptr)
    return;
  char prefix[kTimePrefixSize + 1] = "";
  if (ts != nullptr) {
    char time[kTimePrefixSize];
    formatTimePrefix(*ts, m_showDate, time);
    formatCut(prefix, sizeof prefix, "%s ", time);
  }
  char line[kStatusLineSize];
  formatCut(line, sizeof line, isError ? "%s*ERROR*: %s" : "%s %s", prefix,
            text != nullptr ? text : "");
  view->appendLine(line, LINE_STATUS);
}
