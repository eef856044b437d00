/*
 * Turns a bus name into a CANlib channel number and a parameter string into bit timing, using the
 * shared decimal reader; the functions only read text and open nothing.
 */
#include "can_server/canlib/kv_bus_params.h"

#include "can_server/core/bus_text.h"

std::optional<int> kvChannelFromBusName(const char* name_bus) {
  const char* p = textAfterColon(name_bus);
  int channel = 0;
  if (p == nullptr || !readDecimal(p, &channel))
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
  // Numbers that are not read stay 0, so "500000 4" gives tseg1 4 and leaves tseg2, sjw, noSamp
  // and syncmode at 0.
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
  // With no number at all, as for an empty string, the bit rate falls back to -4, the constant of
  // 125000.
  if (count == 0) {
    params.bitrate = -4;
  } else if (count == 1) {
    // A lone 500000 becomes -2; a lone 83333 has no constant and is kept as 83333 bit/s.
    long constant = kvBitrateConstant(values[0]);
    params.bitrate = constant != 0 ? constant : values[0];
  } else {
    // Once timing values follow, the first number is passed on untranslated, so 500000 stays
    // 500000.
    params.bitrate = values[0];
  }
  return params;
}
