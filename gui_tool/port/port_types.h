// The small value types of the GUI tool's port layer: interface types,
// results of opening a server, kinds of lines, display formats and NMT
// commands, with the time-out of every SDO request.
#pragma once

enum InterfaceType : int {
  CANLIB_SERVER = 0,  // "KVCANserver+", card "Pimbry+"
  NICAN_SERVER = 1,   // "NICANserver+", card "NICAN+"
  NO_INTERFACE = 2,
};

// Result of CCanPort::openServer; CCanPort::openResultText gives its text.
enum OpenResult : int {
  OPEN_SUCCESS = 0,
  OPEN_ALREADY_OPEN = 1,
  OPEN_NO_INTERFACE = 2,
  OPEN_COM_FAILED = 3,
  OPEN_PROGID_NOT_FOUND = 4,
  OPEN_CREATE_FAILED = 5,
  OPEN_ADVISE_FAILED = 6,
};

// The kind of every line a port hands to its view; the view filters by it.
enum LineKind : int {
  LINE_RECEIVED = 0,  // a received frame
  LINE_SENT = 1,      // a frame the port sent, accepted by the server or not
  LINE_STATUS = 2,    // bus status and errors, send failures, bus initialisation
};

// How frames are shown; sorted by name the three stand in value order.
enum DisplayFormat : int {
  DISPLAY_CAN_LAYER2 = 0,  // "CAN Layer 2"
  DISPLAY_CANOPEN = 1,     // "CANopen"
  DISPLAY_DAXO = 2,        // "DAXO"
};

// Argument of CCanopenPort::sendNmt.
enum NmtCommand : int {
  NMT_START = 0,                // CiA 301 command specifier 0x01
  NMT_STOP = 1,                 // 0x02
  NMT_RESET_NODE = 2,           // 0x81
  NMT_PRE_OPERATIONAL = 3,      // 0x80
  NMT_RESET_COMMUNICATION = 4,  // 0x82
};

// How long an SDO request waits for its reply.
constexpr unsigned REPLY_TIMEOUT_MS = 2500;
