// Store (1010h), restore (1011h) and the calibration objects with their
// guard, against the memory store and a store file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/posix/user_file.h"
#include "tests/sim/node_fixture.h"

namespace daxo::test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder, named from the process id and the test name. The folder is wiped
// before use, so a leftover from an earlier run cannot feed the store, and it is removed
// afterwards.
class StoreFileTest : public NodeTest {
 protected:
  StoreFileTest() : NodeTest(NodeOptions{}) {
    dir_ = fs::temp_directory_path() /
           ("daxo-store-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "board.store").string();
    // The node is built from the file at once; the file does not exist yet and opens as an empty
    // store.
    restart();
  }
  ~StoreFileTest() override { fs::remove_all(dir_); }

  // A new process: the node comes up from what the file holds.
  void restart() {
    // A failed open is reported with the store's message. Otherwise make rebuilds the node over
    // the store read from the file.
    auto store = FileStore::open(path_);
    ASSERT_TRUE(store) << store.message();
    NodeOptions options;
    options.store = std::move(store).value();
    make(options);
  }
  void write(std::uint8_t command, std::uint16_t index, std::uint8_t sub, std::uint32_t v) {
    ASSERT_EQ(reply(downloadRequest(command, index, sub, v)), downloadAck(index, sub));
  }
  // Store (1010h) and restore (1011h) act only when their signature value is written to the chosen
  // sub-index.
  void save(std::uint8_t sub) { write(0x23, 0x1010, sub, kSaveSignature); }
  void load(std::uint8_t sub) { write(0x23, 0x1011, sub, kLoadSignature); }
  std::string fileText() {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  std::string path_;
};

// Sub 1 saves every value held at that moment. The file holds one line per value: "5 2100 01 12"
// is image 5, the index and sub-index in hex, and the value in decimal. 2100h sub 2 changed after
// the save, so after the restart it is back at its default 2.
TEST_F(StoreFileTest, SavedValues_SurviveARestart_UnsavedOnesDoNot) {
  write(0x2F, 0x2100, 1, 12);
  write(0x23, 0x6424, 7, 123456);
  write(0x2B, 0x1017, 0, 250);
  save(1);
  write(0x2F, 0x2100, 2, 6);  // after the save
  restart();
  EXPECT_EQ(value(0x2100, 1), 12);
  EXPECT_EQ(value(0x6424, 7), 123456);
  EXPECT_EQ(value(0x1017, 0), 250);
  EXPECT_EQ(value(0x2100, 2), 2);
  EXPECT_NE(fileText().find("5 2100 01 12\n"), std::string::npos) << fileText();
}

// Sub 2 saves communication values, 3 application, 4 the deltas and 5 the limits. Each case writes
// 77 into one object of each group and checks that only its group survives a restart. The others
// read their defaults of 0, 10, 0 and -5000000.
TEST_F(StoreFileTest, EachStoreSubIndex_SavesItsGroupOnly) {
  struct Case {
    std::uint8_t sub;
    bool comm, app, delta, limits;
  };
  const Case cases[] = {
      {2, true, false, false, false},
      {3, false, true, false, false},
      {4, false, false, true, false},
      {5, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.sub));
    // Restore-all first, so each case starts from defaults both in memory and in the file.
    load(1);
    write(0x2B, 0x1017, 0, 77);  // communication
    write(0x2F, 0x2200, 0, 77);  // application
    write(0x22, 0x6426, 3, 77);  // delta
    write(0x23, 0x6425, 3, 77);  // limits
    save(c.sub);
    restart();
    EXPECT_EQ(value(0x1017, 0), c.comm ? 77 : 0);
    EXPECT_EQ(value(0x2200, 0), c.app ? 77 : 10);
    EXPECT_EQ(value(0x6426, 3), c.delta ? 77 : 0);
    EXPECT_EQ(value(0x6425, 3), c.limits ? 77 : -5000000);
  }
}

// Restore resets the chosen group in memory at once. The defaults also hold after a restart, even
// though sub 1 had saved the changed values. Restore sub 3 takes back 2100h, the deltas and the
// limits together.
TEST_F(StoreFileTest, Restore_BringsBackDefaultsAtOnceAndAfterRestart) {
  write(0x2F, 0x2100, 1, 12);
  write(0x2B, 0x1017, 0, 250);
  write(0x22, 0x6426, 1, 99);
  save(1);
  load(2);  // communication only
  EXPECT_EQ(value(0x1017, 0), 0);
  EXPECT_EQ(value(0x2100, 1), 12);
  load(3);  // application, with deltas and limits
  EXPECT_EQ(value(0x2100, 1), 8);
  EXPECT_EQ(value(0x6426, 1), 0);
  restart();
  EXPECT_EQ(value(0x2100, 1), 8);
  EXPECT_EQ(value(0x1017, 0), 0);
}

// A calibration constant is written only when the guard was written by the transaction right
// before it, and the guard arms exactly one write. A plain upload, a refused guard value or an NMT
// reset-communication (82h) disarms it. The accepted value reaches the file without a store
// command.
TEST_F(StoreFileTest, CalibrationWrite_NeedsTheGuardRightBefore_AndGoesToTheFileAtOnce) {
  writeGuard();
  write(0x22, 0x2B03, 2, static_cast<std::uint32_t>(-77));
  EXPECT_EQ(value(0x2B03, 2), -77);
  // The guard served one write only.
  EXPECT_EQ(reply(downloadRequest(0x22, 0x2B03, 2, 5)), abortReply(0x2B03, 2, 0x08000022));
  // Any other transaction between guard and write disarms it.
  writeGuard();
  ASSERT_EQ(reply(uploadRequest(0x1000, 0)).data[0], 0x43);
  EXPECT_EQ(reply(downloadRequest(0x22, 0x2B03, 2, 5)), abortReply(0x2B03, 2, 0x08000022));
  // A failed guard write arms nothing.
  EXPECT_EQ(reply(downloadRequest(0x22, kGuardIndex, 0, 0x5A)),
            abortReply(kGuardIndex, 0, 0x06090030));
  EXPECT_EQ(reply(downloadRequest(0x22, 0x2B03, 2, 5)), abortReply(0x2B03, 2, 0x08000022));
  // An NMT reset disarms it as well.
  writeGuard();
  send(nmt(0x82, kNode));
  EXPECT_EQ(reply(downloadRequest(0x22, 0x2B03, 2, 5)), abortReply(0x2B03, 2, 0x08000022));
  restart();  // no save needed
  EXPECT_EQ(value(0x2B03, 2), -77);
}

// Erase at 2C04h needs the guard plus kEraseByte, and it sets constants 1 to 4 of 2B04h to -1,
// which uploads as FF FF FF FF and persists. A wrong erase byte draws a range abort and erases
// nothing. 2B01h is left alone.
TEST_F(StoreFileTest, Erase_SetsTheRangesConstantsToErasedCells) {
  const std::int64_t before = value(0x2B01, 1);
  const std::int64_t target = value(0x2B04, 1);
  writeGuard();
  EXPECT_EQ(reply(downloadRequest(0x22, 0x2C04, 0, 0x11)), abortReply(0x2C04, 0, 0x06090030));
  EXPECT_EQ(value(0x2B04, 1), target) << "a wrong erase byte erases nothing";
  writeGuard();
  write(0x22, 0x2C04, 0, kEraseByte);
  for (std::uint8_t n = 1; n <= 4; ++n) {
    EXPECT_EQ(value(0x2B04, n), -1);
  }
  EXPECT_EQ(value(0x2B01, 1), before) << "other ranges untouched";
  restart();
  EXPECT_EQ(reply(uploadRequest(0x2B04, 3)),
            sdoReply({0x43, 0x04, 0x2B, 3, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Restore-all leaves the calibration constants untouched.
TEST_F(StoreFileTest, RestoreAll_KeepsCalibration) {
  writeGuard();
  write(0x22, 0x2B00, 1, 4242);
  load(1);
  EXPECT_EQ(value(0x2B00, 1), 4242);
}

// Store and calibration writes that cannot reach the file abort with 08000020h, and the
// calibration value does not enter memory either. Afterwards the old file is byte for byte the
// same, no temporary file remains, and a restart still yields 12.
TEST_F(StoreFileTest, StoreThatCannotBeWritten_AbortsAndKeepsTheOldFile) {
  write(0x2F, 0x2100, 1, 12);
  save(3);
  const std::string before = fileText();
  // A folder in the store's place makes the rename fail.
  const std::string aside = path_ + ".aside";
  // Moves the real file aside and puts a non-empty folder at its path.
  fs::rename(path_, aside);
  fs::create_directories(path_ + "/occupied");
  write(0x2F, 0x2100, 1, 13);
  EXPECT_EQ(reply(downloadRequest(0x23, 0x1010, 3, kSaveSignature)),
            abortReply(0x1010, 3, 0x08000020));
  writeGuard();
  EXPECT_EQ(reply(downloadRequest(0x22, 0x2B00, 1, 9)), abortReply(0x2B00, 1, 0x08000020));
  EXPECT_NE(value(0x2B00, 1), 9);
  fs::remove_all(path_);
  fs::rename(aside, path_);
  EXPECT_EQ(fileText(), before);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"board.store"}) << "no temporary file left";
  restart();
  EXPECT_EQ(value(0x2100, 1), 12);
}

// The temporary name of the old writer (store + ".tmp." + pid) planted as a
// link: the save must neither write through it nor leave the store a link.
TEST_F(StoreFileTest, PlantedLinkAtATemporaryName_IsNeitherFollowedNorRenamedIn) {
  // The save must leave the link's target unchanged and end with a regular file, not a link, at
  // the store path.
  const std::string victim = (dir_ / "victim").string();
  { std::ofstream(victim) << "keep me\n"; }
  fs::create_symlink(victim, path_ + ".tmp." + std::to_string(::getpid()));
  write(0x2F, 0x2100, 1, 12);
  save(3);
  std::ifstream in(victim);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "keep me\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path_)));
  restart();
  EXPECT_EQ(value(0x2100, 1), 12);
}

TEST_F(StoreFileTest, SaveLeavesNoTemporaryFile) {
  save(1);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"board.store"});
}

// 200 channels is out of range, so that line is skipped and 2100h sub 1 keeps its default of 8.
// The line under image 9 does not reach it either, while the valid sub 2 value of 3 is loaded.
TEST_F(StoreFileTest, StoredValueOutOfRange_IsIgnoredForTheDefault) {
  { std::ofstream(path_) << "5 2100 01 200\n5 2100 02 3\n9 2100 01 1\n"; }
  restart();
  EXPECT_EQ(value(0x2100, 1), 8);
  EXPECT_EQ(value(0x2100, 2), 3);
}

TEST(FileStoreTest, MalformedFile_IsRefusedAndLeftAlone) {
  const std::string path =
      (fs::temp_directory_path() / ("daxo-bad-store-" + std::to_string(::getpid()))).string();
  const char* texts[] = {"5 2100\n", "x 2100 01 4\n", "0 2100 01 4\n", "5 2100 01 4 extra\n",
                         "5 12100 01 4\n"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    { std::ofstream(path) << "# comment\n" << text; }
    const auto store = FileStore::open(path);
    EXPECT_FALSE(store);
    EXPECT_NE(store.message().find("line 2"), std::string::npos) << store.message();
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), std::string("# comment\n") + text);
  }
  fs::remove(path);
}

// A missing file in an existing folder opens as an empty store, and the first save creates it.
// Formatting and parsing a set of images gives the same map back, negative values and image 127
// included.
TEST(FileStoreTest, MissingFile_IsAnEmptyStore_AndFormatRoundTrips) {
  const fs::path dir = fs::temp_directory_path() / ("daxo-new-store-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto store = FileStore::open((dir / "x.store").string());
  ASSERT_TRUE(store) << store.message();
  EXPECT_TRUE((*store)->load(5).empty());
  EXPECT_TRUE((*store)->save(5, {{keyOf(0x2100, 1), 3}}));
  EXPECT_TRUE(fs::is_regular_file(dir / "x.store"));
  fs::remove_all(dir);

  std::map<std::uint8_t, StoredImage> images = {
      {5, {{keyOf(0x2100, 1), 3}, {keyOf(0x2B00, 2), -2210}}},
      {127, {{keyOf(0x6424, 0x40), 5000000}}},
  };
  const auto back = parseStoreText(formatStoreText(images));
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(*back, images);
}

// Only a regular file, or a missing one in an existing folder, is a store;
// everything else is refused at start with a message naming it, before it
// can block, exhaust memory or fail only at the first save.
TEST(FileStoreTest, WhatIsNotARegularFile_IsRefusedAtOpen) {
  // Each of these is refused at open with a message containing its path: a symlink, a FIFO, a
  // device, a folder, a 5 MiB file (5 << 20 bytes), a path whose folder does not exist, and a path
  // under a regular file.
  const fs::path dir = fs::temp_directory_path() / ("daxo-odd-store-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string regular = (dir / "regular").string();
  { std::ofstream(regular) << "5 2100 01 4\n"; }
  fs::create_symlink(regular, dir / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directories(dir / "folder");
  { std::ofstream(dir / "huge"); }
  fs::resize_file(dir / "huge", 5 << 20);

  const std::string cases[] = {
      (dir / "link").string(),
      (dir / "fifo").string(),
      "/dev/zero",
      (dir / "folder").string(),
      (dir / "huge").string(),
      (dir / "no-folder" / "x.store").string(),
      (dir / "regular" / "x.store").string(),
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    const auto store = FileStore::open(path);
    EXPECT_FALSE(store);
    EXPECT_NE(store.message().find(path), std::string::npos) << store.message();
  }
  // A kernel file is refused unread, as the tools refuse it, rather than for
  // what it holds.
  for (const std::string path : {"/proc/self/status", "/sys/kernel/uevent_seqnum"}) {
    SCOPED_TRACE(path);
    const auto store = FileStore::open(path);
    EXPECT_FALSE(store);
    // A kernel file is refused with exactly the message openUserFd gives for reading it.
    EXPECT_EQ(store.message(),
              velnor::posix::openUserFd(path, velnor::posix::UserFileMode::kRead).message());
  }
  // The refused link and FIFO are still in place, so open removed neither.
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  const auto store = FileStore::open(regular);
  EXPECT_TRUE(store) << store.message();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace daxo::test
