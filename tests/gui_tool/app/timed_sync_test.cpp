// Timed SYNC: a SYNC at once and one each period after, on a clock the test
// moves on; nothing while inactive or below a second; a restart takes the
// new period; a stop, even one right after the start, ends the thread.
#include "gui_tool/app/timed_sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace trellan {
namespace {

constexpr auto kDeadline = std::chrono::seconds(60);

// The sender and the clock of one TimedSync. A period passes only when the
// test says so; the stop event ends a wait at once.
class FakeClock {
 public:
  FakeClock() : tick_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
  ~FakeClock() { CloseHandle(tick_); }

  TimedSync::Send sender() {
    return [this] {
      std::lock_guard<std::mutex> hold(lock_);
      ++sends_;
      changed_.notify_all();
    };
  }
  TimedSync::Wait clock() {
    return [this](HANDLE stop, DWORD milliseconds) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        waits_.push_back(milliseconds);
        changed_.notify_all();
      }
      const HANDLE events[] = {stop, tick_};
      const DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
      return woken == WAIT_OBJECT_0 + 1 ? static_cast<DWORD>(WAIT_TIMEOUT) : woken;
    };
  }

  // One period passes for the thread's current wait.
  void elapse() { SetEvent(tick_); }

  // Waits until the thread has sent `sends` SYNCs and is waiting for the
  // next period; the periods it has waited for so far.
  std::vector<DWORD> waitingAfter(int sends) {
    std::unique_lock<std::mutex> hold(lock_);
    const bool reached = changed_.wait_for(hold, kDeadline, [&] {
      return sends_ == sends && waits_.size() == static_cast<std::size_t>(sends);
    });
    EXPECT_TRUE(reached) << "sends " << sends_ << ", waits " << waits_.size();
    return waits_;
  }

  int sends() {
    std::lock_guard<std::mutex> hold(lock_);
    return sends_;
  }

 private:
  const HANDLE tick_;  // auto-reset: one period per elapse()
  std::mutex lock_;
  std::condition_variable changed_;
  int sends_ = 0;
  std::vector<DWORD> waits_;
};

TEST(TimedSync, SendsAtOnceThenOnceEachPeriodUntilStopped) {
  FakeClock fake;
  TimedSync sync(fake.sender(), fake.clock());
  EXPECT_EQ(sync.setInterval(2), 2);
  sync.setActive(true);
  ASSERT_TRUE(sync.restart().ok());
  EXPECT_TRUE(sync.running());
  EXPECT_EQ(fake.waitingAfter(1), std::vector<DWORD>{2000});
  fake.elapse();
  fake.waitingAfter(2);
  fake.elapse();
  EXPECT_EQ(fake.waitingAfter(3), (std::vector<DWORD>{2000, 2000, 2000}));
  sync.stop();
  EXPECT_FALSE(sync.running());
  EXPECT_EQ(fake.sends(), 3);
  sync.stop();  // a second stop has nothing to do
}

TEST(TimedSync, InactiveOrBelowASecondStartsNothing) {
  struct Case {
    bool active;
    int seconds;
    int stored;
  };
  for (const Case& c : {Case{false, 5, 5}, Case{true, 0, 0}, Case{true, -3, 0}}) {
    SCOPED_TRACE(c.seconds);
    FakeClock fake;
    TimedSync sync(fake.sender(), fake.clock());
    sync.setActive(c.active);
    EXPECT_EQ(sync.setInterval(c.seconds), c.stored);
    EXPECT_EQ(sync.interval(), c.stored);
    ASSERT_TRUE(sync.restart().ok());
    EXPECT_FALSE(sync.running());
    EXPECT_FALSE(sync.active());
    EXPECT_EQ(fake.sends(), 0);
  }
}

TEST(TimedSync, TheLongestPeriodFitsTheWait) {
  FakeClock fake;
  TimedSync sync(fake.sender(), fake.clock());
  EXPECT_EQ(sync.setInterval(INT_MAX), kMaxSyncIntervalS);
  sync.setActive(true);
  ASSERT_TRUE(sync.restart().ok());
  EXPECT_EQ(fake.waitingAfter(1), std::vector<DWORD>{4294967000u});
}

// A new period reaches only a new thread, whose first SYNC goes at once and
// whose stop event no longer holds the old thread's stop.
TEST(TimedSync, ARestartTakesTheNewPeriod) {
  FakeClock fake;
  TimedSync sync(fake.sender(), fake.clock());
  sync.setInterval(2);
  sync.setActive(true);
  ASSERT_TRUE(sync.restart().ok());
  fake.waitingAfter(1);
  sync.setInterval(5);
  fake.elapse();
  EXPECT_EQ(fake.waitingAfter(2).back(), 2000u);
  ASSERT_TRUE(sync.restart().ok());
  EXPECT_EQ(fake.waitingAfter(3).back(), 5000u);
  fake.elapse();
  EXPECT_EQ(fake.waitingAfter(4).back(), 5000u);

  // Switching off stops the thread and keeps the period.
  sync.setActive(false);
  ASSERT_TRUE(sync.restart().ok());
  EXPECT_FALSE(sync.running());
  EXPECT_EQ(sync.interval(), 5);
}

// On the real clock with the longest period a lost stop would hold the
// thread for weeks: every start here sends its one SYNC and ends at the
// stop, however soon after the start it comes, also when the part goes
// while its thread runs.
TEST(TimedSync, AStopRightAfterTheStartIsNotLost) {
  int sends = 0;
  std::mutex lock;
  const auto send = [&] {
    std::lock_guard<std::mutex> hold(lock);
    ++sends;
  };
  constexpr int kRounds = 50;
  {
    TimedSync sync(send);
    sync.setInterval(kMaxSyncIntervalS);
    sync.setActive(true);
    for (int round = 0; round < kRounds; ++round) {
      ASSERT_TRUE(sync.restart().ok());
    }
    EXPECT_TRUE(sync.running());
  }
  std::lock_guard<std::mutex> hold(lock);
  EXPECT_EQ(sends, kRounds);
}

}  // namespace
}  // namespace trellan
