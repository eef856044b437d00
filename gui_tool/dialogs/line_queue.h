// The hand-over of a port window's lines and node-list texts from any thread
// to the GUI thread. Producers push under a short lock and never wait for
// the GUI thread; the first push after a drain asks the caller to post one
// message, whose handler takes everything queued in one go.
//
// Memory stays bounded when the GUI thread falls behind: past kMaxQueued
// lines new lines are dropped and counted, and the count comes out as one
// status line at the place of the gap, so the list and the log say so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trellan {

class LineQueue {
 public:
  static constexpr std::size_t kMaxQueued = 100000;

  struct Batch {
    std::vector<std::string> lines;                 // in push order, drop reports included
    std::optional<std::vector<std::string>> nodes;  // the newest node list, if one came
    std::string nodeCount;
  };

  explicit LineQueue(std::size_t max_queued = kMaxQueued) : max_queued_(max_queued) {}

  // Any thread. True when the caller must post the drain message.
  bool pushLine(const char* text);
  // Any thread. A later node list replaces one not yet drained.
  bool pushNodes(std::vector<std::string> nodes, std::string count);
  // GUI thread: everything queued; the next push asks for a post again.
  Batch drain();

  // The text of the status line that reports `dropped` lost lines.
  static std::string dropReport(std::uint64_t dropped);

  std::uint64_t droppedTotal() const;

 private:
  bool schedule();  // requires mutex_

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;                 // guarded by mutex_
  std::optional<std::vector<std::string>> nodes_;  // guarded by mutex_
  std::string node_count_;                         // guarded by mutex_
  std::uint64_t dropped_ = 0;        // lines dropped since the last report; guarded by mutex_
  std::uint64_t dropped_total_ = 0;  // guarded by mutex_
  bool posted_ = false;              // a drain message is on its way; guarded by mutex_
  const std::size_t max_queued_;
};

}  // namespace trellan
