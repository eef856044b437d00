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
  char header[32];
  formatCut(header, sizeof header, "%03x %x %x", msg->m_cobID, msg->m_rtr, msg->m_len);
  char data[32];
  LineBuilder bytes(data, sizeof data);
  const int count = msg->m_len < 8 ? msg->m_len : 8;
  for (int i = 0; i < count; ++i)
    bytes.add(i + 1 < count ? "%02x " : "%02x", msg->m_data[i]);
  char line[kRawLineSize];
  formatCut(line, sizeof line, "%s %s %s", time, header, data);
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
