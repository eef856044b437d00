// The request builder: turns a catalogue service, one of its options and the
// typed parameter values into one CAN frame (with the NMT, SYNC and SDO
// rules), and the node-scan step. Both interactive operations run on the
// console thread.
#pragma once

#include <cstdint>
#include <optional>

#include "console_tool/service_catalogue.h"

// A frame as sendFrame takes it.
struct RequestFrame {
  unsigned nodePart;
  unsigned functionCode;
  int remote;
  int length;
  std::uint8_t data[8];
};

// The toggle bit (0 or 10h) that the next SDO download segment carries.
extern std::uint8_t sdoToggle;
// The node that the next scan step addresses, 0 to 127.
extern std::uint8_t scanNodeId;

// Builds the frame of `option` of `service` for node `node` from one typed
// value per parameter. Nothing (and `toggle` untouched) when a value lies
// outside its parameter's range or the frame would exceed 8 bytes;
// otherwise `toggle` changes as the SDO rules say.
std::optional<RequestFrame> buildRequest(const Service& service, const ServiceOption& option,
                                         const std::uint64_t* values, std::uint8_t node,
                                         std::uint8_t& toggle);

// What executeService did: the frame went to sendFrame, or the input was
// invalid and nothing was sent (the caller says so).
enum class ServiceOutcome { Sent, InvalidInput };

// Prompts for the option and the parameters of service `index` of `set`,
// builds the frame and hands it to sendFrame multiSend times.
ServiceOutcome executeService(std::uint8_t node, int index, const ServiceSet& set);

// Sends the SDO read of 1000h sub 0 to scanNodeId and advances it. 1 = the
// scan goes on, 0 = node 127 was addressed and the scan is over.
int scanNextNode();
