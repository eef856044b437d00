// CCanPort, the GUI tool's connection to one CAN bus: one server object of
// its own with its own sink, one bus on it, the send path, the reply slot
// that recognises the one awaited reply, and the raw and status lines.
//
// Threads: the GUI thread opens, initialises and closes; any thread sends
// (the GUI thread, the timed-SYNC thread, dialog workers); the server's
// receive thread delivers frames and status through the sink; a sending
// thread may get a FireOnError from inside its own send.
//
// Locks (none is ever held across a server call, none waits for the GUI):
//  - the sink's lock (CCanCallBack): held by its handlers while they use the
//    port; taken by closeServer to detach the sink.
//  - m_serverLock: guards m_server, m_busName, m_parameters and the count of
//    server calls in flight; held only to copy them. Each call through the
//    server (a send, getErrorMessage) takes its own reference and is counted
//    (ServerCall); closeServer takes the server out, waits until no counted
//    call runs and only then releases it, so a server is never freed under a
//    call, and its bus is closed before a new server opens it again. May be
//    taken under the sink's lock, never the reverse.
//  - m_replyLock: guards m_filterMask, m_filterValue, m_filterCheck, m_reply
//    and the transitions of m_replyEvent; held for a few copies only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <string>

#include "can_server/interface/can_server.h"
#include "gui_tool/port/can_message.h"
#include "gui_tool/port/port_types.h"
#include "gui_tool/port/port_view.h"
#include "platform/base/result.h"
#include "platform/com/com_ptr.h"
#include "platform/win32/thread_safety.h"

class CCanCallBack;

class CCanPort {
 public:
  // Card label to type, exactly; NO_INTERFACE when none matches.
  static InterfaceType interfaceTypeFromLabel(const char* label);
  // False for NO_INTERFACE; else whether the type's ProgID has a class.
  static bool isServerRegistered(InterfaceType type);
  // ProgID, card label: null outside CANLIB_SERVER and NICAN_SERVER.
  static const char* progIdOf(InterfaceType type);
  static const char* interfaceLabelOf(InterfaceType type);
  // Port-name prefix and n ("3", "can3"); null outside the two types. The
  // text lies in one buffer shared by all calls, valid until the next call.
  static const char* portNameOf(InterfaceType type, int n);
  // The fixed text of an OpenResult; null outside 0 to 6.
  static const char* openResultText(int result);

  // With a type other than NO_INTERFACE the server is opened at once.
  explicit CCanPort(InterfaceType type);
  virtual ~CCanPort();
  CCanPort(const CCanPort&) = delete;
  CCanPort& operator=(const CCanPort&) = delete;

  // GUI thread. Creates the server object and connects a new sink.
  OpenResult openServer(InterfaceType type) VELNOR_EXCLUDES(m_serverLock);
  // GUI thread. Opens the bus; a null argument keeps the stored value. A
  // refusal by createBUS carries its HRESULT as the code; no server, or an
  // empty bus name or parameters, fails with no code, so an S_FALSE of the
  // server is never taken for it.
  velnor::Result<void> initialiseBus(const char* portText, const char* bitrateText)
      VELNOR_EXCLUDES(m_serverLock);
  // GUI thread. Detaches the sink (an event running finishes first, no later
  // event reaches the port) and releases the server. Returns when no event
  // handler of this port runs.
  void closeServer() VELNOR_EXCLUDES(m_serverLock);

  // Any thread. One frame (rtr set: a remote request); true when the server
  // took it. Nothing is sent and no line made while the bus is not open.
  bool sendFrame(int cobID, int rtr, int len, const unsigned char* data);
  // Any thread. The same for a prepared record, whose time stamp and bus
  // name are overwritten by those of the sending.
  bool sendRecord(CCanMessage* record);

  // What a mask cannot say of the awaited reply (one of two command classes,
  // a least length): asked on the receive thread of a frame that matched
  // under the mask, which counts only when it says true. Must not wait.
  using ReplyCheck = bool (*)(const CCanMessage& frame);

  // Any thread (one SDO transaction at a time, see CCanopenPort). Arms the
  // reply slot. -1 (any negative data byte, or null data) means any value;
  // a mask, when given, replaces the computed mask whole; check null: the
  // mask alone decides.
  void armReplyFilter(int cobID, int rtr, int len, const int data[8], const CCanMessage* mask,
                      ReplyCheck check = nullptr);
  // A null mask means the full mask.
  void armReplyFilter(const CCanMessage* value, const CCanMessage* mask,
                      ReplyCheck check = nullptr);

  // Receive thread: the reply capture. Never waits.
  virtual void onMessage(const CCanMessage* msg);
  // Any thread: the frame as one raw line to the view.
  virtual void displayMessage(const CCanMessage* msg, LineKind kind);
  // Any thread: one status line to the view; ts null: no time prefix.
  virtual void displayStatus(const char* text, const FILETIME* ts, bool isError);
  // displayStatus's isError, by name.
  static constexpr bool kErrorStatus = true;

  // Written by the port window (GUI thread), read by every thread that makes
  // lines; each line reads them once.
  std::atomic<bool> m_showDate{false};
  // Signalled: idle or captured; reset: a reply is awaited. Its
  // transitions are made under m_replyLock.
  HANDLE m_replyEvent = nullptr;
  CCanMessage m_reply VELNOR_GUARDED_BY(m_replyLock);
  std::atomic<IPortView*> m_view{nullptr};
  std::atomic<bool> m_open{false};
  std::atomic<bool> m_busInitialised{false};
  CCanMessage m_filterMask VELNOR_GUARDED_BY(m_replyLock);
  CCanMessage m_filterValue VELNOR_GUARDED_BY(m_replyLock);
  ReplyCheck m_filterCheck VELNOR_GUARDED_BY(m_replyLock) = nullptr;
  std::string m_parameters VELNOR_GUARDED_BY(m_serverLock);
  std::string m_busName VELNOR_GUARDED_BY(m_serverLock);
  InterfaceType m_type = NO_INTERFACE;
  CComPtr<ICANserver> m_server VELNOR_GUARDED_BY(m_serverLock);
  CCanCallBack* m_callBack = nullptr;  // no reference; GUI thread

  // The captured reply, copied under the slot's lock.
  CCanMessage capturedReply() VELNOR_EXCLUDES(m_replyLock);
  // One call through the port's server: holds a reference and counts as in
  // flight until it goes. server is null when the port has none.
  class ServerCall {
   public:
    explicit ServerCall(CCanPort& port, std::string* busName = nullptr);
    ~ServerCall();
    ServerCall(const ServerCall&) = delete;
    ServerCall& operator=(const ServerCall&) = delete;
    CComPtr<ICANserver> server;

   private:
    CCanPort& port_;
  };

 protected:
  velnor::Mutex m_replyLock;
  // Mirrors m_replyEvent (true: reset, a reply is awaited); changed with it
  // under m_replyLock, so the capture tests it instead of a zero-time wait,
  // which would allocate on every frame.
  bool m_awaitingReply VELNOR_GUARDED_BY(m_replyLock) = false;

 private:
  // Sends a record whose identifier, flag, length and data are set; the
  // server gets serverLen bytes at serverData.
  bool sendPrepared(CCanMessage& record, unsigned char serverLen, const unsigned char* serverData);

  velnor::Mutex m_serverLock;
  std::condition_variable m_serverIdle;  // signalled when m_serverCalls drops to 0
  int m_serverCalls VELNOR_GUARDED_BY(m_serverLock) = 0;
};
