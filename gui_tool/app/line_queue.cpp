/*
 * One mutex guards the queued lines, the newest node list and the drop counts. Pushes append and
 * ask LinePacing whether to post; drain swaps everything out and tells the pacing whether anything
 * was taken.
 */
#include "gui_tool/app/line_queue.h"

#include <utility>

namespace trellan {

std::string LineQueue::dropReport(std::uint64_t dropped) {
  return "*ERROR*: " + std::to_string(dropped) +
         " lines dropped: the window could not keep up with the bus";
}

bool LineQueue::pushLine(const char* text) {
  velnor::MutexLock lock(mutex_);
  // At the cap the line is lost but counted, and onPush is still asked, so a full queue still gets
  // its drain message.
  if (lines_.size() >= max_queued_) {
    ++dropped_;
    ++dropped_total_;
    return pacing_.onPush();
  }
  // The report goes in before the first accepted line after a gap: with 3 drops, "*ERROR*: 3 lines
  // dropped..." comes right before it.
  if (dropped_ != 0) {
    lines_.push_back(dropReport(dropped_));
    dropped_ = 0;
  }
  lines_.emplace_back(text);
  return pacing_.onPush();
}

bool LineQueue::pushNodes(std::vector<std::string> nodes, std::string count) {
  velnor::MutexLock lock(mutex_);
  nodes_ = std::move(nodes);
  node_count_ = std::move(count);
  return pacing_.onPush();
}

LineQueue::Batch LineQueue::drain(LinePacing::Clock::time_point now) {
  Batch batch;
  velnor::MutexLock lock(mutex_);
  // Drops with no later accepted line are reported here, so a gap at the end still shows.
  if (dropped_ != 0) {
    lines_.push_back(dropReport(dropped_));
    dropped_ = 0;
  }
  batch.lines.swap(lines_);
  batch.nodes = std::move(nodes_);
  nodes_.reset();
  batch.nodeCount = std::move(node_count_);
  batch.tick = pacing_.onDrain(!batch.lines.empty() || batch.nodes.has_value(), now);
  return batch;
}

std::uint64_t LineQueue::droppedTotal() const {
  velnor::MutexLock lock(mutex_);
  return dropped_total_;
}

}  // namespace trellan
