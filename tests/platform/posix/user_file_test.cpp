// Opening files users name: what is opened, what is refused and why, that a
// refusal never waits on the file nor empties it, and what may be replaced.
#include "platform/posix/user_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>

namespace velnor::posix {
namespace {

namespace fs = std::filesystem;

class UserFileTest : public ::testing::Test {
 protected:
  UserFileTest()
      : dir_(fs::temp_directory_path() /
             ("velnor-user-file-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    // Clears anything left under this name before building, so creating the FIFO and links cannot
    // fail on existing entries and "plain" starts as exactly "old\n".
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    { std::ofstream(dir_ / "plain") << "old\n"; }
    fs::create_directories(dir_ / "folder");
    // A FIFO's open blocks until its other side is opened, which is what the bounded-time open
    // below watches for.
    EXPECT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir_ / "plain", dir_ / "link-to-plain");
    fs::create_symlink("/proc/self/mem", dir_ / "link-to-proc");
  }
  ~UserFileTest() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

// Opens `name` on a thread of its own; an open stuck on a FIFO is released by
// opening its other side and reported as having waited.
std::optional<Result<UniqueFd>> openWithinBoundedTime(const std::string& name, UserFileMode mode) {
  // std::launch::async forces a separate thread, so wait_for can time out while the open is still
  // blocked.
  std::future<Result<UniqueFd>> opened =
      std::async(std::launch::async, [&] { return openUserFd(name, mode); });
  if (opened.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
    return opened.get();
  // The opposite direction releases the blocked open; O_NONBLOCK keeps this open itself from
  // waiting.
  const int other =
      ::open(name.c_str(), (mode == UserFileMode::kRead ? O_WRONLY : O_RDONLY) | O_NONBLOCK);
  // The lambda holds `name` and `mode` by reference, so the thread must finish before this
  // function returns.
  opened.wait();
  if (other >= 0)
    ::close(other);
  return std::nullopt;
}

const char* modeName(UserFileMode mode) {
  return mode == UserFileMode::kRead      ? "read"
         : mode == UserFileMode::kReplace ? "replace"
                                          : "append";
}

TEST_F(UserFileTest, OnlyPlainFilesOnRealFileSystemsAreOpened) {
  struct Case {
    std::string name;
    UserFileError error;
  };
  const Case cases[] = {
      {(dir_ / "plain").string(), UserFileError::kNone},
      {(dir_ / "link-to-plain").string(), UserFileError::kNone},
      {(dir_ / "folder").string(), UserFileError::kNotAFile},
      {(dir_ / "fifo").string(), UserFileError::kNotAFile},
      {"/dev/null", UserFileError::kNotAFile},
      {"/proc/self/mem", UserFileError::kNotAFile},
      {"/proc/self/status", UserFileError::kNotAFile},
      {(dir_ / "link-to-proc").string(), UserFileError::kNotAFile},
      {"/sys/kernel/uevent_seqnum", UserFileError::kNotAFile},
  };
  for (const UserFileMode mode :
       {UserFileMode::kRead, UserFileMode::kReplace, UserFileMode::kAppend}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " for " + modeName(mode));
      // symlink_status does not follow links, so a dangling link still counts as present; only a
      // name that does not exist at all is skipped.
      if (!fs::exists(fs::symlink_status(c.name))) {
        continue;  // a system without that kernel file
      }
      const std::optional<Result<UniqueFd>> opened = openWithinBoundedTime(c.name, mode);
      ASSERT_TRUE(opened) << "the open waited on the file";
      EXPECT_EQ(userFileError(*opened), c.error);
      // A success must also carry a valid descriptor, and only the cases expecting kNone may
      // succeed.
      EXPECT_EQ(opened->ok() && opened->value(), c.error == UserFileError::kNone);
      if (opened->ok()) {
        // An open that avoided waiting must not hand back a non-blocking descriptor; it must also
        // be close-on-exec.
        EXPECT_EQ(::fcntl(opened->value().get(), F_GETFL) & O_NONBLOCK, 0) << "left non-blocking";
        EXPECT_NE(::fcntl(opened->value().get(), F_GETFD) & FD_CLOEXEC, 0);
      }
    }
    // Only kReplace may empty "plain": both "plain" and "link-to-plain" reach it. Every refused
    // case must leave it untouched. It is then refilled for the next mode.
    EXPECT_EQ(read(dir_ / "plain"), mode == UserFileMode::kReplace ? "" : "old\n");
    { std::ofstream(dir_ / "plain") << "old\n"; }
  }
}

TEST_F(UserFileTest, MissingFileIsMadeForWritingAndNamedForReading) {
  const std::string missing = (dir_ / "missing").string();
  const auto read_missing = openUserFd(missing, UserFileMode::kRead);
  EXPECT_EQ(userFileError(read_missing), UserFileError::kCannotOpen);
  // causeOf gives the system error behind the refusal as a std::errc.
  EXPECT_EQ(causeOf(read_missing), std::errc::no_such_file_or_directory);
  EXPECT_EQ(causeOf(openUserFile(missing, UserFileMode::kRead)),
            std::errc::no_such_file_or_directory);

  // Append creates a missing file and, through openUserFile, yields a FILE* the caller writes and
  // closes.
  const auto made = openUserFile(missing, UserFileMode::kAppend);
  ASSERT_TRUE(made.ok());
  EXPECT_GE(std::fputs("line\n", made.value()), 0);
  EXPECT_EQ(std::fclose(made.value()), 0);
  EXPECT_EQ(read(missing), "line\n");

  const auto in_missing_folder =
      openUserFd((dir_ / "none" / "file").string(), UserFileMode::kReplace);
  EXPECT_EQ(userFileError(in_missing_folder), UserFileError::kCannotOpen);
  // Which error a missing parent folder gives is left open; only that some cause is reported.
  EXPECT_TRUE(causeOf(in_missing_folder));
}

TEST_F(UserFileTest, ReplaceTargetRefusesLinksAndWhatIsNoPlainFile) {
  // The link's target never exists, yet it is still classed as a symbolic link, so replaceTargetAt
  // judges the link itself, not what it points to.
  fs::create_symlink(dir_ / "gone", dir_ / "dangling");
  const std::pair<std::string, ReplaceTarget> cases[] = {
      {(dir_ / "plain").string(), ReplaceTarget::kReplaceable},
      {(dir_ / "missing").string(), ReplaceTarget::kReplaceable},
      {(dir_ / "link-to-plain").string(), ReplaceTarget::kSymbolicLink},
      {(dir_ / "dangling").string(), ReplaceTarget::kSymbolicLink},
      {(dir_ / "folder").string(), ReplaceTarget::kNotAFile},
      {(dir_ / "fifo").string(), ReplaceTarget::kNotAFile},
      {"/proc/self/status", ReplaceTarget::kNotAFile},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(replaceTargetAt(path), expected) << path;
  }
}

}  // namespace
}  // namespace velnor::posix
