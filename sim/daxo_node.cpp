// The communication side of the DAXO node: NMT, node guarding, heartbeat,
// SYNC-driven and requested PDOs, the window check with its emergencies, and
// the release of held-back answers.
#include "sim/daxo_node.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "canopen/bytes.h"
#include "canopen/identifiers.h"

namespace daxo {

namespace {

// CiA 301 NMT command specifiers.
constexpr std::uint8_t kNmtStart = 0x01;
constexpr std::uint8_t kNmtStop = 0x02;
constexpr std::uint8_t kNmtPreOperational = 0x80;
constexpr std::uint8_t kNmtResetNode = 0x81;
constexpr std::uint8_t kNmtResetCommunication = 0x82;

// Emergency error codes of the board (manufacturer-specific range, CiA 301).
constexpr std::uint16_t kEmcyAboveUpper = 0xFF01;
constexpr std::uint16_t kEmcyBelowLower = 0xFF02;
// Error register (1001h) bits: generic error and manufacturer-specific.
constexpr std::uint8_t kErrorRegisterWindow = 0x81;

constexpr Millis kWindowCheckPeriod{10};

}  // namespace

// When the options give no store, each node gets a fresh MemoryStore. A bad id or version throws
// here, while BusRunner::start checks the same rules first and reports them as failures.
DaxoNode::DaxoNode(std::uint8_t nodeId, NodeOptions options)
    : id_(nodeId),
      options_(std::move(options)),
      store_(options_.store ? options_.store : std::make_shared<MemoryStore>()),
      dictionary_(nodeId),
      values_(dictionary_.entries().size(), 0),
      sdo_(nodeId, *this) {
  if (nodeId < 1 || nodeId > velnor::canopen::kMaxNodeId) {
    throw std::invalid_argument("node id must be 1..127");
  }
  if (!validVersion(options_.version)) {
    throw std::invalid_argument("version must be 1 to 4 printable characters");
  }
  image_ = store_->load(id_);
  loadPowerOnValues(0xFF);
}

bool DaxoNode::validVersion(const std::string& version) {
  // Accepts 1 to 4 characters from 0x20 to 0x7E: "1.0" passes, while "" and "1.0.0" fail.
  return !version.empty() && version.size() <= 4 &&
         std::all_of(version.begin(), version.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

bool DaxoNode::setVersion(const std::string& version) {
  if (!validVersion(version)) {
    return false;
  }
  options_.version = version;
  return true;
}

std::int32_t DaxoNode::inputMicrovolts(int channel) const {
  return inputs_.microvolts(channel, now_, rangeCode(), unipolar());
}

std::uint16_t DaxoNode::inputCounts(int channel) const {
  return AnalogInputs::counts(inputMicrovolts(channel), rangeCode(), unipolar());
}

std::vector<Frame> DaxoNode::powerOn(Millis now) {
  // now_ never goes backwards, so a clock value older than one already seen is ignored.
  now_ = std::max(now_, now);
  image_ = store_->load(id_);
  loadPowerOnValues(0xFF);
  inputs_.recalibrate(now_);
  std::vector<Frame> out;
  bootUp(out);
  // A silent node still reloads its values and changes state; only its frames are dropped.
  return options_.silent ? std::vector<Frame>{} : out;
}

void DaxoNode::bootUp(std::vector<Frame>& out) {
  // Clears the per-session state (SDO transfer, guard toggle, SYNC counters, delta memory and
  // window reports) and the error register, and schedules the first heartbeat one period after
  // now_.
  sdo_.reset();
  guardTransaction_.reset();
  guardToggle_ = 0;
  syncCount_ = {};
  rtrChannel_ = {};
  lastSent_ = {};
  outside_ = {};
  valueRef(0x1001, 0) = 0;
  nextHeartbeat_ = now_ + Millis(get(kHeartbeatIndex, 0));
  state_ = NmtState::PreOperational;
  // CiA 301 boot-up message: the error-control identifier with one byte 0.
  out.push_back(makeFrame(static_cast<std::uint16_t>(kErrorControlBase + id_), {0x00}));
  // When 3200h sub 2 is non-zero, the node goes Operational right after its boot-up message,
  // without waiting for an NMT start.
  if (get(0x3200, 2) != 0) {
    state_ = NmtState::Operational;
  }
}

std::vector<Frame> DaxoNode::onFrame(const Frame& frame) {
  std::vector<Frame> out;
  if (state_ == NmtState::Initialising) {
    return out;
  }
  const std::uint16_t function = frame.id & kFunctionMask;
  const std::uint8_t node = frame.id & 0x7F;

  // NMT and SYNC are checked first because their identifiers carry no node id. Every other frame
  // must carry this node's id in its low 7 bits; for 0x60A that id is 0x0A.
  if (frame.id == kNmtId) {
    handleNmt(frame, out);
  } else if (frame.id == kSyncId) {
    if (!frame.rtr && state_ == NmtState::Operational) {
      syncPdos(out);
    }
  } else if (node != id_) {
    // Addressed to another node.
  } else if (function == kErrorControlBase) {
    if (frame.rtr) {
      // Node guarding: the state with the toggle bit, which alternates.
      out.push_back(makeFrame(frame.id, {static_cast<std::uint8_t>(guardToggle_ | stateByte())}));
      // The toggle is 0 after boot, so successive guard answers alternate bit 7 between 0 and 1
      // above the state byte.
      guardToggle_ ^= 0x80;
    }
  } else if (function == kSdoRxBase) {
    if (state_ != NmtState::Stopped) {
      if (auto reply = sdo_.onRequest(frame)) {
        out.push_back(*reply);
      }
    }
  } else if (function == kTpdo2Base || function == kTpdo3Base) {
    // A remote request for TPDO2 or TPDO3 is answered only when the node is Operational and 3200h
    // sub 1 is zero.
    if (frame.rtr && state_ == NmtState::Operational && get(0x3200, 1) == 0) {
      remotePdo(function == kTpdo2Base ? 0 : 1, out);
    }
  }
  // Every answer passes through release, so the silent and delay options apply to these frames
  // too.
  return release(std::move(out));
}

void DaxoNode::handleNmt(const Frame& frame, std::vector<Frame>& out) {
  // Ignores remote frames, frames shorter than two bytes, and commands for another node; a target
  // of 0 addresses every node.
  if (frame.rtr || frame.len < 2 || (frame.data[1] != 0 && frame.data[1] != id_)) {
    return;
  }
  switch (frame.data[0]) {
    case kNmtStart:
      state_ = NmtState::Operational;
      break;
    case kNmtStop:
      state_ = NmtState::Stopped;
      sdo_.reset();
      break;
    case kNmtPreOperational:
      state_ = NmtState::PreOperational;
      break;
    // Reset node reloads the stored image and every power-on value and restarts the input drift.
    // Reset communication reloads only the kComm values and keeps everything else.
    case kNmtResetNode:
      image_ = store_->load(id_);
      loadPowerOnValues(0xFF);
      inputs_.recalibrate(now_);
      bootUp(out);
      break;
    case kNmtResetCommunication:
      loadPowerOnValues(kComm);
      bootUp(out);
      break;
    default:
      break;
  }
}

Frame DaxoNode::pdoFrame(int pdo, int channel, std::int32_t microvolts) const {
  const auto ch = static_cast<std::uint8_t>(channel);
  if (pdo == 0) {
    // TPDO2 carries the channel, a zero byte and the 16-bit counts, low byte first. TPDO3 carries
    // the channel, a zero byte and the reading in µV as four bytes written by putU32.
    const std::uint16_t counts = AnalogInputs::counts(microvolts, rangeCode(), unipolar());
    return makeFrame(
        static_cast<std::uint16_t>(kTpdo2Base + id_),
        {ch, 0, static_cast<std::uint8_t>(counts), static_cast<std::uint8_t>(counts >> 8)});
  }
  std::uint8_t raw[4];
  velnor::canopen::putU32(raw, static_cast<std::uint32_t>(microvolts));
  return makeFrame(static_cast<std::uint16_t>(kTpdo3Base + id_),
                   {ch, 0, raw[0], raw[1], raw[2], raw[3]});
}

void DaxoNode::syncPdos(std::vector<Frame>& out) {
  bool due[2];
  for (int p = 0; p < 2; ++p) {
    // Transmission type (1801h/1802h sub 2): 0 acyclic synchronous (the
    // readings always move, so every SYNC), 1..240 every n-th SYNC, above
    // that not on SYNC.
    const std::int64_t type = get(static_cast<std::uint16_t>(0x1801 + p), 2);
    due[p] = false;
    if (type == 0) {
      due[p] = true;
    } else if (type <= 240 && ++syncCount_[p] >= type) {
      syncCount_[p] = 0;
      due[p] = true;
    }
  }
  const bool deltaMode = get(kDeltaModeIndex, 0) != 0;
  for (int ch = 0; ch < activeChannels(); ++ch) {
    const std::int32_t uv = inputMicrovolts(ch);
    const std::int64_t delta = get(kDeltaIndex, static_cast<std::uint8_t>(ch + 1));
    for (int p = 0; p < 2; ++p) {
      auto& last = lastSent_[p][static_cast<std::size_t>(ch)];
      // In delta-change mode a channel goes out only when it moved by its delta.
      if (!due[p] || (deltaMode && last && std::llabs(std::int64_t{uv} - *last) < delta)) {
        continue;
      }
      out.push_back(pdoFrame(p, ch, uv));
      last = uv;
    }
  }
}

void DaxoNode::remotePdo(int pdo, std::vector<Frame>& out) {
  const int n = activeChannels();
  if (n == 0) {
    return;
  }
  // One channel per request, in turn.
  int& ch = rtrChannel_[static_cast<std::size_t>(pdo)];
  // The number of active channels can shrink between requests, so a position past the end starts
  // again at 0.
  if (ch >= n) {
    ch = 0;
  }
  out.push_back(pdoFrame(pdo, ch, inputMicrovolts(ch)));
  ch = (ch + 1) % n;
}

void DaxoNode::heartbeat(std::vector<Frame>& out) {
  const Millis period{get(kHeartbeatIndex, 0)};
  if (period.count() == 0 || now_ < nextHeartbeat_) {
    return;
  }
  out.push_back(makeFrame(static_cast<std::uint16_t>(kErrorControlBase + id_), {stateByte()}));
  nextHeartbeat_ += period;
  // Adding whole periods keeps a steady rhythm, but after a gap the schedule restarts from now_
  // rather than sending one heartbeat per call to catch up. For example, with period 100, next 100
  // and now 350, one heartbeat is sent and next becomes 450.
  if (nextHeartbeat_ <= now_) {
    nextHeartbeat_ = now_ + period;
  }
}

void DaxoNode::windowCheck(std::vector<Frame>& out) {
  if (state_ == NmtState::Stopped ||
      (lastWindowCheck_ && now_ - *lastWindowCheck_ < kWindowCheckPeriod)) {
    return;
  }
  lastWindowCheck_ = now_;
  const bool windowMode = get(kWindowModeIndex, 0) != 0;
  const auto emcyId = static_cast<std::uint16_t>(kEmcyBase + id_);
  // Every channel is visited, not only the active ones, so a channel that went inactive, or a
  // window mode switched off, clears its report.
  for (int ch = 0; ch < kChannelCount; ++ch) {
    bool outside = false;
    std::int32_t uv = 0;
    std::uint16_t code = 0;
    if (windowMode && ch < activeChannels()) {
      uv = inputMicrovolts(ch);
      const auto sub = static_cast<std::uint8_t>(ch + 1);
      if (uv > get(kUpperLimitIndex, sub)) {
        outside = true;
        code = kEmcyAboveUpper;
      } else if (uv < get(kLowerLimitIndex, sub)) {
        outside = true;
        code = kEmcyBelowLower;
      }
    }
    bool& reported = outside_[static_cast<std::size_t>(ch)];
    // Only one emergency is sent per excursion: reported stays set until the channel is back
    // inside its window, so a channel that stays outside does not repeat it.
    if (outside && !reported) {
      reported = true;
      std::int64_t& counter = valueRef(kExceedCounterIndex, 0);
      // The exceed counter stops at 255.
      counter = std::min<std::int64_t>(counter + 1, 0xFF);
      valueRef(0x1001, 0) = kErrorRegisterWindow;
      std::uint8_t codeBytes[2];
      std::uint8_t raw[4];
      velnor::canopen::putU16(codeBytes, static_cast<std::uint16_t>(code));
      velnor::canopen::putU32(raw, static_cast<std::uint32_t>(uv));
      // Error code, error register, then channel and reading in µV.
      out.push_back(
          makeFrame(emcyId, {codeBytes[0], codeBytes[1], kErrorRegisterWindow,
                             static_cast<std::uint8_t>(ch), raw[0], raw[1], raw[2], raw[3]}));
    } else if (!outside) {
      reported = false;
    }
  }
  const bool any = std::any_of(outside_.begin(), outside_.end(), [](bool b) { return b; });
  // Once no channel is outside but the error register is still set, a single all-zero emergency
  // reports that the error has cleared.
  if (!any && get(0x1001, 0) != 0) {
    // CiA 301: error reset, all errors gone.
    valueRef(0x1001, 0) = 0;
    out.push_back(makeFrame(emcyId, {0, 0, 0, 0, 0, 0, 0, 0}));
  }
}

std::vector<Frame> DaxoNode::release(std::vector<Frame> frames) {
  if (options_.silent) {
    return {};
  }
  // With a delay, each frame waits in delayed_ until now_ + delay and tick releases it. The queue
  // stays in time order while the delay is unchanged, because now_ never decreases.
  if (options_.delay.count() <= 0) {
    return frames;
  }
  for (Frame& f : frames) {
    delayed_.emplace_back(now_ + options_.delay, f);
  }
  return {};
}

std::optional<Millis> DaxoNode::nextDue() const {
  std::optional<Millis> due;
  // Returns the earliest pending time, or nullopt when nothing is scheduled; in that case
  // BusRunner sleeps the full kMaxSleepMs.
  auto consider = [&due](Millis t) { due = due ? std::min(*due, t) : t; };
  if (!delayed_.empty()) {
    consider(delayed_.front().first);
  }
  if (state_ != NmtState::Initialising) {
    if (get(kHeartbeatIndex, 0) != 0) {
      consider(nextHeartbeat_);
    }
    // The window check runs while window mode is on, and once more after it
    // went off with an error still standing (the error reset).
    if (state_ != NmtState::Stopped && (get(kWindowModeIndex, 0) != 0 || get(0x1001, 0) != 0)) {
      // Before the first window check it reports now_, so the check runs on the next tick.
      consider(lastWindowCheck_ ? *lastWindowCheck_ + kWindowCheckPeriod : now_);
    }
  }
  return due;
}

std::vector<Frame> DaxoNode::tick(Millis now) {
  std::vector<Frame> out;
  now_ = std::max(now_, now);
  // Delayed frames go out before this tick's heartbeat and emergencies, keeping the order in which
  // they were produced.
  while (!delayed_.empty() && delayed_.front().first <= now_) {
    out.push_back(delayed_.front().second);
    delayed_.pop_front();
  }
  if (state_ != NmtState::Initialising) {
    heartbeat(out);
    windowCheck(out);
  }
  // A silent node drops every frame, delayed ones included, while its state keeps advancing.
  if (options_.silent) {
    out.clear();
  }
  return out;
}

}  // namespace daxo
