// What the port tests share: a view that records its lines with their kinds
// and its node-list refreshes, a fake server that records what is sent and
// may answer at once, and a FILETIME from a UTC calendar time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gui_tool/port/canopen_port.h"
#include "tests/support/fake_server.h"
#include "tests/support/file_time.h"

namespace port_test {

using velnor_test::FakeServer;
using velnor_test::fileTimeUtc;
using velnor_test::SentFrame;

struct Line {
  std::string text;
  LineKind kind;
  bool operator==(const Line&) const = default;
};

// Records lines and refreshes from any thread; the node list is walked on
// the calling thread, as the port window does.
class RecordingView final : public IPortView {
 public:
  explicit RecordingView(CCanopenPort* port = nullptr) : port_(port) {}

  void appendLine(const char* text, LineKind kind) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({text, kind});
    changed_.notify_all();
  }
  void refreshNodeList() override {
    std::vector<int> ids;
    if (port_ != nullptr) {
      CNodeRecord node;
      for (bool more = port_->firstNode(&node); more; more = port_->nextNode(&node))
        ids.push_back(node.m_nodeId);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    refreshes_.push_back(std::move(ids));
    changed_.notify_all();
  }
  int selectedNodeId() override { return -1; }

  std::vector<Line> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const Line& l : lines())
      out.push_back(l.text);
    return out;
  }
  std::vector<std::vector<int>> refreshes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return refreshes_;
  }
  // For waitFor predicates, which run with the lock held.
  const std::vector<std::vector<int>>& refreshesUnlocked() const { return refreshes_; }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
    refreshes_.clear();
  }
  // Waits (generously) until pred holds for the lines; false on time-out.
  bool waitFor(const std::function<bool(const std::vector<Line>&)>& pred,
               std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pred(lines_); });
  }
  bool waitForText(const std::string& part) {
    return waitFor([&](const std::vector<Line>& lines) {
      for (const Line& l : lines)
        if (l.text.find(part) != std::string::npos)
          return true;
      return false;
    });
  }

 private:
  CCanopenPort* port_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Line> lines_;
  std::vector<std::vector<int>> refreshes_;
};

// Puts a fake server into a port as openServer would (without COM) and
// opens the bus "KVCANserver+:0" at 125000.
inline void attachFake(CCanPort& port, FakeServer& server) {
  port.m_server = &server;  // takes a reference
  port.m_type = CANLIB_SERVER;
  port.m_open = true;
  port.initialiseBus("0", "125000");
}

// A received frame record.
inline CCanMessage frame(int id, std::vector<std::uint8_t> data, int rtr = 0, int len = -1) {
  CCanMessage m;
  m.m_cobID = static_cast<unsigned short>(id);
  m.m_rtr = static_cast<unsigned char>(rtr);
  m.m_len = static_cast<unsigned char>(len >= 0 ? len : static_cast<int>(data.size()));
  for (std::size_t i = 0; i < data.size() && i < 8; ++i)
    m.m_data[i] = data[i];
  m.m_timestamp = fileTimeUtc(2024, 3, 5, 14, 7, 9, 42);
  m.m_bus = "KVCANserver+:0";
  return m;
}

constexpr const char* kTime = "14:07:09.042";

// initialiseBus refused before asking a server: no server, or an empty bus
// name or parameters. Such a failure carries no HRESULT.
inline void expectNoServerOrText(const velnor::Result<void>& result, const char* why = "") {
  EXPECT_FALSE(result.ok()) << why;
  EXPECT_EQ(result.code(), std::nullopt) << why;
}

}  // namespace port_test
