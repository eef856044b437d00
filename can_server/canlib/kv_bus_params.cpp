#include "can_server/canlib/kv_bus_params.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace {

// One "%d" conversion at *text: skips white space, reads an optional sign and
// the digits. Values beyond int saturate instead of wrapping. Returns false
// (text unchanged) when no digit follows.
bool readDecimal(const char*& text, int* value) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p)))
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-')
    negative = (*p++ == '-');
  if (!std::isdigit(static_cast<unsigned char>(*p)))
    return false;
  long long magnitude = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    if (magnitude <= static_cast<long long>(INT_MAX) + 1)
      magnitude = magnitude * 10 + (*p - '0');
    ++p;
  }
  long long signed_value = negative ? -magnitude : magnitude;
  if (signed_value > INT_MAX)
    signed_value = INT_MAX;
  if (signed_value < INT_MIN)
    signed_value = INT_MIN;
  *value = static_cast<int>(signed_value);
  text = p;
  return true;
}

}  // namespace

std::optional<int> kvChannelFromBusName(const char* name_bus) {
  const char* colon = std::strchr(name_bus, ':');
  if (colon == nullptr)
    return std::nullopt;
  const char* p = colon + 1;
  int channel = 0;
  if (!readDecimal(p, &channel))
    return std::nullopt;
  return channel;
}

long kvBitrateConstant(long bitrate_bps) {
  // The library's predefined rates; 62000 (not 62500) is its -6.
  switch (bitrate_bps) {
    case 1000000:
      return -1;
    case 500000:
      return -2;
    case 250000:
      return -3;
    case 125000:
      return -4;
    case 100000:
      return -5;
    case 62000:
      return -6;
    case 50000:
      return -7;
    default:
      return 0;
  }
}

KvBusParams kvParseBusParameters(const char* parameters) {
  int values[6] = {0, 0, 0, 0, 0, 0};
  int count = 0;
  const char* p = parameters;
  // The blanks between the conversions of the format match any white space,
  // which readDecimal skips anyway.
  while (count < 6 && readDecimal(p, &values[count]))
    ++count;

  KvBusParams params;
  params.tseg1 = values[1];
  params.tseg2 = values[2];
  params.sjw = values[3];
  params.noSamp = values[4];
  params.syncmode = values[5];
  if (count == 0) {
    params.bitrate = -4;
  } else if (count == 1) {
    long constant = kvBitrateConstant(values[0]);
    params.bitrate = constant != 0 ? constant : values[0];
  } else {
    params.bitrate = values[0];
  }
  return params;
}
