/*
 * Each request frame is sent by its command specifier to one of four handlers. The handlers share
 * the transfer state (kind, index, sub, toggle, buffer, indicated size, upload position) across
 * calls, so a segment request only makes sense after an initiate has set that state. Every abort
 * and every new initiate clears the transfer, and a segmented transfer also ends when its last
 * segment has been handled. Objects are read and written only through the ObjectAccess, which
 * supplies each abort code except the protocol ones raised here.
 */
#include "sim/sdo_server.h"

#include <algorithm>

#include "canopen/bytes.h"
#include "sim/sdo_abort.h"

namespace daxo {

namespace {

// CiA 301 client command specifiers (bits 7..5 of byte 0).
constexpr std::uint8_t kCcsDownloadSegment = 0;
constexpr std::uint8_t kCcsInitiateDownload = 1;
constexpr std::uint8_t kCcsInitiateUpload = 2;
constexpr std::uint8_t kCcsUploadSegment = 3;
constexpr std::uint8_t kCcsAbort = 4;

std::uint16_t indexOf(const std::uint8_t* d) {
  return velnor::canopen::getU16(d + 1);
}

}  // namespace

std::optional<Frame> SdoServer::onRequest(const Frame& request) {
  if (request.rtr || request.len == 0) {
    return std::nullopt;
  }
  // A short request reads as if padded with zeros; every client of the
  // tools sends eight bytes.
  std::uint8_t d[8] = {};
  std::copy_n(request.data.begin(), std::min<std::size_t>(request.len, 8), d);

  // Bits 7..5 of byte 0 give the command specifier, 0..7.
  switch (d[0] >> 5) {
    case kCcsInitiateDownload:
      return initiateDownload(d);
    case kCcsDownloadSegment:
      return downloadSegment(d);
    case kCcsInitiateUpload:
      return initiateUpload(d);
    case kCcsUploadSegment:
      return uploadSegment(d);
    // A client abort needs no reply, and any transfer simply ends.
    case kCcsAbort:
      transfer_ = Transfer::None;
      return std::nullopt;
    default:
      // Block transfers (5, 6) and 7 are not served.
      return abort(indexOf(d), d[3], kAbortCommand);
  }
}

// Replies go to kSdoTxBase + node id, with the index little-endian in bytes 1..2, the sub in byte
// 3 and bytes 4..7 zero.
Frame SdoServer::response(std::uint8_t command, std::uint16_t index, std::uint8_t sub) const {
  return makeFrame(static_cast<std::uint16_t>(kSdoTxBase + nodeId_),
                   {command, static_cast<std::uint8_t>(index),
                    static_cast<std::uint8_t>(index >> 8), sub, 0, 0, 0, 0});
}

// The code goes little-endian into bytes 4..7, so 0x06020000 is sent as 00 00 02 06.
Frame SdoServer::abort(std::uint16_t index, std::uint8_t sub, std::uint32_t code) {
  transfer_ = Transfer::None;
  Frame f = response(0x80, index, sub);
  for (int i = 0; i < 4; ++i) {
    f.data[4 + i] = static_cast<std::uint8_t>(code >> (8 * i));
  }
  return f;
}

Frame SdoServer::initiateDownload(const std::uint8_t* d) {
  transfer_ = Transfer::None;  // a new initiate ends any transfer in progress
  const std::uint16_t index = indexOf(d);
  const std::uint8_t sub = d[3];
  // Bit 1 means expedited and bit 0 means the size is indicated.
  const bool expedited = d[0] & 0x02;
  const bool sizeIndicated = d[0] & 0x01;
  access_.beginTransaction();

  if (expedited) {
    // Bits 3..2 count the unused bytes of the four. For d[0] = 0x2F, (0x2F >> 2) & 3 = 3, so one
    // byte is written. Without a size all four bytes go through, and sizeKnown is false.
    const std::size_t n = sizeIndicated ? 4u - ((d[0] >> 2) & 3u) : 4u;
    const std::uint32_t code =
        access_.writeObject(index, sub, std::span<const std::uint8_t>(d + 4, n), sizeIndicated);
    if (code != 0) {
      return abort(index, sub, code);
    }
    return response(0x60, index, sub);
  }

  std::optional<std::size_t> size;
  if (sizeIndicated) {
    // In a segmented initiate, bytes 4..7 carry the total size.
    size = velnor::canopen::getU32(d + 4);
  }
  // The size is checked here, before prepareWrite, so an oversized download never reaches the
  // object.
  if (size && *size > kMaxDownload) {
    return abort(index, sub, kAbortLengthHigh);
  }
  if (const std::uint32_t code = access_.prepareWrite(index, sub, size); code != 0) {
    return abort(index, sub, code);
  }
  transfer_ = Transfer::Download;
  index_ = index;
  sub_ = sub;
  toggle_ = 0;
  expectedSize_ = size;
  buffer_.clear();
  return response(0x60, index, sub);
}

Frame SdoServer::downloadSegment(const std::uint8_t* d) {
  if (transfer_ != Transfer::Download) {
    // A segment that fits no running download is aborted with the upload's index and sub if an
    // upload is running, else with 0:0. The abort also ends that upload.
    return abort(transfer_ == Transfer::Upload ? index_ : 0,
                 transfer_ == Transfer::Upload ? sub_ : 0, kAbortCommand);
  }
  const std::uint8_t toggle = (d[0] >> 4) & 1;
  if (toggle != toggle_) {
    return abort(index_, sub_, kAbortToggle);
  }
  // Bits 3..1 count the unused bytes of the seven. For 0x0B, (0x0B >> 1) & 7 = 5, so two bytes are
  // taken, and bit 0 marks the last segment.
  const std::size_t count = 7u - ((d[0] >> 1) & 7u);
  const bool last = d[0] & 0x01;
  // An indicated size caps the buffer as well as kMaxDownload, and overrunning it gets the
  // length-mismatch code.
  if (buffer_.size() + count > kMaxDownload ||
      (expectedSize_ && buffer_.size() + count > *expectedSize_)) {
    return abort(index_, sub_, expectedSize_ ? kAbortLength : kAbortLengthHigh);
  }
  buffer_.insert(buffer_.end(), d + 1, d + 1 + count);
  toggle_ ^= 1;

  // The acknowledgement echoes the segment's toggle, and its index and sub bytes stay zero.
  const Frame ack = response(static_cast<std::uint8_t>(0x20 | toggle << 4), 0, 0);
  if (!last) {
    return ack;
  }
  // The last segment must bring the total exactly to the indicated size.
  if (expectedSize_ && buffer_.size() != *expectedSize_) {
    return abort(index_, sub_, kAbortLength);
  }
  // The transfer ends before the write, so a failed write leaves no transfer open either way.
  transfer_ = Transfer::None;
  if (const std::uint32_t code = access_.writeObject(index_, sub_, buffer_, true); code != 0) {
    return abort(index_, sub_, code);
  }
  return ack;
}

Frame SdoServer::initiateUpload(const std::uint8_t* d) {
  transfer_ = Transfer::None;
  const std::uint16_t index = indexOf(d);
  const std::uint8_t sub = d[3];
  access_.beginTransaction();

  std::vector<std::uint8_t> value;
  if (const std::uint32_t code = access_.readObject(index, sub, value); code != 0) {
    return abort(index, sub, code);
  }
  // Values of 1 to 4 bytes go expedited. An empty value goes segmented with size 0, and its one
  // segment carries command 0x0F (no data, last).
  if (!value.empty() && value.size() <= 4) {
    // Expedited, size indicated: n = bytes of the four that hold no data.
    const std::uint8_t n = static_cast<std::uint8_t>(4 - value.size());
    // 0x43 is upload initiate, expedited and size indicated. With two bytes, n = 2 and the command
    // is 0x4B.
    Frame f = response(static_cast<std::uint8_t>(0x43 | n << 2), index, sub);
    std::copy(value.begin(), value.end(), f.data.begin() + 4);
    return f;
  }
  // 0x41 is a segmented upload with the size indicated, and the size follows little-endian.
  Frame f = response(0x41, index, sub);
  const auto size = static_cast<std::uint32_t>(value.size());
  for (int i = 0; i < 4; ++i) {
    f.data[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  }
  transfer_ = Transfer::Upload;
  index_ = index;
  sub_ = sub;
  toggle_ = 0;
  buffer_ = std::move(value);
  position_ = 0;
  return f;
}

Frame SdoServer::uploadSegment(const std::uint8_t* d) {
  if (transfer_ != Transfer::Upload) {
    return abort(transfer_ == Transfer::Download ? index_ : 0,
                 transfer_ == Transfer::Download ? sub_ : 0, kAbortCommand);
  }
  const std::uint8_t toggle = (d[0] >> 4) & 1;
  if (toggle != toggle_) {
    return abort(index_, sub_, kAbortToggle);
  }
  // Each segment carries up to seven bytes, so ten bytes go out as 7 and then 3.
  const std::size_t count = std::min<std::size_t>(7, buffer_.size() - position_);
  const bool last = position_ + count == buffer_.size();
  // For three last bytes with toggle 1, the command is 0x10 | 4 << 1 | 1 = 0x19.
  const std::uint8_t command =
      static_cast<std::uint8_t>(toggle << 4 | (7 - count) << 1 | (last ? 1 : 0));
  Frame f =
      makeFrame(static_cast<std::uint16_t>(kSdoTxBase + nodeId_), {command, 0, 0, 0, 0, 0, 0, 0});
  std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(position_), count, f.data.begin() + 1);
  position_ += count;
  toggle_ ^= 1;
  // After the last segment, a further segment request is aborted.
  if (last) {
    transfer_ = Transfer::None;
  }
  return f;
}

}  // namespace daxo
