// Helpers shared by the console tool's unit tests: a time stamp from a UTC
// calendar time, and a fake server that records what the tool sends.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "can_server/interface/can_server.h"

inline FILETIME fileTimeUtc(int year, int month, int day, int hour, int minute, int second,
                            int millisecond) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  const std::uint64_t unix_seconds = static_cast<std::uint64_t>(timegm(&t));
  // 100 ns intervals from 1601-01-01 to 1970-01-01.
  const std::uint64_t ticks =
      unix_seconds * 10000000ull + 116444736000000000ull + millisecond * 10000ull;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

struct SentFrame {
  std::string bus;
  int id;
  bool remote;
  std::vector<std::uint8_t> data;
  bool operator==(const SentFrame&) const = default;
};

// Records sends and answers them with `result`; createBUS answers
// `createResult`. Not reference counted beyond a count for the tests.
class FakeServer final : public ICANserver {
 public:
  virtual ~FakeServer() = default;
  STDMETHOD(QueryInterface)(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  STDMETHOD(createBUS)(const char* name_bus, const char* parameters) override {
    created.push_back(std::string(name_bus) + "|" + parameters);
    return createResult;
  }
  STDMETHOD(sendMessage)
  (const char* name_bus, short cobID, unsigned char len, const unsigned char* message) override {
    sent.push_back({name_bus, static_cast<unsigned short>(cobID), false,
                    std::vector<std::uint8_t>(message, message + len)});
    return result;
  }
  STDMETHOD(sendRemoteRequest)(const char* name_bus, short cobID) override {
    sent.push_back({name_bus, static_cast<unsigned short>(cobID), true, {}});
    return result;
  }
  STDMETHOD(getErrorMessage)(LONG error, VARIANT* message) override {
    VariantInit(message);
    message->vt = VT_BSTR;
    message->bstrVal = withoutText ? nullptr : SysAllocString(u"text of the status");
    lastError = error;
    return S_OK;
  }

  ULONG refs = 1;
  HRESULT result = S_OK;
  HRESULT createResult = S_OK;
  bool withoutText = false;
  LONG lastError = 0;
  std::vector<std::string> created;
  std::vector<SentFrame> sent;
};
