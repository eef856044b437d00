// The output writer under a paced flood: few wakes, every line out in
// order, the last one without a flush, and a lone text written at once (its
// wake policy is the pacing step's, tested with it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "console_tool/batched_writer.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = BatchedWriter::Clock;

// A pipe the writer writes into and the test reads from.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read_ = fds[0];
      write_ = fds[1];
    }
  }
  ~Pipe() {
    close(read_);
    close(write_);
  }
  int writeEnd() const { return write_; }

  // Reads until `size` bytes have come; false if the deadline passes first.
  bool readUntil(std::size_t size, std::string& text, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    char chunk[65536];
    while (text.size() < size) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0)
        return false;
      pollfd p{read_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
        continue;
      const ssize_t n = read(read_, chunk, sizeof chunk);
      if (n <= 0)
        return false;
      text.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

std::string line(int n) {
  char text[32];
  const int size = std::snprintf(text, sizeof text, "frame %06d\n", n);
  return std::string(text, static_cast<std::size_t>(size));
}

// Frames 47.6 us apart (a full 1 Mbit/s bus), each due time reached by
// spinning, as a receive thread hands them over. No flush anywhere: the last
// frame must reach the pipe on the writer's own account.
TEST(BatchedWriter, PacedFloodTakesFewWakesAndKeepsEveryLineInOrder) {
  Pipe pipe;
  // The writer thread runs until the process ends, so the writer does too.
  auto* writer = new BatchedWriter(pipe.writeEnd());
  constexpr int kFrames = 3000;
  std::string expected;
  for (int n = 0; n < kFrames; ++n)
    expected += line(n);
  std::thread feeder([writer] {
    const auto begin = Clock::now();
    for (int n = 0; n < kFrames; ++n) {
      const auto due = begin + std::chrono::nanoseconds(47'619LL * n);
      while (Clock::now() < due)
        std::this_thread::yield();
      const std::string text = line(n);
      writer->hand(text.data(), text.size());
    }
  });
  std::string got;
  const bool all = pipe.readUntil(expected.size(), got, std::chrono::seconds(60));
  feeder.join();
  ASSERT_TRUE(all) << "stranded after " << got.size() << " of " << expected.size() << " bytes";
  EXPECT_EQ(got, expected);
  // About one wake per millisecond of the ~143 ms flood; one per frame
  // would be 3000.
  EXPECT_LT(writer->wakeups(), static_cast<std::uint64_t>(kFrames / 4));
}

// A text that comes alone is written without waiting for a timer: with a gap
// of an hour it would otherwise never come in the test's time.
TEST(BatchedWriter, LoneTextIsWrittenAtOnce) {
  Pipe pipe;
  auto* writer = new BatchedWriter(pipe.writeEnd(), std::chrono::hours(1));
  const std::string text = line(7);
  writer->hand(text.data(), text.size());
  std::string got;
  ASSERT_TRUE(pipe.readUntil(text.size(), got, std::chrono::seconds(60)));
  EXPECT_EQ(got, text);
}

// Request and reply, back to back: each reply comes inside the gap after the
// previous one's write, yet none waits for the gap (of an hour here) to end.
TEST(BatchedWriter, TheAnswerToEachSendIsWrittenAtOnce) {
  Pipe pipe;
  auto* writer = new BatchedWriter(pipe.writeEnd(), std::chrono::hours(1));
  std::string got;
  std::string expected;
  for (int n = 0; n < 5; ++n) {
    writer->expectAnswer();
    const std::string text = line(n);
    expected += text;
    writer->hand(text.data(), text.size());
    ASSERT_TRUE(pipe.readUntil(expected.size(), got, std::chrono::seconds(60))) << "reply " << n;
  }
  EXPECT_EQ(got, expected);
}

// A burst handed over faster than the writer's gap, then silence: the tail
// of the burst still goes out without a flush.
TEST(BatchedWriter, LastTextOfABurstIsNotStranded) {
  Pipe pipe;
  auto* writer = new BatchedWriter(pipe.writeEnd(), milliseconds(20));
  std::string expected;
  for (int n = 0; n < 200; ++n) {
    const std::string text = line(n);
    expected += text;
    writer->hand(text.data(), text.size());
  }
  std::string got;
  ASSERT_TRUE(pipe.readUntil(expected.size(), got, std::chrono::seconds(60)));
  EXPECT_EQ(got, expected);
}

}  // namespace
