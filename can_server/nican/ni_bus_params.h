// Reading the two strings that open an NI-CAN bus: the network-interface
// object name from the bus name and the baud rate and read-queue length from
// the parameter string. Pure text functions, so tests can feed them tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct NiBusParams {
  std::uint32_t baudRate_bps = 125000;  // to the interface unchanged
  std::uint32_t readQueueLength = 140;  // frames the interface queues for reading
};

// The whole text after the first ':' of `name_bus`, unchanged (for example
// "can0"); empty when the name has no ':'.
std::optional<std::string> niObjectNameFromBusName(const char* name_bus);

// Up to two numbers as by "%d %d": the baud rate, then the read-queue length.
// A number that is missing or unreadable keeps its default; a number that is
// read is passed on as the 32-bit value the conversion gave.
NiBusParams niParseBusParameters(const char* parameters);
