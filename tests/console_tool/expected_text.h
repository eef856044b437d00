// Screens of the console tool that both the unit and the end-to-end tests
// expect word for word.
#pragma once

namespace kestrune_text {

// The banner and the menu, up to the status line.
inline constexpr char kMenu[] =
    "\n===> Kestrune (v2.5) <===\n"
    "\n"
    "===> MENU <===\n"
    "--------------\n"
    "(type 'q<ret>' to abort input)\n"
    "D (toggle 'show-outgoing-messages')\n"
    "l (save data to a log file)\n"
    "S (Stop saving data to the log file)\n"
    "i (initialize the PC CAN-controller)\n"
    "m (show this menu)\n"
    "M (set 'MultiSend' for subsequent messages)\n"
    "N (change node number used in subsequent messages)\n"
    "l (set log file and start logging data)\n"
    "S (stop logging date)\n"
    "q (quit this application)\n"
    "R (set CAN-bus bitrate)\n"
    "s (scan network for connected nodes)\n"
    "\n"
    "0 (NMT...)\n1 (SYNC)\n2 (SDOclient...)\n3 (NODEGUARD)\n4 (Various OD items...)\n"
    "5 (PDO1-Tx)\n6 (PDO2-Tx)\n7 (PDO3-Tx)\n8 (PDO4-Tx)\n9 (PDO1-Rx...)\na (PDO2-Rx...)\n"
    "b (PDO3-Rx...)\nc (PDO4-Rx...)\n"
    "\n";

// Service 2 selected for node 16, up to its prompt.
inline constexpr char kSdoOptionsNode16[] =
    "==> Selected Service: SDOclient (0x600), NodeID=16 (0x10)\n"
    "Options:\n"
    "  0 (read : SDO Upload Request)\n"
    "  1 (read : SDO Upload Segment)\n"
    "  2 (write: SDO Expedited Download 1 byte)\n"
    "  3 (write: SDO Expedited Download 2 bytes)\n"
    "  4 (write: SDO Expedited Download 4 bytes)\n"
    "  5 (write: SDO Initiate Download segmented+counter)\n"
    "  6 (write: SDO Download Segment 1 byte)\n"
    "  7 (write: SDO Download Segment 2 bytes)\n"
    "  8 (write: SDO Download Segment 4 bytes)\n"
    "Select (0..8): ";

}  // namespace kestrune_text
