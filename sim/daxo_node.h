// The simulated DAXO board: one CANopen node (CiA 301) with the board's
// object dictionary, 64 analog inputs, NMT, node guarding, heartbeat, the SDO
// server, emergencies and the two analog-input PDOs. It does no I/O: frames
// go in through onFrame, time through tick, and both return the frames the
// node sends. Not thread-safe: one caller at a time (BusRunner serialises).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/analog_inputs.h"
#include "sim/can_frame.h"
#include "sim/object_dictionary.h"
#include "sim/parameter_store.h"
#include "sim/sdo_abort.h"
#include "sim/sdo_server.h"

namespace daxo {

// CiA 301 NMT states as the node guarding and heartbeat state byte gives them.
enum class NmtState : std::uint8_t {
  Initialising = 0x00,
  Stopped = 0x04,
  Operational = 0x05,
  PreOperational = 0x7F,
};

// Makes every SDO access to an object (any sub-index when sub is empty)
// fail with the given abort code.
struct AbortRule {
  std::uint16_t index = 0;
  std::optional<std::uint8_t> sub;
  std::uint32_t code = kAbortGeneral;
};

struct NodeOptions {
  std::string version = "1.42";  // 100Ah sub 0; its 3rd and 4th characters are the version number
  bool silent = false;           // the node sends nothing at all
  std::vector<AbortRule> aborts;
  Millis delay{0};  // every frame sent in answer to a received frame goes out this late
  std::shared_ptr<ParameterStore> store;  // null: a memory store of the node's own
};

class DaxoNode : private ObjectAccess {
 public:
  static constexpr const char* kDeviceName = "DAXO 64-channel analog input board";
  static constexpr const char* kHardwareVersion = "B.02";
  static constexpr const char* kVersionDigits = "0311";  // 100Ah sub 1

  // nodeId must be 1..127 and options.version valid (validVersion).
  explicit DaxoNode(std::uint8_t nodeId, NodeOptions options = {});

  // 1 to 4 printable ASCII characters.
  static bool validVersion(const std::string& version);

  // Powers the node on at time now: it loads its stored parameters, sends
  // its boot-up message and enters pre-operational (operational when 3200h
  // sub 2, auto-start, is not 0). Before this the node hears nothing.
  std::vector<Frame> powerOn(Millis now);

  // Handles one frame from the bus at the time of the last tick (or of
  // powerOn). Returns what the node sends at once; with a delay set, the
  // answer is held back and released by a later tick.
  std::vector<Frame> onFrame(const Frame& frame);

  // Advances the clock to now (never backwards) and returns what falls due:
  // held-back answers, heartbeats, emergencies of the window check.
  std::vector<Frame> tick(Millis now);

  // The earliest time at which tick has something to send or check
  // (held-back answer, heartbeat, window check), or nullopt when only a
  // received frame can make the node send.
  std::optional<Millis> nextDue() const;

  std::uint8_t nodeId() const { return id_; }
  NmtState state() const { return state_; }

  // Current value of a numeric object, nullopt for text or a missing object.
  std::optional<std::int64_t> value(std::uint16_t index, std::uint8_t sub) const;
  // Sets a numeric object directly, past access rules and side effects (for
  // tests and demos). Returns false for a missing object or a value outside
  // its range.
  bool setValue(std::uint16_t index, std::uint8_t sub, std::int64_t value);

  // The reading of an input at the node's current time.
  std::int32_t inputMicrovolts(int channel) const;
  std::uint16_t inputCounts(int channel) const;
  // Pins an input to a fixed reading in µV, or releases it (nullopt).
  void pinInput(int channel, std::optional<std::int32_t> microvolts) {
    inputs_.pin(channel, microvolts);
  }

  // Faults on demand.
  void setSilent(bool silent) { options_.silent = silent; }
  void setDelay(Millis delay) { options_.delay = delay; }
  void addAbort(const AbortRule& rule) { options_.aborts.push_back(rule); }
  void clearAborts() { options_.aborts.clear(); }
  // Returns false (and keeps the old text) for an invalid version.
  bool setVersion(const std::string& version);

 private:
  // ObjectAccess, for the SDO server (node_objects.cpp).
  void beginTransaction() override { ++transaction_; }
  std::uint32_t readObject(std::uint16_t index, std::uint8_t sub,
                           std::vector<std::uint8_t>& out) override;
  std::uint32_t prepareWrite(std::uint16_t index, std::uint8_t sub,
                             std::optional<std::size_t> size) override;
  std::uint32_t writeObject(std::uint16_t index, std::uint8_t sub,
                            std::span<const std::uint8_t> data, bool sizeKnown) override;

  // Object helpers (node_objects.cpp).
  std::uint32_t lookup(std::uint16_t index, std::uint8_t sub, const ObjectEntry*& entry) const;
  std::optional<std::string> textOf(std::uint16_t index, std::uint8_t sub) const;
  std::uint32_t applyWrite(const ObjectEntry& entry, std::int64_t value);
  std::uint32_t store(std::uint8_t sub, std::int64_t signature);
  std::uint32_t restore(std::uint8_t sub, std::int64_t signature);
  std::uint32_t writeGuarded(const ObjectEntry& entry, std::int64_t value);
  bool guardArmed() const { return guardTransaction_ && *guardTransaction_ + 1 == transaction_; }
  // Sets the objects of the groups (bit set; 0xFF: every object) to their
  // power-on values: the stored value where there is a valid one, else the default.
  void loadPowerOnValues(std::uint8_t groups);
  std::int64_t& valueRef(std::uint16_t index, std::uint8_t sub);
  std::int64_t get(std::uint16_t index, std::uint8_t sub) const;

  // Protocols (daxo_node.cpp).
  void handleNmt(const Frame& frame, std::vector<Frame>& out);
  void bootUp(std::vector<Frame>& out);
  void syncPdos(std::vector<Frame>& out);
  void remotePdo(int pdo, std::vector<Frame>& out);
  Frame pdoFrame(int pdo, int channel, std::int32_t microvolts) const;
  void heartbeat(std::vector<Frame>& out);
  void windowCheck(std::vector<Frame>& out);
  std::vector<Frame> release(std::vector<Frame> frames);
  std::uint8_t stateByte() const { return static_cast<std::uint8_t>(state_); }
  int rangeCode() const { return static_cast<int>(get(kAdcIndex, velnor::daxo_od::kAdcRangeSub)); }
  bool unipolar() const { return get(kAdcIndex, velnor::daxo_od::kAdcModeSub) != 0; }
  int activeChannels() const {
    return static_cast<int>(get(kAdcIndex, velnor::daxo_od::kAdcChannelsSub));
  }

  const std::uint8_t id_;
  NodeOptions options_;
  std::shared_ptr<ParameterStore> store_;
  ObjectDictionary dictionary_;
  std::vector<std::int64_t> values_;  // by dictionary position
  StoredImage image_;                 // what the store holds for this node

  NmtState state_ = NmtState::Initialising;
  Millis now_{0};
  std::uint8_t guardToggle_ = 0;  // 00h or 80h, the toggle bit of the next guarding reply
  Millis nextHeartbeat_{0};
  std::uint64_t transaction_ = 0;                  // SDO transactions begun so far
  std::optional<std::uint64_t> guardTransaction_;  // the transaction that wrote the guard byte

  AnalogInputs inputs_;
  std::array<bool, kChannelCount> outside_{};  // channel outside its window, reported
  std::optional<Millis> lastWindowCheck_;
  std::array<int, 2> syncCount_{};   // SYNCs since the PDO was last due (counts, voltage)
  std::array<int, 2> rtrChannel_{};  // channel of the next answer to a remote request
  std::array<std::array<std::optional<std::int32_t>, kChannelCount>, 2> lastSent_{};

  std::deque<std::pair<Millis, Frame>> delayed_;  // held-back answers, in due order
  SdoServer sdo_;
};

}  // namespace daxo
