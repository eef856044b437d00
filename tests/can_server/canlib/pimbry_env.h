// Test support for Pimbry: a private bus prefix and registry file for this
// process, registration of the built library, creation of server objects by
// ProgID, and peers on the virtual bus.
#pragma once

#include "can_server/interface/can_server.h"
#include "platform/atl/atl_ptr.h"
#include "platform/vcan/vcan.h"

#include <memory>
#include <string>

namespace pimbry_test {

// Path of the built libpimbry.so.
const char* libraryPath();
// The library as this process loaded it (dlopen), registered once.
void* libraryHandle();
// A symbol of the library (DllCanUnloadNow, ...).
void* librarySymbol(const char* name);

// Joins the multithreaded apartment on this thread (once) and registers the
// library. Call first in every test.
void setUpProcess();

// A new server object created by the ProgID "KVCANserver+"; null on failure.
CComPtr<ICANserver> createServer();
// Advises `sink` on the server's connection point; returns the cookie (0 on failure).
DWORD advise(ICANserver* server, IUnknown* sink, HRESULT* result = nullptr);
HRESULT unadvise(ICANserver* server, DWORD cookie);

std::string busName(int channel);

// A plain participant of bus `number`, on the bus; removes the bus segment
// at process exit.
std::unique_ptr<vcan::Port> attachPeer(int number, std::shared_ptr<vcan::Bus>* bus = nullptr);
// The slot of the server's canlib participant on `bus`, or -1.
int serverSlot(vcan::Bus& bus);
// Writes until some participant acknowledges (the server may be off the bus
// for a moment while it recovers). False after a few seconds without.
bool writeAcknowledged(vcan::Port& port, const vcan::Frame& frame);

// Reads a frame the server wrote, waiting up to a second.
bool readFrame(vcan::Port& port, vcan::Frame* frame);

}  // namespace pimbry_test
