// libFuzzer target for the two servers' bus-name and parameter-string
// readers. Both read their numbers as "%d" does; each result is checked
// against a reference reading by strtol, clamped to int.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "can_server/canlib/kv_bus_params.h"
#include "can_server/nican/ni_bus_params.h"

namespace {

// One "%d" conversion as the reference: advances `text` and returns true
// when a number was read.
bool referenceRead(const char*& text, int* value) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text)
    return false;
  *value = n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
  text = end;
  return true;
}

void check(bool ok) {
  if (!ok)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The readers take C strings: the text ends at the first NUL.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* s = text.c_str();
  const char* colon = std::strchr(s, ':');

  // Bus names.
  const auto channel = kvChannelFromBusName(s);
  const auto object = niObjectNameFromBusName(s);
  if (colon == nullptr) {
    check(!channel && !object);
  } else {
    check(object && *object == colon + 1);
    const char* p = colon + 1;
    int expected = 0;
    const bool read = referenceRead(p, &expected);
    check(channel.has_value() == read && (!read || *channel == expected));
  }

  // Parameter strings.
  int values[6] = {0, 0, 0, 0, 0, 0};
  int count = 0;
  for (const char* p = s; count < 6 && referenceRead(p, &values[count]);)
    ++count;

  const KvBusParams kv = kvParseBusParameters(s);
  check(kv.tseg1 == values[1] && kv.tseg2 == values[2] && kv.sjw == values[3] &&
        kv.noSamp == values[4] && kv.syncmode == values[5]);
  if (count == 0) {
    check(kv.bitrate == -4);
  } else if (count == 1) {
    const long constant = kvBitrateConstant(values[0]);
    check(kv.bitrate == (constant != 0 ? constant : values[0]));
  } else {
    check(kv.bitrate == values[0]);
  }

  const NiBusParams ni = niParseBusParameters(s);
  check(ni.baudRate_bps == (count >= 1 ? static_cast<std::uint32_t>(values[0]) : 125000u));
  check(ni.readQueueLength == (count >= 2 ? static_cast<std::uint32_t>(values[1]) : 140u));
  return 0;
}
