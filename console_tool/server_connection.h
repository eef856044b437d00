// The console tool's link to its CAN server: bringing up COM and the one
// server object with the sink advised (openServer), opening the bus
// (initialiseBus), the single send path (sendFrame) and letting the server
// go (closeServer). All of them run on the console thread.
#pragma once

#include <cstdint>
#include <string>

// Creates the server that the bus name's ProgID (the text before its first
// ':') names and advises the sink. Every failure prints its message and ends
// the process with exit status -1. The name holds 1 to 127 characters and a
// ':' (the caller has checked). The first success also arranges that a
// server still held is released at process exit.
void openServer(const std::string& name);

// Opens the bus; returns the createBUS result, 0 = open.
int initialiseBus(const std::string& name, const std::string& parameters);

// Clears the sink pointer and releases the server (closing its buses and
// stopping its receive threads before it returns). Nothing when none is held.
void closeServer();

// Sends one frame with identifier (nodePart | functionCode), cut to 16 bits,
// on busName; echoes it first while showOutgoing is on. A send that the
// server does not accept writes "###ncWrite: %x" to the log while logging.
void sendFrame(unsigned nodePart, unsigned functionCode, int remote, int length,
               const std::uint8_t* data);
