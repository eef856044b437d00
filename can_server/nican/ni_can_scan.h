// CCanScan: one NI-CAN network-interface object behind a bus of Ostrel. The
// frame (fields, start, destruction, status rule) is the shared
// CCanScanFrame; this file supplies the NI-CAN back-end that the frame calls.
#pragma once

#include "can_server/core/can_scan_frame.h"
#include "platform/nican/nican.h"

struct CNICanBackend;
using CCanScan = CCanScanFrame<CNICanBackend>;

struct CNICanBackend {
  using Handle = NCTYPE_OBJH;  // 0 is no object

  static constexpr std::uint32_t kWaitMs = 1000;  // every wait for state
  static constexpr DWORD kPendingPollMs = 100;    // pause between reads of the pending count
  // Pauses of the pending-count poll before the write goes ahead anyway:
  // together as long as one wait for write success.
  static constexpr int kPendingPollLimit = 10;
  // A wait of the receive thread that fails sooner than this is followed by
  // a pause that makes up the difference, so a wait that fails at once is
  // retried ten times a second, not in a busy loop.
  static constexpr DWORD kFailedWaitPaceMs = 100;
  static constexpr bool kRemoteResultCounts = false;  // sendRemoteRequest: S_OK if the bus exists

  // Object name after the ':', baud rate and read-queue length from the
  // parameter string ("%d %d", defaults 125000 and 140), configure, open.
  static bool openChannel(CCanScan& channel, const char* name_bus, const char* parameters,
                          Handle* handle);
  // The receive loop, in a single-threaded apartment of its own: state
  // changes, frames with their own time stamps, read failures with recovery.
  static DWORD scanThread(CCanScan& channel);
  // Data frames of at most 8 bytes, each after waitWriteComplete; stops at
  // the first failed frame. Returns reportError of the last status.
  static bool writeMessage(CCanScan& channel, short cobID, unsigned char len,
                           const unsigned char* data);
  static bool writeRemoteRequest(CCanScan& channel, short cobID);
  // Before every frame written, on the client's thread: waits up to kWaitMs
  // for write success; an error state, a failed wait or pending transmits
  // end in a reset and start of the interface. The frame follows in every case.
  static void waitWriteComplete(Handle handle);
  static void closeChannel(Handle handle);
  static void errorText(LONG status, ErrorTextBuffer& buffer);
  static HRESULT startLibrary() { return S_OK; }  // NI-CAN needs no start-up
};
