// Lines pushed one by one from another thread reach a window on its GUI
// thread in batches: far fewer drains than lines, every line in order, the
// last one of a flood not left behind, and a lone line after a quiet spell
// taken by the message at once rather than by the timer.
#include "gui_tool/app/line_hand_over.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/atl/atl_dialog.h"
#include "platform/ui/automation/automation.h"
#include "platform/ui/templates.h"

namespace trellan {
namespace {

namespace ua = velnor::ui::automation;

constexpr int kTemplate = 990;
constexpr UINT kLinesMessage = WM_APP + 2;
constexpr UINT_PTR kTimer = 1;
constexpr auto kDeadline = std::chrono::seconds(60);

// Takes the lines on its thread and records how each batch came.
class Receiver : public CDialogImpl<Receiver> {
 public:
  enum { IDD = kTemplate };
  BEGIN_MSG_MAP(Receiver)
  MESSAGE_HANDLER(kLinesMessage, onLines)
  MESSAGE_HANDLER(WM_TIMER, onTimer)
  END_MSG_MAP()

  LineHandOver handOver{kLinesMessage, kTimer};

  // Waits until `count` lines came, or the deadline.
  bool waitForLines(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return lines_.size() >= count; });
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  int drainsWithLines() {
    std::lock_guard lock(mutex_);
    return drains_;
  }
  bool lastByTimer() {
    std::lock_guard lock(mutex_);
    return last_by_timer_;
  }

 private:
  LRESULT onLines(UINT, WPARAM, LPARAM, BOOL&) {
    take(false);
    return 0;
  }
  LRESULT onTimer(UINT, WPARAM id, LPARAM, BOOL&) {
    EXPECT_EQ(id, kTimer);
    take(true);
    return 0;
  }
  void take(bool by_timer) {
    LineQueue::Batch batch = handOver.take();
    if (batch.lines.empty()) {
      return;
    }
    std::lock_guard lock(mutex_);
    lines_.insert(lines_.end(), batch.lines.begin(), batch.lines.end());
    ++drains_;
    last_by_timer_ = by_timer;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;  // guarded by mutex_
  int drains_ = 0;                  // guarded by mutex_
  bool last_by_timer_ = false;      // guarded by mutex_
};

// The receiver's window on a GUI thread of its own, running its loop.
class ReceiverThread {
 public:
  ReceiverThread() {
    velnor::ui::DialogTemplate dialog;
    dialog.caption = "Lines";
    dialog.cx = 100;
    dialog.cy = 40;
    velnor::ui::registerDialogTemplate(kTemplate, dialog);
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] {
      thread_id_ = GetCurrentThreadId();
      receiver.handOver.setTarget(receiver.Create(nullptr));
      ready.set_value();
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageA(&msg);
      }
      receiver.DestroyWindow();
    });
    ready.get_future().wait();
  }
  ~ReceiverThread() {
    PostThreadMessageA(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  Receiver receiver;

 private:
  std::thread thread_;
  DWORD thread_id_ = 0;
};

std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) {
    out.push_back(std::to_string(i));
  }
  return out;
}

TEST(LineHandOver, PacedFloodComesInBatchesInOrderAndAloneLineAfterItAtOnce) {
  ReceiverThread gui;
  Receiver& receiver = gui.receiver;
  // 20,000 lines a second, evenly spaced as a bus spaces its frames; a
  // producer held up catches up on its schedule.
  constexpr int kLines = 4000;
  std::thread producer([&] {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLines; ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(50) * i);
      receiver.handOver.pushLine(std::to_string(i).c_str());
    }
  });
  producer.join();
  // The last line comes although no push follows it.
  ASSERT_TRUE(receiver.waitForLines(kLines));
  EXPECT_EQ(receiver.lines(), numbered(0, kLines));
  EXPECT_LE(receiver.drainsWithLines(), kLines / 4);
  // The timer stops once it finds nothing: the thread goes idle.
  ASSERT_TRUE(ua::waitIdle(60000));

  receiver.handOver.pushLine("alone");
  ASSERT_TRUE(receiver.waitForLines(kLines + 1));
  EXPECT_EQ(receiver.lines().back(), "alone");
  EXPECT_FALSE(receiver.lastByTimer());
}

}  // namespace
}  // namespace trellan
