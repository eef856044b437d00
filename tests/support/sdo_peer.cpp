/*
 * start attaches a port to the bus, powers the simulated board on, sends its boot-up frames, and
 * then starts a thread running run. That loop waits up to 10 ms for a frame, advances the board's
 * clock through tick, and feeds each standard data frame to the board. For an SDO request to the
 * node, it lets the script put frames on the bus first and drop the board's answer. mutex_ is
 * released only while waiting on the port, so setScript and withNode run between frames.
 * strayAnswers builds tables of look-alike frames for scripts to send.
 */
#include "tests/support/sdo_peer.h"

#include <algorithm>
#include <chrono>

#include "canopen/identifiers.h"
#include "sim/bus_runner.h"

namespace velnor_test {
namespace {

// How long the peer's thread waits for a frame before it lets the board's
// clock run (heartbeats, held-back answers).
constexpr int kPollMs = 10;

// Milliseconds since the peer was made; the board's clock runs on this.
daxo::Millis sinceStart(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<daxo::Millis>(std::chrono::steady_clock::now() - start);
}

}  // namespace

vcan::Frame dataFrame(std::uint32_t id, std::initializer_list<std::uint8_t> bytes) {
  vcan::Frame frame;
  frame.id = id;
  // Bytes past the eighth are dropped: ten bytes give dlc 8.
  frame.dlc = static_cast<std::uint8_t>(std::min<std::size_t>(bytes.size(), 8));
  std::copy_n(bytes.begin(), frame.dlc, frame.data);
  return frame;
}

std::vector<StrayAnswers> strayAnswers(const vcan::Frame& request) {
  using velnor::canopen::kSdoCommandMask;
  using velnor::canopen::kSdoInitiateUpload;
  // The node is the request's offset from the SDO receive base. The other node is node % 127 + 1,
  // so node 5 gives 6 and node 127 wraps to 1, never equal to the node itself.
  const std::uint32_t node = request.id - velnor::canopen::kSdoRxBase;
  const std::uint32_t answerId = velnor::canopen::kSdoTxBase + node;
  const std::uint32_t otherNodeId = velnor::canopen::kSdoTxBase + (node % 127) + 1;
  const bool upload = (request.data[0] & kSdoCommandMask) == kSdoInitiateUpload;
  // The answer's command byte and the other transfer's.
  const std::uint8_t own = upload ? 0x43 : 0x60;
  const std::uint8_t other = upload ? 0x60 : 0x43;
  const std::uint8_t lo = request.data[1];
  const std::uint8_t hi = request.data[2];
  const std::uint8_t sub = request.data[3];
  const auto nextLo = static_cast<std::uint8_t>(lo + 1);
  const auto nextSub = static_cast<std::uint8_t>(sub + 1);
  auto answer = [&](std::uint32_t id, std::uint8_t command, std::uint8_t l, std::uint8_t s) {
    return dataFrame(id, {command, l, hi, s, 0xde, 0xad, 0xbe, 0xef});
  };
  vcan::Frame shortAnswer = answer(answerId, own, lo, sub);
  shortAnswer.dlc = upload ? 7 : 3;
  std::vector<StrayAnswers> rows = {
      {"the other transfer's answer", {answer(answerId, other, lo, sub)}},
      {"another node", {answer(otherNodeId, own, lo, sub)}},
      {"a PDO", {answer(velnor::canopen::kTpdo1Base + node, own, lo, sub)}},
      {"another master's request", {answer(request.id, own, lo, sub)}},
      {"another index", {answer(answerId, own, nextLo, sub)}},
      {"another sub-index", {answer(answerId, own, lo, nextSub)}},
      {"too short", {shortAnswer}},
      {"an abort of another object", {answer(answerId, 0x80, lo, nextSub)}},
      {"an abort of another node", {answer(otherNodeId, 0x80, lo, sub)}},
  };
  StrayAnswers flood{"a flood of unrelated replies", {}};
  // 100 rounds of the nine rows give 900 frames. Byte 4 carries the round number, so the copies of
  // one row differ from round to round.
  for (int round = 0; round < 100; ++round) {
    for (const StrayAnswers& row : rows) {
      for (vcan::Frame f : row.frames) {
        f.data[4] = static_cast<std::uint8_t>(round);
        flood.frames.push_back(f);
      }
    }
  }
  // The flood goes last, after the rows it was built from.
  rows.push_back(std::move(flood));
  return rows;
}

std::vector<vcan::Frame> allStrayAnswers(const vcan::Frame& request) {
  std::vector<vcan::Frame> frames;
  for (const StrayAnswers& row : strayAnswers(request)) {
    frames.insert(frames.end(), row.frames.begin(), row.frames.end());
  }
  return frames;
}

std::unique_ptr<SdoPeer> SdoPeer::start(int number, std::uint8_t node, std::string& error) {
  std::shared_ptr<vcan::Bus> bus = vcan::Bus::open(number, &error);
  if (!bus) {
    return nullptr;
  }
  vcan::AttachOptions options;
  options.on_bus = true;
  options.label = "sdo peer " + std::to_string(node);
  std::unique_ptr<vcan::Port> port = bus->attach(options, &error);
  if (!port) {
    return nullptr;
  }
  // Made with new because the constructor is private and out of make_unique's reach.
  std::unique_ptr<SdoPeer> peer(new SdoPeer(node, std::move(port)));
  // Powered on before start returns, so that what a test sets on the board
  // is not undone by the loading of its power-on values.
  for (const daxo::Frame& f : peer->node_.powerOn(sinceStart(peer->start_))) {
    peer->send(daxo::toBus(f));
  }
  // The thread holds a raw pointer. The destructor joins the thread before the peer is freed.
  peer->thread_ = std::thread([p = peer.get()] { p->run(); });
  return peer;
}

SdoPeer::SdoPeer(std::uint8_t node, std::unique_ptr<vcan::Port> port)
    : node_id_(node), port_(std::move(port)), node_(node) {}

SdoPeer::~SdoPeer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // stop_ is set before the join. run sees it after its current read, which waits at most kPollMs.
  thread_.join();
}

void SdoPeer::setScript(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

void SdoPeer::withNode(const std::function<void(daxo::DaxoNode&)>& fn) {
  std::lock_guard lock(mutex_);
  fn(node_);
}

void SdoPeer::send(const vcan::Frame& frame) {
  // On bus-off the port is reset so later frames can still go out; the failed frame itself is not
  // sent again.
  if (port_->write(frame) == vcan::WriteResult::kBusOff) {
    port_->reset(false);
  }
}

void SdoPeer::run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // The lock is dropped only while waiting on the port, so setScript and withNode wait at most
    // one poll.
    lock.unlock();
    vcan::Frame received;
    const bool got = port_->read(received, kPollMs) == vcan::ReadResult::kFrame;
    lock.lock();
    // tick runs on every pass, frame or not, so heartbeats and held-back answers go out even on a
    // quiet bus.
    std::vector<daxo::Frame> out = node_.tick(sinceStart(start_));
    // Error frames and extended frames never reach the board.
    if (got && !received.error && !received.extended) {
      std::vector<daxo::Frame> answer = node_.onFrame(daxo::fromBus(received));
      const bool request =
          !received.remote && received.id == velnor::canopen::kSdoRxBase + node_id_;
      // The board has already taken the request by this point, so a script that withholds its
      // answer leaves the board's state changed and drops only the reply.
      if (request && script_) {
        const PeerAnswer scripted = script_(received);
        for (const vcan::Frame& f : scripted.before) {
          send(f);
        }
        if (!scripted.board) {
          answer.clear();
        }
      }
      out.insert(out.end(), answer.begin(), answer.end());
    }
    // Ticked frames go before the board's answer, and scripted frames go before both.
    for (const daxo::Frame& f : out) {
      send(daxo::toBus(f));
    }
  }
}

}  // namespace velnor_test
