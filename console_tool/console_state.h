// The console tool's process-wide state, shared by the catalogue, the
// decoder, the server connection and the front end. Plain globals; the two
// that the server's receive thread touches are guarded as noted.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "console_tool/service_catalogue.h"
#include "platform/win32/thread_safety.h"

struct ICANserver;
class CCanCallBack;

// Bus name passed as name_bus in every server call; set once at start.
extern std::string busName;
// The createBUS parameter string.
extern std::string busParameters;
// The one server object, held from openServer until closeServer. Written
// only on the console thread; the sink reads it (getErrorMessage) while the
// server that it names is alive.
extern ICANserver* server;
// The tool's sink; a plain pointer, the server's connection point holds it.
extern CCanCallBack* sink;
// Console thread only.
extern std::uint8_t nodeId;
extern int multiSend;
extern bool showOutgoing;

// Guards logFile and loggingOn. Held by every writer of a log line and by the
// commands that open and close the log; never held across a server call.
extern velnor::Mutex logLock;
extern bool loggingOn VELNOR_GUARDED_BY(logLock);
extern FILE* logFile VELNOR_GUARDED_BY(logLock);

// Received frames since the last bus initialisation: advanced by the sink on
// the receive thread, reset by 'i' on the console thread.
extern std::atomic<std::int32_t> rxCount;

// The service set that the menu lists and the service keys index.
extern const ServiceSet* currentServiceSet;
