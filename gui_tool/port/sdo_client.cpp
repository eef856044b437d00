// The expedited SDO client: one transaction per port at a time, each held
// under m_sdoLock from arming the reply slot to the end of its wait.
#include "gui_tool/port/canopen_port.h"

#include <cstring>

#include "canopen/bytes.h"
#include "canopen/identifiers.h"
#include "gui_tool/port/port_thread.h"

using namespace velnor::canopen;

namespace {

constexpr unsigned char kInitiateDownloadSized =
    kSdoInitiateDownload | kSdoExpedited | kSdoSizeIndicated;
constexpr unsigned char kInitiateDownloadUnsized = kSdoInitiateDownload | kSdoExpedited;

// The answers a transaction takes, besides the node's identifier and the
// request's index and sub-index that the mask holds: an upload takes an
// upload response or an abort, a download a download response or an abort
// with the bytes up to the sub-index. Any other frame (another class, a PDO
// whose bytes happen to match) leaves the slot armed.
bool isUploadAnswer(const CCanMessage& frame) {
  const unsigned char command = frame.m_data[0] & kSdoCommandMask;
  return command == kSdoUploadResponse || command == kSdoAbort;
}

bool isDownloadAnswer(const CCanMessage& frame) {
  const unsigned char command = frame.m_data[0] & kSdoCommandMask;
  return frame.m_len >= 4 && (command == kSdoDownloadResponse || command == kSdoAbort);
}

}  // namespace

bool CCanopenPort::waitReply() {
  const HANDLE events[2] = {m_replyEvent, m_stopEvent};
  return WaitForMultipleObjects(2, events, FALSE, REPLY_TIMEOUT_MS) == WAIT_OBJECT_0 &&
         !transfersStopped();
}

void CCanopenPort::stopTransfers() {
  m_transfersStopped.store(true);
  SetEvent(m_stopEvent);
}

bool CCanopenPort::sdoUpload(int node, int index, int sub, int* size, unsigned char out[8]) {
  enterPortThread();
  velnor::MutexLock transaction(m_sdoLock);
  if (transfersStopped())
    return false;
  const unsigned char request[8] = {kSdoInitiateUpload,
                                    static_cast<unsigned char>(index & 0xFF),
                                    static_cast<unsigned char>((index >> 8) & 0xFF),
                                    static_cast<unsigned char>(sub & 0xFF),
                                    0,
                                    0,
                                    0,
                                    0};
  const int filter[8] = {-1, request[1], request[2], request[3], -1, -1, -1, -1};
  armReplyFilter(kSdoTxBase | node, 0, 8, filter, nullptr, isUploadAnswer);
  const bool sent = sendFrame(kSdoRxBase | node, 0, 8, request);
  if (out == nullptr)
    return sent;  // the node scan: replies reach the node list, not this call
  if (!sent || !waitReply())
    return false;
  const CCanMessage reply = capturedReply();
  // An abort, or the start of a segmented transfer, which this client does
  // not do: its bytes 4 to 7 are the object's size, not its value.
  if ((reply.m_data[0] & kSdoCommandMask) == kSdoAbort || (reply.m_data[0] & kSdoExpedited) == 0)
    return false;
  // n counts the unused bytes.
  if (size != nullptr)
    *size = 4 - ((reply.m_data[0] >> 2) & 3);
  std::memcpy(out, reply.m_data, 8);
  return true;
}

bool CCanopenPort::sdoDownload(int node, int index, int sub, const unsigned char* data, int len,
                               SdoWait waitMode, SdoSize size) {
  const bool wait = waitMode == SdoWait::Wait;
  enterPortThread();
  velnor::MutexLock transaction(m_sdoLock);
  if (transfersStopped())
    return false;
  CCanMessage request;
  request.m_cobID = static_cast<unsigned short>(kSdoRxBase | node);
  request.m_len = 8;
  request.m_data[0] = size == SdoSize::Indicated
                          ? static_cast<unsigned char>(kInitiateDownloadSized | (((-len) & 3) << 2))
                          : kInitiateDownloadUnsized;
  putU16(request.m_data + 1, static_cast<std::uint16_t>(index));
  request.m_data[3] = static_cast<unsigned char>(sub & 0xFF);
  if (data != nullptr)
    std::memcpy(request.m_data + 4, data, 4);
  if (wait) {
    // A data frame of the node for this object, of any length that holds it.
    CCanMessage answer = request;
    answer.m_cobID = static_cast<unsigned short>(kSdoTxBase | node);
    CCanMessage mask;
    mask.m_cobID = 0x7FF;
    mask.m_rtr = 1;
    mask.m_data[1] = mask.m_data[2] = mask.m_data[3] = 0xFF;
    armReplyFilter(&answer, &mask, isDownloadAnswer);
  }
  if (!sendRecord(&request))
    return false;
  if (!wait)
    return true;
  if (!waitReply())
    return false;
  return (capturedReply().m_data[0] & kSdoCommandMask) != kSdoAbort;
}
