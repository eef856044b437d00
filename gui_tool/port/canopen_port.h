// CCanopenPort, the CAN port with the CANopen services of the GUI tool: NMT,
// SYNC, data frames to a node, an expedited SDO client that waits for the
// node's reply, the list of nodes seen on the bus and the display format.
//
// Threads: SDO transactions and sends come from the GUI thread, dialog
// workers and the timed-SYNC thread; onMessage runs on the receive thread.
// m_sdoLock keeps one SDO transaction per port in flight (arm, send, wait,
// inspect); the receive thread never takes it. The node list is changed and
// walked only on the thread that delivers the port's events.
#pragma once

#include <atomic>
#include <map>

#include "gui_tool/port/can_port.h"
#include "platform/win32/thread_safety.h"

class CNodeRecord {
 public:
  explicit CNodeRecord(int nodeId = 0) : m_nodeId(nodeId) {}
  void copyNodeId(const CNodeRecord& other) { m_nodeId = other.m_nodeId; }

  int m_nodeId;  // 0 to 127
};

// Whether a download waits for the node's reply, and whether its command
// byte tells the node the data's size.
enum class SdoWait : bool { NoWait, Wait };
enum class SdoSize : bool { NotIndicated, Indicated };

class CCanopenPort : public CCanPort {
 public:
  CCanopenPort();
  ~CCanopenPort() override;

  // "CAN Layer 2", "CANopen", "DAXO" for 0 to 2; null otherwise.
  static const char* displayFormatName(int format);

  // Any thread. Each returns sendFrame's result.
  bool sendSync();
  bool sendNmt(NmtCommand command, int node);  // node 0: all nodes
  bool sendToNode(int base, int node, int len, const unsigned char* data);

  // Any thread; one transaction at a time per port, the others wait for it.
  // Each takes as its answer only a frame of the node (580h + node) for the
  // request's index and sub-index, of its own command class or an abort;
  // every other frame is left to the node list and the display.
  // Expedited read: true with *size and out[0..7] (the reply's bytes) set;
  // false on an abort, a segmented answer or none in time. out null: only
  // sends, true when the request went out.
  bool sdoUpload(int node, int index, int sub, int* size, unsigned char out[8])
      VELNOR_EXCLUDES(m_sdoLock);
  // Expedited write of data[0..3]; with wait, true only when the node's
  // download response came.
  bool sdoDownload(int node, int index, int sub, const unsigned char* data, int len, SdoWait wait,
                   SdoSize size) VELNOR_EXCLUDES(m_sdoLock);
  // Waits up to REPLY_TIMEOUT_MS for the reply slot; true when signalled.
  // Inside a transaction only: the slot holds the transaction's own reply.
  // A stop of the transfers ends the wait at once, without a reply.
  bool waitReply() VELNOR_REQUIRES(m_sdoLock);

  // Any thread, for the program's end: from now on every SDO transaction
  // fails at once without sending, and one that waits for its reply stops
  // waiting. Frames already sent stay sent. There is no way back.
  void stopTransfers();
  bool transfersStopped() const { return m_transfersStopped.load(); }

  // Event thread (and the window's walk before the bus opens).
  bool addNode(int node);
  bool firstNode(CNodeRecord* out);
  bool nextNode(CNodeRecord* out);
  int countNodes();

  // Receive thread: capture, node list, then display.
  void onMessage(const CCanMessage* msg) override;
  // Any thread: the frame in the port's display format (message decoder).
  void displayMessage(const CCanMessage* msg, LineKind kind) override;

  std::map<int, CNodeRecord> m_nodes;
  std::map<int, CNodeRecord>::iterator m_cursor;
  std::atomic<int> m_displayFormat{DISPLAY_CAN_LAYER2};  // written by the GUI thread

 private:
  velnor::Mutex m_sdoLock;  // one SDO transaction at a time
  std::atomic<bool> m_transfersStopped{false};
  HANDLE m_stopEvent;  // manual-reset; signalled by stopTransfers
};
