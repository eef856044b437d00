// The hand-over of lines to the GUI thread: order, one post per drain, and
// bounded memory with every drop reported in place.
#include "gui_tool/app/line_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace trellan {
namespace {

TEST(LineQueue, OnePostPerDrainAndLinesInCallOrder) {
  LineQueue queue;
  EXPECT_TRUE(queue.pushLine("a"));
  EXPECT_FALSE(queue.pushLine("b"));
  EXPECT_FALSE(queue.pushNodes({"0x05"}, "1"));
  // The first push after a drain returns true and the pushes after it return false, so one post
  // covers everything queued until the next drain; the node list pushed meanwhile comes in the
  // same batch.
  LineQueue::Batch batch = queue.drain();
  EXPECT_EQ(batch.lines, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(batch.nodes);
  EXPECT_EQ(*batch.nodes, std::vector<std::string>{"0x05"});
  EXPECT_EQ(batch.nodeCount, "1");
  EXPECT_TRUE(queue.pushLine("c"));
  // The node list comes only with the first drain after it is pushed; a later batch has none.
  EXPECT_FALSE(queue.drain().nodes);
}

TEST(LineQueue, TheNewestNodeListReplacesOneNotYetShown) {
  LineQueue queue;
  queue.pushNodes({"0x05"}, "1");
  queue.pushNodes({"0x05", "0x10"}, "2");
  const LineQueue::Batch batch = queue.drain();
  EXPECT_EQ(*batch.nodes, (std::vector<std::string>{"0x05", "0x10"}));
  EXPECT_EQ(batch.nodeCount, "2");
}

TEST(LineQueue, WhenFullDropsAreCountedAndReportedAtTheGap) {
  // With room for 3 lines, 1 to 3 are kept and 4 and 5 are dropped, so the batch ends with a
  // report of 2 drops.
  LineQueue queue(3);
  for (const char* line : {"1", "2", "3", "4", "5"}) {
    queue.pushLine(line);
  }
  EXPECT_EQ(queue.drain().lines,
            (std::vector<std::string>{"1", "2", "3", LineQueue::dropReport(2)}));
  queue.pushLine("6");
  queue.pushLine("7");
  queue.pushLine("8");
  queue.pushLine("9");
  // Room again after a drain: the report comes before the next line kept.
  const auto first = queue.drain().lines;
  // The drain made room for 6, 7 and 8; 9 is dropped and its report follows them.
  EXPECT_EQ(first, (std::vector<std::string>{"6", "7", "8", LineQueue::dropReport(1)}));
  // The total counts the 2 earlier drops plus this 1.
  EXPECT_EQ(queue.droppedTotal(), 3u);
  EXPECT_EQ(LineQueue::dropReport(2),
            "*ERROR*: 2 lines dropped: the window could not keep up with the bus");
}

TEST(LineQueue, ProducersOnManyThreadsLoseNothingBelowTheLimit) {
  LineQueue queue;
  constexpr int kThreads = 4, kLines = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&queue, t] {
      for (int i = 0; i < kLines; ++i) {
        queue.pushLine((std::to_string(t) + ":" + std::to_string(i)).c_str());
      }
    });
  }
  std::vector<std::string> all;
  // Draining runs while the producers still push, until all 4 × 5000 lines have come.
  while (all.size() < static_cast<std::size_t>(kThreads * kLines)) {
    auto batch = queue.drain();
    all.insert(all.end(), batch.lines.begin(), batch.lines.end());
  }
  for (auto& thread : threads) {
    thread.join();
  }
  // Each producer's lines keep their order.
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : all) {
    // The producer's index is one digit, since there are fewer than ten threads.
    const int t = line[0] - '0';
    EXPECT_EQ(line, std::to_string(t) + ":" + std::to_string(next[t]++));
  }
  EXPECT_EQ(queue.droppedTotal(), 0u);
}

}  // namespace
}  // namespace trellan
