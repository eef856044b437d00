#include "console_tool/can_call_back.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console_tool/console_output.h"
#include "console_tool/console_state.h"
#include "console_tool/frame_decoder.h"
#include "console_tool/received_message.h"

namespace {

// The status text as the ANSI code page has it; empty if it has no string.
std::string narrow(const VARIANT& text) {
  if (text.vt != VT_BSTR || text.bstrVal == nullptr)
    return {};
  const int chars = static_cast<int>(SysStringLen(text.bstrVal));
  if (chars == 0)
    return {};
  const int bytes =
      WideCharToMultiByte(CP_ACP, 0, text.bstrVal, chars, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0)
    return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.bstrVal, chars, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace

STDMETHODIMP CCanCallBack::FireOnChange(const char* name_bus, short cobID, int flag,
                                        unsigned char len, const unsigned char* msg,
                                        const _FILETIME* timestamp) {
  ReceivedMessage record{};
  if (timestamp != nullptr)
    record.timestamp = *timestamp;
  record.cobID = cobID;
  record.rtr = static_cast<std::uint8_t>(flag & 1);
  record.len = len;
  if (msg != nullptr)
    std::memcpy(record.data, msg, sizeof record.data);
  // Counted before it is shown: the number shown is the frame's count since
  // the last initialisation, as the status line gives it.
  rxCount.fetch_add(1);
  if (!logMessageIfLogging(record))
    printMessage(record);
  return S_OK;
}

STDMETHODIMP CCanCallBack::FireOnState(const char* name_bus, int flag, const _FILETIME*) {
  flushConsoleOutput();  // after the frames that came before
  if (flag != 0) {
    std::printf("Hard Error on the bus - %s\n", name_bus);
  } else {
    std::printf("%sThe bus is OK; \n", name_bus);
  }
  std::fflush(stdout);
  return S_OK;
}

STDMETHODIMP CCanCallBack::FireOnError(const char* name_bus, LONG error, const _FILETIME*) {
  VARIANT message;
  VariantInit(&message);
  if (server != nullptr)
    server->getErrorMessage(error, &message);
  std::string text = narrow(message);
  if (message.vt != VT_BSTR || message.bstrVal == nullptr)
    text = "(no error text)";
  flushConsoleOutput();  // after the frames that came before
  std::printf("%s %d %s\n", name_bus, static_cast<int>(error), text.c_str());
  std::fflush(stdout);
  VariantClear(&message);
  return S_OK;
}
