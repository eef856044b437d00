// Reading the two strings that open a CANlib bus: the channel number from
// the bus name and the bit rate with its timing values from the parameter
// string. Pure text functions, so tests can feed them tables.
#pragma once

#include <optional>

// Bit timing for canSetBusParams: bit rate as a predefined constant (-1..-7)
// or in bit/s, then tseg1, tseg2, sjw, noSamp and syncmode.
struct KvBusParams {
  long bitrate = 0;
  int tseg1 = 0;
  int tseg2 = 0;
  int sjw = 0;
  int noSamp = 0;
  int syncmode = 0;
};

// The channel number after the first ':' of `name_bus`, read as by "%d"
// (leading white space, optional sign, digits; the rest ignored). Empty when
// there is no ':' or the text after it does not begin with a number.
std::optional<int> kvChannelFromBusName(const char* name_bus);

// Up to six numbers as by "%d %d %d %d %d %d". One number that is a standard
// rate gives its constant, one other number the rate in bit/s; no number
// gives -4 (125 kbit/s); two or more give the first number untranslated with
// the timing values (missing ones 0).
KvBusParams kvParseBusParameters(const char* parameters);

// The predefined constant for a rate in bit/s, or 0 when it has none.
long kvBitrateConstant(long bitrate_bps);
