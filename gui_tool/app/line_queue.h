// The hand-over of a port window's lines and node-list texts from any thread
// to the GUI thread. Producers push under a short lock and never wait for
// the GUI thread; a push asks the caller to post one message, whose handler
// takes everything queued in one go, when no such message is on its way and
// the GUI thread's timer is not taking the lines (see LinePacing).
//
// Memory stays bounded when the GUI thread falls behind: past kMaxQueued
// lines new lines are dropped and counted, and the count comes out as one
// status line at the place of the gap, so the list and the log say so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui_tool/app/line_pacing.h"
#include "platform/win32/thread_safety.h"

namespace trellan {

class LineQueue {
 public:
  static constexpr std::size_t kMaxQueued = 100000;

  struct Batch {
    std::vector<std::string> lines;                 // in push order, drop reports included
    std::optional<std::vector<std::string>> nodes;  // the newest node list, if one came
    std::string nodeCount;
    bool tick = false;  // the GUI thread's timer is to run: it takes what comes next
  };

  explicit LineQueue(std::size_t max_queued = kMaxQueued) : max_queued_(max_queued) {}

  // Any thread. True when the caller must post the drain message.
  bool pushLine(const char* text) VELNOR_EXCLUDES(mutex_);
  // Any thread. A later node list replaces one not yet drained.
  bool pushNodes(std::vector<std::string> nodes, std::string count) VELNOR_EXCLUDES(mutex_);
  // GUI thread, on the message or a tick at `now`: everything queued.
  Batch drain(LinePacing::Clock::time_point now = LinePacing::Clock::now()) VELNOR_EXCLUDES(mutex_);

  // The text of the status line that reports `dropped` lost lines.
  static std::string dropReport(std::uint64_t dropped);

  std::uint64_t droppedTotal() const VELNOR_EXCLUDES(mutex_);

 private:
  mutable velnor::Mutex mutex_;
  std::vector<std::string> lines_ VELNOR_GUARDED_BY(mutex_);
  std::optional<std::vector<std::string>> nodes_ VELNOR_GUARDED_BY(mutex_);
  std::string node_count_ VELNOR_GUARDED_BY(mutex_);
  // Lines dropped since the last report.
  std::uint64_t dropped_ VELNOR_GUARDED_BY(mutex_) = 0;
  std::uint64_t dropped_total_ VELNOR_GUARDED_BY(mutex_) = 0;
  LinePacing pacing_ VELNOR_GUARDED_BY(mutex_);
  const std::size_t max_queued_;
};

}  // namespace trellan
