/*
 * The NI-CAN back-end of the shared channel frame, every call going to the NI-CAN library through
 * the handle that openChannel stores. openChannel configures and opens the network-interface
 * object; scanThread then loops while m_running is set, turning state changes, received frames and
 * read failures into events on the channel's server. Writes run on the client's thread, and each
 * frame is preceded by waitWriteComplete. Write statuses go through the channel's reportError, and
 * recover resets and restarts the interface after read failures and troubled writes.
 */
#include "can_server/nican/ni_can_scan.h"

#include "can_server/nican/ni_bus_params.h"

#include <cstring>

namespace {

// NI-CAN values the back-end relies on.
constexpr NCTYPE_STATUS kStatusNoNewFrame = static_cast<NCTYPE_STATUS>(0x3FF62009);
constexpr NCTYPE_STATUS kStatusWritePending = static_cast<NCTYPE_STATUS>(0xBFF62008);
constexpr NCTYPE_STATE kStateReadAvail = 0x1;
constexpr NCTYPE_STATE kStateWriteSuccess = 0x2;
constexpr NCTYPE_STATE kStateError = 0x10;
constexpr NCTYPE_STATE kStateWarning = 0x20;
constexpr NCTYPE_ATTRID kAttrStatus = 0x8000000A;
constexpr NCTYPE_ATTRID kAttrWritePending = 0x80000011;
constexpr NCTYPE_OPCODE kOpReset = 0x80000003;
constexpr NCTYPE_OPCODE kOpStart = 0x80000001;

// Reset and start again; the results are not looked at.
void recover(NCTYPE_OBJH handle) {
  ncAction(handle, kOpReset, 0);
  ncAction(handle, kOpStart, 0);
}

}  // namespace

bool CNICanBackend::openChannel(CCanScan& channel, const char* name_bus, const char* parameters,
                                Handle* handle) {
  // A bus name without ':' fails before anything is configured or opened.
  std::optional<std::string> object = niObjectNameFromBusName(name_bus);
  if (!object)
    return false;
  NiBusParams params = niParseBusParameters(parameters);

  const NCTYPE_ATTRID ids[8] = {0x80000007, 0x80000006, 0x80000013, 0x80000014,
                                0x80010001, 0x80010002, 0x80010003, 0x80010004};
  // The values pair with the ids above by position; only the first and third come from the
  // parameter string, so "500000 200" gives 500000 and 200, and an empty string gives 125000 and
  // 140.
  const std::uint32_t values[8] = {params.baudRate_bps, 1, params.readQueueLength, 10, 0, 0, 0, 0};
  ncConfig(object->c_str(), 8, ids, values);  // the open decides

  NCTYPE_OBJH opened = 0;
  // Any nonzero status fails the open and leaves *handle untouched.
  if (ncOpenObject(object->c_str(), &opened) != 0)
    return false;
  *handle = opened;
  return true;
}

DWORD CNICanBackend::scanThread(CCanScan& channel) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Handle and name pointer are taken once before the loop, so the channel's fields are not read
  // again while the thread runs.
  const NCTYPE_OBJH handle = channel.m_handle;
  const char* name = channel.m_name.c_str();
  int remembered_flag = 0;
  NCTYPE_STATE state = 0;  // as the last wait reported it

  // Each wait lasts at most kWaitMs, so a cleared m_running is noticed within about a second.
  while (channel.m_running.load()) {
    DWORD started_ms = GetTickCount();
    NCTYPE_STATUS st =
        ncWaitForState(handle, kStateReadAvail | kStateError | kStateWarning, kWaitMs, &state);

    // Error and warning both count as flag 1; since remembered_flag starts at 0, the first
    // FireOnState comes when the bus first enters either state.
    int flag = (state & (kStateError | kStateWarning)) != 0 ? 1 : 0;
    if (flag != remembered_flag) {
      remembered_flag = flag;
      _FILETIME now;
      CoFileTimeNow(&now);
      channel.m_server->Fire_FireOnState(name, flag, &now);
    }
    if (st != 0) {
      // Not reported; a wait that failed at once is paced (see kFailedWaitPaceMs).
      DWORD spent_ms = GetTickCount() - started_ms;
      // A wait failing after 30 ms sleeps 70 ms more; one failing after 150 ms does not sleep.
      if (spent_ms < kFailedWaitPaceMs)
        Sleep(kFailedWaitPaceMs - spent_ms);
      continue;
    }
    if ((state & kStateReadAvail) == 0)
      continue;

    NCTYPE_CAN_STRUCT record;
    std::memset(&record, 0, sizeof record);
    NCTYPE_STATUS r = ncRead(handle, sizeof record, &record);
    if (r == 0) {
      // Example: length 3 clears Data[3] to Data[7], as FireOnChange promises zeros from len on.
      if (record.DataLength < 8) {
        std::memset(record.Data + record.DataLength, 0, 8 - record.DataLength);
      }
      _FILETIME stamp{record.TimestampLow, record.TimestampHigh};
      channel.m_server->Fire_FireOnChange(name, static_cast<LONG>(record.ArbitrationId),
                                          record.FrameType, record.DataLength, record.Data, &stamp);
    } else if (r != kStatusNoNewFrame) {
      // Every failure is reported, without the status rule, then recovered.
      _FILETIME now;
      CoFileTimeNow(&now);
      channel.m_server->Fire_FireOnError(name, r, &now);
      recover(handle);
    }
  }
  CoUninitialize();
  return 0;
}

void CNICanBackend::waitWriteComplete(Handle handle) {
  NCTYPE_STATE state = 0;
  NCTYPE_STATUS st = ncWaitForState(handle, kStateWriteSuccess, kWaitMs, &state);
  // Only a successful wait without the error bit returns early; every other path ends in recover.
  if (st == 0) {
    if ((state & kStateError) == 0)
      return;
    std::uint32_t status_word = 0;
    ncGetAttribute(handle, kAttrStatus, sizeof status_word, &status_word);  // not used
  } else if (st == kStatusWritePending) {
    // Frames still wait for transmission: give them time, but only so much,
    // and stop at a count that cannot be read.
    std::uint32_t pending = 0;
    NCTYPE_STATUS got = ncGetAttribute(handle, kAttrWritePending, sizeof pending, &pending);
    // At most 10 pauses of 100 ms, so the poll adds up to 1000 ms, one kWaitMs.
    for (int pauses = 0; got == 0 && pending != 0 && pauses < kPendingPollLimit; ++pauses) {
      Sleep(kPendingPollMs);
      got = ncGetAttribute(handle, kAttrWritePending, sizeof pending, &pending);
    }
  }
  recover(handle);
}

bool CNICanBackend::writeMessage(CCanScan& channel, short cobID, unsigned char len,
                                 const unsigned char* data) {
  NCTYPE_CAN_FRAME frame;
  std::memset(&frame, 0, sizeof frame);
  // The short is sign-extended, so cobID -1 becomes 0xFFFFFFFF.
  frame.ArbitrationId = static_cast<std::uint32_t>(static_cast<std::int32_t>(cobID));
  frame.IsRemote = 0;
  unsigned remaining = len;
  const unsigned char* p = data;
  // A do-while, so len 0 still writes one empty frame; len 20 writes frames of 8, 8 and 4 bytes.
  do {
    unsigned chunk = remaining < 8 ? remaining : 8;
    frame.DataLength = static_cast<std::uint8_t>(chunk);
    if (chunk > 0)  // an empty message may come without any data
      std::memcpy(frame.Data, p, chunk);
    waitWriteComplete(channel.m_handle);
    NCTYPE_STATUS st = ncWrite(channel.m_handle, sizeof frame, &frame);
    if (st != 0)
      return channel.reportError(st);  // the rest is not written
    if (chunk > 0)
      p += chunk;
    remaining -= chunk;
  } while (remaining > 0);
  return channel.reportError(0);
}

bool CNICanBackend::writeRemoteRequest(CCanScan& channel, short cobID) {
  NCTYPE_CAN_FRAME frame;
  std::memset(&frame, 0, sizeof frame);
  frame.ArbitrationId = static_cast<std::uint32_t>(static_cast<std::int32_t>(cobID));
  frame.IsRemote = 1;
  frame.DataLength = 0;
  waitWriteComplete(channel.m_handle);
  return channel.reportError(ncWrite(channel.m_handle, sizeof frame, &frame));
}

void CNICanBackend::closeChannel(Handle handle) {
  ncCloseObject(handle);
}

void CNICanBackend::errorText(LONG status, ErrorTextBuffer& buffer) {
  // The full 300-byte size is passed as the limit; fillErrorMessage terminates the text itself.
  ncStatusToString(status, sizeof buffer, buffer);
}
