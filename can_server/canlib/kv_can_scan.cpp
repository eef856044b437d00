#include "can_server/canlib/kv_can_scan.h"

#include "can_server/canlib/kv_bus_params.h"
#include "platform/canlib/canlib.h"

#include <cstring>

namespace {

// CANlib values the back-end relies on.
constexpr int kOpenExclusive = 8;            // canOpenChannel flags
constexpr unsigned kIoctlClearCounters = 5;  // canIoCtl function
constexpr unsigned kOutputNormal = 4;        // canSetBusOutputControl
constexpr unsigned kWriteData = 0;           // canWrite flags
constexpr unsigned kWriteRemote = 1;
constexpr unsigned long kStatusErrorPassive = 0x1;  // bus-status word
constexpr unsigned long kStatusBusOff = 0x2;
constexpr unsigned long kStatusOverrun = 0x600;  // either overrun bit
constexpr unsigned kMsgErrorFrame = 0x20;        // message-flag word
constexpr int kStatusNoMessage = -2;
constexpr int kStatusTxQueueFull = -13;

// Off the bus and back on; no result is looked at.
void recover(int handle) {
  canBusOff(handle);
  canIoCtl(handle, kIoctlClearCounters, nullptr, 0);
  Sleep(CKVCanBackend::kPauseMs);
  canBusOn(handle);
}

// canWrite, and on a full transmit queue a wait for it to drain and one
// retry. Sets *stop when the wait failed: the message ends there.
int writeChunk(int handle, long id, const void* data, unsigned dlc, unsigned flags, bool* stop) {
  int status = canWrite(handle, id, data, dlc, flags);
  if (status == kStatusTxQueueFull) {
    int synced = canWriteSync(handle, CKVCanBackend::kWriteSyncMs);
    if (synced != 0) {
      *stop = true;
      return synced;
    }
    status = canWrite(handle, id, data, dlc, flags);
  }
  return status;
}

}  // namespace

HRESULT CKVCanBackend::startLibrary() {
  canInitializeLibrary();
  return S_OK;
}

bool CKVCanBackend::openChannel(CKVCanScan& channel, const char* name_bus, const char* parameters,
                                Handle* handle) {
  // A name without ':' cannot be opened; nor can one whose channel text is
  // not a number, since it names no channel.
  std::optional<int> number = kvChannelFromBusName(name_bus);
  if (!number)
    return false;
  channel.m_channel = *number;
  KvBusParams params = kvParseBusParameters(parameters);

  int h = canOpenChannel(channel.m_channel, kOpenExclusive);
  if (h < 0)
    return false;
  canIoCtl(h, kIoctlClearCounters, nullptr, 0);
  if (canSetBusParams(h, params.bitrate, params.tseg1, params.tseg2, params.sjw, params.noSamp,
                      params.syncmode) != 0 ||
      canSetBusOutputControl(h, kOutputNormal) != 0 || canBusOn(h) != 0) {
    canClose(h);
    return false;
  }
  *handle = h;
  return true;
}

DWORD CKVCanBackend::scanThread(CKVCanScan& channel) {
  const int handle = channel.m_handle;
  const char* name = channel.m_name.c_str();
  unsigned long bus_status = 0;  // kept from the previous round when a read of it fails
  int remembered_flag = 0;
  bool last_read_failed = false;

  while (channel.m_running.load()) {
    unsigned long fresh_status = 0;
    if (canReadStatus(handle, &fresh_status) == 0)
      bus_status = fresh_status;

    int flag = (bus_status & (kStatusErrorPassive | kStatusBusOff)) != 0 ? 1 : 0;
    if (flag != remembered_flag) {
      remembered_flag = flag;
      _FILETIME now;
      CoFileTimeNow(&now);
      channel.m_server->Fire_FireOnState(name, flag, &now);
    }
    if (flag == 1) {
      if ((bus_status & kStatusErrorPassive) != 0) {
        Sleep(kPauseMs);  // no read until the state passes
        continue;
      }
      recover(handle);  // bus off; go on with the same status word
    }
    if ((bus_status & kStatusOverrun) != 0) {
      recover(handle);
      continue;
    }

    long id = 0;
    unsigned char data[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    unsigned int dlc = 0;
    unsigned int msg_flags = 0;
    unsigned long time = 0;
    int status = canReadWait(handle, &id, data, &dlc, &msg_flags, &time, kReadWaitMs);
    if (status == kStatusNoMessage) {
      last_read_failed = false;
      continue;
    }
    if (status != 0) {
      channel.reportError(status);
      // A failure that lasts is retried at the pace of the error-passive
      // poll rather than in a busy loop; the first one is retried at once.
      if (last_read_failed)
        Sleep(kPauseMs);
      last_read_failed = true;
      continue;
    }
    last_read_failed = false;
    if ((msg_flags & kMsgErrorFrame) != 0) {
      recover(handle);  // an error frame is never delivered
      continue;
    }
    _FILETIME now;
    CoFileTimeNow(&now);
    channel.m_server->Fire_FireOnChange(name, static_cast<LONG>(id), static_cast<int>(msg_flags),
                                        static_cast<int>(dlc), data, &now);
  }
  return 0;
}

bool CKVCanBackend::writeMessage(CKVCanScan& channel, short cobID, unsigned char len,
                                 const unsigned char* data) {
  const long id = cobID;  // widened with its sign
  unsigned remaining = len;
  const unsigned char* p = data;
  int status = 0;
  bool stop = false;
  do {
    unsigned chunk = remaining < 8 ? remaining : 8;
    status = writeChunk(channel.m_handle, id, p, chunk, kWriteData, &stop);
    p += chunk;
    remaining -= chunk;
  } while (remaining > 0 && !stop);
  return channel.reportError(status);
}

bool CKVCanBackend::writeRemoteRequest(CKVCanScan& channel, short cobID) {
  unsigned char unused[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  bool stop = false;
  int status = writeChunk(channel.m_handle, cobID, unused, 0, kWriteRemote, &stop);
  return channel.reportError(status);
}

void CKVCanBackend::closeChannel(Handle handle) {
  canClose(handle);
}

void CKVCanBackend::errorText(LONG status, ErrorTextBuffer& buffer) {
  canGetErrorText(status, buffer, sizeof buffer);
}
