// Atomic replacement of a file: what a reader finds after success and after
// each kind of failure, and what is left in the folder.
#include "platform/posix/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace velnor::posix {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder, named after the process id and the test, so parallel runs never
// share files. The folder is emptied before the test and removed after it.
class AtomicFileTest : public ::testing::Test {
 protected:
  AtomicFileTest()
      : dir_(fs::temp_directory_path() /
             ("velnor-atomic-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~AtomicFileTest() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The names are sorted so the checks compare them in a fixed order; they show which files,
  // including any left-over temporary, remain in the folder.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_))
      found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path dir_;
};

TEST_F(AtomicFileTest, ReplacesWholeContent_WithTheGivenMode_AndLeavesNoTemporary) {
  const fs::path file = dir_ / "data";
  { std::ofstream(file) << "a much longer old content than the new one\n"; }
  // The umask is set only around the call and then restored. 0640 & ~022 is still 0640, so reading
  // back 0640 shows that the given mode was used.
  const mode_t old_mask = ::umask(022);
  std::error_code error = replaceFile(file.string(), "new\n", 0640);
  ::umask(old_mask);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(read(file), "new\n");
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"data"});

  // Large enough to need several writes on a pipe-sized buffer.
  const std::string big(3 << 20, 'x');
  // 3 << 20 is 3 MiB, written with the default mode; the whole content must come back, not just
  // the first write's share.
  ASSERT_FALSE(replaceFile(file.string(), big));
  EXPECT_EQ(read(file), big);
}

TEST_F(AtomicFileTest, LinkInPlaceOfTheFile_IsReplaced_NotWrittenThrough) {
  const fs::path victim = dir_ / "victim";
  { std::ofstream(victim) << "keep\n"; }
  fs::create_symlink(victim, dir_ / "data");
  // The link itself is replaced by a regular file; the file it pointed to keeps its old content.
  ASSERT_FALSE(replaceFile((dir_ / "data").string(), "new\n"));
  EXPECT_EQ(read(victim), "keep\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "data")));
}

TEST_F(AtomicFileTest, Failure_LeavesTheOldFileAndNothingElse) {
  struct Case {
    const char* what;
    std::string path;
  };
  fs::create_directories(dir_ / "folder" / "occupied");
  { std::ofstream(dir_ / "plain") << "old\n"; }
  const Case cases[] = {
      {"missing folder", (dir_ / "none" / "data").string()},
      {"a file as the folder", (dir_ / "plain" / "data").string()},
      {"a folder in the file's place", (dir_ / "folder").string()},
      {"no file name", dir_.string() + "/"},
  };
  // Every case must return an error. Afterwards only "folder" and "plain" may remain: the old
  // content stays, and no temporary is left behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(replaceFile(c.path, "new\n"));
  }
  EXPECT_EQ(read(dir_ / "plain"), "old\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"folder", "plain"}));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder" / "occupied"));
}

}  // namespace
}  // namespace velnor::posix
