/*
 * Pushes lines and node lists into the queue from any thread, posting the drain message when the
 * pacing asks. On the GUI thread, take() drains the queue and starts or stops the timer to match
 * the batch's tick flag.
 */
#include "gui_tool/app/line_hand_over.h"

#include <utility>

namespace trellan {

void LineHandOver::post() {
  PostMessageA(target_, message_, 0, 0);
}

void LineHandOver::pushLine(const char* text) {
  if (queue_.pushLine(text)) {
    post();
  }
}

void LineHandOver::pushNodes(std::vector<std::string> nodes, std::string count) {
  if (queue_.pushNodes(std::move(nodes), std::move(count))) {
    post();
  }
}

LineQueue::Batch LineHandOver::take() {
  LineQueue::Batch batch = queue_.drain();
  // The timer starts only on the first busy drain and stops on the first idle one, so repeated
  // ticks never set it again.
  if (batch.tick && !timer_running_) {
    // A timer that cannot be set leaves the lines to the message.
    timer_running_ = SetTimer(target_, timer_id_, LinePacing::kTick.count(), nullptr) != 0;
    if (!timer_running_) {
      post();
    }
  } else if (!batch.tick && timer_running_) {
    KillTimer(target_, timer_id_);
    timer_running_ = false;
  }
  return batch;
}

}  // namespace trellan
