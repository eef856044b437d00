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
  armReplyFilter(kSdoTxBase | node, -1, 8, filter, nullptr);
  const bool sent = sendFrame(kSdoRxBase | node, 0, 8, request);
  if (out == nullptr)
    return sent;  // the node scan: replies reach the node list, not this call
  if (!sent || !waitReply())
    return false;
  const CCanMessage reply = capturedReply();
  if ((reply.m_data[0] & kSdoCommandMask) == kSdoAbort)
    return false;
  // Accepted whatever else the command byte says; n counts unused bytes.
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
    // Any frame, from any identifier and of any length, for this object.
    CCanMessage mask;
    mask.m_data[1] = mask.m_data[2] = mask.m_data[3] = 0xFF;
    armReplyFilter(&request, &mask);
  }
  if (!sendRecord(&request))
    return false;
  if (!wait)
    return true;
  if (!waitReply())
    return false;
  return (capturedReply().m_data[0] & kSdoCommandMask) != kSdoAbort;
}
