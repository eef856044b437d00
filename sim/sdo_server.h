// The SDO server protocol of CiA 301 (expedited and segmented transfers in
// both directions, the toggle rule, aborts). It knows nothing of objects: it
// asks an ObjectAccess to read and write them and turns the answers into
// response frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/can_frame.h"

namespace daxo {

class ObjectAccess {
 public:
  virtual ~ObjectAccess() = default;

  // Called once for every initiate request (upload or download), before the
  // object is looked at: the start of a new SDO transaction.
  virtual void beginTransaction() = 0;

  // Reads the object into out. Returns 0 or a CiA 301 abort code.
  virtual std::uint32_t readObject(std::uint16_t index, std::uint8_t sub,
                                   std::vector<std::uint8_t>& out) = 0;

  // Checks, at the start of a segmented download, that the object can take
  // a write of the given size (nullopt: size not indicated). Returns 0 or an
  // abort code.
  virtual std::uint32_t prepareWrite(std::uint16_t index, std::uint8_t sub,
                                     std::optional<std::size_t> size) = 0;

  // Writes the object. sizeKnown is false for an expedited download without
  // size indication: data then holds four bytes of which the object takes
  // what its type needs. Returns 0 or an abort code.
  virtual std::uint32_t writeObject(std::uint16_t index, std::uint8_t sub,
                                    std::span<const std::uint8_t> data, bool sizeKnown) = 0;
};

class SdoServer {
 public:
  SdoServer(std::uint8_t nodeId, ObjectAccess& access) : nodeId_(nodeId), access_(access) {}

  // Handles one request frame (600h + node). Returns the response (580h +
  // node), or nothing (a client abort, a remote frame).
  std::optional<Frame> onRequest(const Frame& request);

  // Forgets any transfer in progress (NMT reset).
  void reset() { transfer_ = Transfer::None; }

  bool busy() const { return transfer_ != Transfer::None; }

  // The largest segmented download the server buffers.
  static constexpr std::size_t kMaxDownload = 256;

 private:
  enum class Transfer { None, Download, Upload };

  Frame response(std::uint8_t command, std::uint16_t index, std::uint8_t sub) const;
  Frame abort(std::uint16_t index, std::uint8_t sub, std::uint32_t code);
  Frame initiateDownload(const std::uint8_t* d);
  Frame downloadSegment(const std::uint8_t* d);
  Frame initiateUpload(const std::uint8_t* d);
  Frame uploadSegment(const std::uint8_t* d);

  std::uint8_t nodeId_;
  ObjectAccess& access_;

  Transfer transfer_ = Transfer::None;
  std::uint16_t index_ = 0;
  std::uint8_t sub_ = 0;
  std::uint8_t toggle_ = 0;                  // the toggle bit the next segment must carry
  std::optional<std::size_t> expectedSize_;  // download: size indicated at initiate
  std::vector<std::uint8_t> buffer_;         // download: received; upload: to send
  std::size_t position_ = 0;                 // upload: bytes sent so far
};

}  // namespace daxo
