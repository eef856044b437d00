// Writing a whole text: a descriptor that takes it in pieces gets all of it,
// in order; one that takes nothing gives the error.
#include "platform/posix/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace velnor::posix {
namespace {

TEST(WriteAll, APipeThatTakesPiecesGetsTheWholeTextInOrder) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // Far more than a pipe holds, so the writes come back short.
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i)
    text += std::to_string(i) + '\n';
  std::string read;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0)
      read.append(buffer, static_cast<std::size_t>(got));
  });
  EXPECT_FALSE(writeAll(ends[1], text));
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_EQ(read, text);
}

TEST(WriteAll, ADescriptorThatTakesNothingGivesTheError) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  EXPECT_EQ(writeAll(ends[0], "text"), std::errc::bad_file_descriptor);  // the read end
  EXPECT_FALSE(writeAll(ends[1], ""));
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace velnor::posix
