// The channel frame shared by both servers: one open bus with its receive
// thread. The back-end (CANlib or NI-CAN) is a policy class of static
// functions that the frame calls; see CCanScanFrame's requirements below.
#pragma once

#include "can_server/core/can_event_source.h"
#include "can_server/core/error_message.h"
#include "platform/win32/win32.h"

#include <atomic>
#include <string>

// Backend must provide:
//   using Handle = <32-bit handle type>;
//   static bool openChannel(CCanScanFrame& ch, const char* name_bus,
//                           const char* parameters, Handle* handle);
//       opens the interface; false on failure with nothing left open.
//   static DWORD scanThread(CCanScanFrame& ch);   receive loop; returns 0
//       once it sees ch.m_running cleared at the end of a round.
//   static bool writeMessage(CCanScanFrame& ch, short cobID, unsigned char len,
//                            const unsigned char* data);   true: last status 0
//   static bool writeRemoteRequest(CCanScanFrame& ch, short cobID);
//   static void closeChannel(Handle handle);
//   static void errorText(LONG status, ErrorTextBuffer& buffer);
//   static HRESULT startLibrary();                once per server object
//   static constexpr bool kRemoteResultCounts;    sendRemoteRequest's result
//       follows the write status (true) or is S_OK whenever the bus exists.
template <class TBackend>
class CCanScanFrame {
 public:
  using Backend = TBackend;
  using Handle = typename Backend::Handle;

  CCanScanFrame() = default;
  CCanScanFrame(const CCanScanFrame&) = delete;
  CCanScanFrame& operator=(const CCanScanFrame&) = delete;

  // Stops the receive thread, waits for it without time-out, then closes the
  // interface. Called by the server without any lock held.
  ~CCanScanFrame() {
    joinScan();
    if (m_opened)
      Backend::closeChannel(m_handle);
  }

  // Tells the receive thread to stop and waits for it, without time-out (it
  // ends at the end of its current round). No lock may be held by the caller.
  void joinScan() {
    m_running.store(false);
    if (m_thread != nullptr) {
      WaitForSingleObject(m_thread, INFINITE);
      CloseHandle(m_thread);
      m_thread = nullptr;
    }
  }

  // Opens the interface and starts the receive thread. False when either
  // fails (the destructor then closes whatever was opened).
  bool startScan(CCanEventSource* server, const char* name_bus, const char* parameters) {
    m_server = server;
    m_running.store(true);
    m_name = name_bus;
    m_lastError.store(0);
    Handle handle{};
    if (!Backend::openChannel(*this, name_bus, parameters, &handle))
      return false;
    m_handle = handle;
    m_opened = true;
    m_thread = CreateThread(nullptr, 0, &CCanScanFrame::threadEntry, this, 0, &m_threadId);
    return m_thread != nullptr;
  }

  // True when the last status of the write was 0.
  bool writeMessage(short cobID, unsigned char len, const unsigned char* data) {
    return Backend::writeMessage(*this, cobID, len, data);
  }
  bool writeRemoteRequest(short cobID) { return Backend::writeRemoteRequest(*this, cobID); }

  // The status rule: a status that differs from the one last reported for
  // this bus is broadcast as FireOnError. Returns whether status is 0.
  // Runs on client threads (writes) and the receive thread (read failures).
  // The compare, the update and the broadcast form one step under the object
  // lock, so concurrent reporters cannot publish changes out of order; the
  // update comes first, so a write made by a sink from inside this very event
  // compares against the status just reported.
  bool reportError(LONG status) {
    if (status != m_lastError.load()) {
      CCanEventSource::BroadcastLock lock(m_server);
      if (status != m_lastError.load()) {
        m_lastError.store(status);
        _FILETIME now;
        GetSystemTimeAsFileTime(&now);
        m_server->Fire_FireOnError(m_name.c_str(), status, &now);
      }
    }
    return status == 0;
  }

  // The channel record's fields keep their documented order, the same in
  // both servers, so a memory dump or debugger view of either reads alike;
  // new fields go after them (m_opened below is private bookkeeping).
  std::atomic<bool> m_running{false};   // written by the destroying thread, read each round
  LONG m_channel = 0;                   // CANlib channel number (unused by NI-CAN)
  Handle m_handle{};                    // valid while m_opened
  CCanEventSource* m_server = nullptr;  // owner; outlives the channel; not counted
  HANDLE m_thread = nullptr;            // receive thread, once started
  DWORD m_threadId = 0;
  std::string m_name;  // exact bus name, the name_bus of every event; set before the thread starts
  std::atomic<LONG> m_lastError{0};  // last status reported by reportError

 private:
  static DWORD WINAPI threadEntry(LPVOID channel) {
    return Backend::scanThread(*static_cast<CCanScanFrame*>(channel));
  }

  bool m_opened = false;  // the interface is open and must be closed
};
