// The message log: the setup rules of logging and its file name, appending
// to what a file holds, a batch of whole lines in one write, and names that
// the open helper refuses.
#include "gui_tool/app/message_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace trellan {
namespace {

class MessageLogFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TempDir() + "trellan-log-" + std::to_string(getpid()) + "-" +
           testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = dir_ + "/messages.log";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string content(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
  std::string path_;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The count of write system calls this process has made so far, or -1 when
// the system does not tell.
long writeCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") {
      return value;
    }
  }
  return -1;
}

TEST_F(MessageLogFile, AppendsToWhatTheFileHoldsAndNeverTruncates) {
  {
    std::ofstream old(path_, std::ios::binary);
    old << "kept 1\nkept 2\n";
  }
  MessageLog log;
  EXPECT_TRUE(log.configure(true, path_));
  EXPECT_TRUE(log.logging());
  log.write({"12:00:00 0x080 SYNC"});
  log.write({"status line", "12:00:01 0x701 05"});
  EXPECT_EQ(content(path_),
            "kept 1\nkept 2\n12:00:00 0x080 SYNC\nstatus line\n12:00:01 0x701 05\n");

  // Off keeps the name; on again with it reopens the same file and appends.
  EXPECT_TRUE(log.configure(false, path_));
  EXPECT_FALSE(log.logging());
  EXPECT_EQ(log.fileName(), path_);
  log.write({"not logged"});
  EXPECT_TRUE(log.configure(true, path_));
  log.write({"again"});
  EXPECT_EQ(content(path_),
            "kept 1\nkept 2\n12:00:00 0x080 SYNC\nstatus line\n12:00:01 0x701 05\nagain\n");
}

TEST_F(MessageLogFile, SetupRules) {
  const std::string other = dir_ + "/other.log";
  MessageLog log;

  // On without a name: logging stays off, nothing written anywhere.
  EXPECT_TRUE(log.configure(true, ""));
  EXPECT_FALSE(log.logging());
  EXPECT_EQ(log.fileName(), "");

  ASSERT_TRUE(log.configure(true, path_));
  // The same name again changes nothing and the file stays open.
  EXPECT_FALSE(log.configure(true, path_));
  EXPECT_TRUE(log.logging());
  log.write({"first"});

  // Another name moves the log to it.
  EXPECT_TRUE(log.configure(true, other));
  EXPECT_EQ(log.fileName(), other);
  log.write({"second"});
  EXPECT_EQ(content(path_), "first\n");
  EXPECT_EQ(content(other), "second\n");

  // On with an empty name while open: off, name emptied.
  EXPECT_TRUE(log.configure(true, ""));
  EXPECT_FALSE(log.logging());
  EXPECT_EQ(log.fileName(), "");

  // Off stores whatever name it is given, the empty one too.
  EXPECT_TRUE(log.configure(false, other));
  EXPECT_EQ(log.fileName(), other);
  EXPECT_TRUE(log.configure(false, ""));
  EXPECT_EQ(log.fileName(), "");
}

TEST_F(MessageLogFile, RefusedNamesLeaveLoggingOffAndTheNameStored) {
  const std::string fifo = dir_ + "/pipe.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string missingFolder = dir_ + "/no/such/folder.log";
  for (const std::string& name :
       {dir_, fifo, missingFolder, std::string("/dev/null"), std::string("/proc/self/status")}) {
    SCOPED_TRACE(name);
    MessageLog log;
    ASSERT_TRUE(log.configure(true, path_));
    EXPECT_FALSE(log.configure(true, name));
    EXPECT_FALSE(log.logging());
    EXPECT_EQ(log.fileName(), name);
    log.write({"goes nowhere"});
  }
  EXPECT_EQ(content(path_), "");
}

TEST_F(MessageLogFile, ABatchIsOneWriteOfWholeLines) {
  MessageLog log;
  ASSERT_TRUE(log.configure(true, path_));
  // Larger than any stdio buffer, so a buffered write would come in pieces.
  std::vector<std::string> batch;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    batch.push_back("12:00:00.000 0x18" + std::to_string(i % 10) + " 8 00 11 22 33 44 55 66 77");
    expected += batch.back() + "\n";
  }
  const long before = writeCalls();
  log.write(batch);
  const long after = writeCalls();
  // Whole and in the file as soon as write returns, before any close.
  EXPECT_EQ(content(path_), expected);
  if (before < 0 || after < 0) {
    GTEST_SKIP() << "this system does not count write calls";
  }
  if (kAddressSanitizer) {
    GTEST_SKIP()
        << "AddressSanitizer probes memory by writes of its own, which the process count holds";
  }
  EXPECT_EQ(after - before, 1);
}

}  // namespace
}  // namespace trellan
