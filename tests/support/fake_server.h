// A CAN server that records what a client sends and answers with results a
// test sets: for the console tool's and the GUI tool's tests of their own
// side of the interface. The test owns it; Release only counts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "can_server/interface/can_server.h"
#include "platform/com/unknown_impl.h"

namespace velnor_test {

struct SentFrame {
  std::string bus;
  int id;
  bool remote;
  std::vector<std::uint8_t> data;
  bool operator==(const SentFrame&) const = default;
};

class FakeServer final : public velnor::com::UnknownImpl<ICANserver, IID_ICANserver,
                                                         velnor::com::Lifetime::kOwnedByCreator> {
 public:
  FakeServer() : UnknownImpl(1) {}

  STDMETHOD_(ULONG, Release)() override {
    const ULONG left = UnknownImpl::Release();
    if (onRelease)
      onRelease(left);
    return left;
  }
  STDMETHOD(createBUS)(const char* name_bus, const char* parameters) override {
    created.push_back(std::string(name_bus) + "|" + parameters);
    return createResult;
  }
  STDMETHOD(sendMessage)
  (const char* name_bus, short cobID, unsigned char len, const unsigned char* message) override {
    return recordSend({name_bus, static_cast<unsigned short>(cobID), false,
                       std::vector<std::uint8_t>(message, message + len)});
  }
  STDMETHOD(sendRemoteRequest)(const char* name_bus, short cobID) override {
    return recordSend({name_bus, static_cast<unsigned short>(cobID), true, {}});
  }
  // A BSTR of errorText; a null BSTR when withoutText; no value at all
  // (VT_EMPTY) when errorText is null.
  STDMETHOD(getErrorMessage)(LONG error, VARIANT* message) override {
    VariantInit(message);
    lastError = error;
    if (withoutText) {
      message->vt = VT_BSTR;
      message->bstrVal = nullptr;
    } else if (errorText != nullptr) {
      message->vt = VT_BSTR;
      message->bstrVal = SysAllocString(errorText);
    }
    return S_OK;
  }

  HRESULT result = S_OK;        // of each send
  HRESULT createResult = S_OK;  // of createBUS
  const OLECHAR* errorText = u"text of the status";
  bool withoutText = false;
  LONG lastError = 0;
  // Runs inside each send (to deliver a reply at once, or raise an event).
  std::function<void(const SentFrame&)> onSend;
  // Runs after each Release with the references left.
  std::function<void(ULONG left)> onRelease;
  std::vector<std::string> created;
  std::vector<SentFrame> sent;

 private:
  HRESULT recordSend(SentFrame frame) {
    sent.push_back(std::move(frame));
    if (onSend)
      onSend(sent.back());
    return result;
  }
};

}  // namespace velnor_test
