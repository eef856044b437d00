#include "console_tool/server_connection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "can_server/interface/can_server.h"
#include "console_tool/can_call_back.h"
#include "console_tool/console_output.h"
#include "console_tool/console_state.h"
#include "console_tool/log_output.h"
#include "platform/atl/atl_connpt.h"
#include "platform/com/com_ptr.h"

namespace {

// Runs first among the exit handlers that matter: registered after the
// server library was loaded, so the library's own clean-up comes later.
void releaseServerAtExit() {
  closeServer();
}

[[noreturn]] void failStart() {
  std::fflush(stdout);
  std::exit(-1);
}

}  // namespace

void openServer(const std::string& name) {
  std::printf("Initializing COM\n");
  std::fflush(stdout);
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    std::printf("Unable to initialize COM\n");
    failStart();
  }

  char progId[128] = {};
  std::strncpy(progId, name.c_str(), sizeof progId - 1);
  if (char* colon = std::strchr(progId, ':'))
    *colon = '\0';
  OLECHAR wideProgId[128] = {};
  MultiByteToWideChar(CP_ACP, 0, progId, -1, wideProgId, 128);

  CLSID clsid{};
  const HRESULT found = CLSIDFromProgID(wideProgId, &clsid);
  if (found != S_OK) {
    std::printf("unable to find Program ID -- error = %x\n", static_cast<unsigned>(found));
    const std::string why = velnor::registry::lastReadError();
    if (!why.empty())
      std::printf("cannot read the registry %s\n", why.c_str());
    failStart();
  }

  ICANserver* created = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_ICANserver,
                                reinterpret_cast<void**>(&created));
  if (FAILED(hr) || created == nullptr) {
    std::printf("Failed to create server instance %d", static_cast<int>(FAILED(hr) ? hr : E_FAIL));
    failStart();
  }
  server = created;
  static std::once_flag exitHandler;
  std::call_once(exitHandler, [] { std::atexit(releaseServerAtExit); });

  // The cookie is not kept: the sink stays advised until the server goes.
  CComPtr<CCanCallBack> newSink(new CCanCallBack);
  sink = newSink;
  DWORD cookie = 0;
  hr = AtlAdvise(server, newSink, IID_ICanCallBack, &cookie);
  // From here on the connection point holds the sink's only reference.
  newSink.Release();
  if (FAILED(hr)) {
    sink = nullptr;
    closeServer();
    std::printf("Unable to setup conection for ICanCallBack %d", static_cast<int>(hr));
    failStart();
  }
}

int initialiseBus(const std::string& name, const std::string& parameters) {
  std::printf("Initializing CAN-interface %s...\n", name.c_str());
  std::printf("Bitrate = %s Bit/s\n", parameters.c_str());
  std::fflush(stdout);
  const HRESULT r =
      server != nullptr ? server->createBUS(name.c_str(), parameters.c_str()) : S_FALSE;
  if (r == S_OK) {
    std::printf("...done\n");
  } else {
    std::printf("Cannot open the bus %s", name.c_str());
  }
  std::fflush(stdout);
  return static_cast<int>(r);
}

void closeServer() {
  sink = nullptr;
  // Cleared only after the last release has returned: it stops the receive
  // threads, whose FireOnError still reads the pointer until then.
  if (server != nullptr) {
    server->Release();
    server = nullptr;
  }
}

void sendFrame(unsigned nodePart, unsigned functionCode, int remote, int length,
               const std::uint8_t* data) {
  const unsigned id = (nodePart | functionCode) & 0xFFFFu;
  if (showOutgoing) {
    std::printf("=> Send: COB=%x, dlc=%d, remote=%d\n", id, length, remote);
    if (length > 0) {
      std::printf("   data (hex): ");
      for (int i = 0; i < length; ++i)
        std::printf("%02x ", data[i]);
      std::printf("\n");
    }
    std::printf("\n");
  }
  HRESULT r = S_FALSE;
  if (server != nullptr) {
    // The reply to this frame is what a person waits for: it skips the
    // flood pacing of the writers.
    expectConsoleAnswer();
    if (logOutputStarted())
      expectLogAnswer();
    const short cobID = static_cast<short>(id);
    r = remote
            ? server->sendRemoteRequest(busName.c_str(), cobID)
            : server->sendMessage(busName.c_str(), cobID, static_cast<unsigned char>(length), data);
  }
  if (r != S_OK) {
    velnor::MutexLock lock(logLock);
    if (loggingOn && logFile != nullptr) {
      char line[32];
      const int n = std::snprintf(line, sizeof line, "###ncWrite: %x\n", static_cast<unsigned>(r));
      logOutput(line, static_cast<std::size_t>(n));
      flushLogOutput();  // in the file at once, with the lines before it
    }
  }
}
