// CKVCanScan: one CANlib channel behind a bus of Pimbry. The frame (fields,
// start, destruction, status rule) is the shared CCanScanFrame; this file
// supplies the CANlib back-end that the frame calls.
#pragma once

#include "can_server/core/can_scan_frame.h"

struct CKVCanBackend;
using CKVCanScan = CCanScanFrame<CKVCanBackend>;

struct CKVCanBackend {
  using Handle = int;  // a CANlib handle; negative values are error statuses

  static constexpr DWORD kReadWaitMs = 250;    // canReadWait time-out of one round
  static constexpr DWORD kPauseMs = 100;       // error-passive poll and recovery pause
  static constexpr DWORD kWriteSyncMs = 1000;  // wait for a full transmit queue to drain
  static constexpr bool kRemoteResultCounts = true;

  // Channel from the bus name, bit timing from the parameter string, then
  // open (exclusive), clear counters, bus parameters, output control, bus on.
  // A failure after the open closes the handle again.
  static bool openChannel(CKVCanScan& channel, const char* name_bus, const char* parameters,
                          Handle* handle);
  // The receive loop: bus state, recovery, reads and their events.
  static DWORD scanThread(CKVCanScan& channel);
  // Data frames of at most 8 bytes; -13 is answered by canWriteSync and one
  // retry. Returns reportError of the last chunk's status.
  static bool writeMessage(CKVCanScan& channel, short cobID, unsigned char len,
                           const unsigned char* data);
  static bool writeRemoteRequest(CKVCanScan& channel, short cobID);
  static void closeChannel(Handle handle);
  static void errorText(LONG status, ErrorTextBuffer& buffer);
  static HRESULT startLibrary();
};
