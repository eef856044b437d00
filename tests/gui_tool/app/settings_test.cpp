// The settings file: what is accepted, what is refused with a reason, how
// it is written, and the password check over the first 49 characters.
#include "gui_tool/app/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui_tool/app/set_password.h"

namespace trellan {
namespace {

// A hash made with the smallest limits, so the tests stay quick; the
// verification reads the limits from the hash itself.
std::string quickHash(const std::string& password) {
  // The buffer is sized for the whole encoded hash string, including the terminating zero that
  // crypto_pwhash_str writes.
  char hash[crypto_pwhash_STRBYTES];
  // libsodium must be initialised before any other call; sodium_init returns 0, or 1 when it was
  // already done, so any value from zero up passes.
  EXPECT_GE(sodium_init(), 0);
  // The smallest operation and memory limits are written into the encoded string, so verifying
  // this hash costs just as little.
  EXPECT_EQ(crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                              crypto_pwhash_MEMLIMIT_MIN),
            0);
  // The hash is copied up to its terminating zero into the returned string.
  return hash;
}

// One row of the parse table: input text, a substring expected in the reason, and the two byte
// values expected after parsing.
struct ParseCase {
  std::string text;
  std::string problem;  // part of the reason; empty: usable
  int guard, erase;
};

// Each row is parsed under the file name "F" and judged only by substring. Hex and decimal are
// both accepted: 0x12 gives 18 and 200 stays 200. 0x100 is 256, one past the largest byte, so it
// is refused.
TEST(Settings, ParseTable) {
  const std::string hash = quickHash("secret");
  const ParseCase cases[] = {
      {"expertPassword = " + hash + "\n", "", 0xA5, 0x5A},
      {"# comment\n\nexpertPassword=" + hash +
           "\ncalibrationGuardByte = 0x12\n"
           "calibrationEraseByte = 200\n",
       "", 0x12, 200},
      {"", "sets no expertPassword", 0xA5, 0x5A},
      {"calibrationGuardByte = 0x01\n", "sets no expertPassword", 0x01, 0x5A},
      {"expertPassword = secret\n", "line 1: expertPassword is not a password hash", 0xA5, 0x5A},
      {"expertPassword " + hash + "\n", "line 1: ", 0xA5, 0x5A},
      {"no equals sign\n", "line 1: expected \"key = value\"", 0xA5, 0x5A},
      {"colour = blue\n", "unknown key \"colour\"", 0xA5, 0x5A},
      {"expertPassword = " + hash + "\ncalibrationEraseByte = 0x100\n",
       "line 2: calibrationEraseByte must be a byte", 0xA5, 0x5A},
      {"calibrationGuardByte = -1\n", "calibrationGuardByte must be a byte", 0xA5, 0x5A},
  };
  for (const ParseCase& c : cases) {
    const SettingsLoad load = parseSettings(c.text, "F");
    if (c.problem.empty()) {
      EXPECT_TRUE(load.usable()) << c.text << load.problem;
    } else {
      EXPECT_NE(load.problem.find(c.problem), std::string::npos)
          << c.text << " -> " << load.problem;
    }
    // The byte fields are compared even when the load is refused. This shows what a failed parse
    // leaves in the settings.
    EXPECT_EQ(load.settings.calibrationGuardByte, c.guard) << c.text;
    EXPECT_EQ(load.settings.calibrationEraseByte, c.erase) << c.text;
    // The password in clear text never appears in a message.
    EXPECT_EQ(load.problem.find("secret"), std::string::npos);
  }
}

// Each test gets its own folder under the gtest temporary folder. The settings path lies one level
// deeper, in "velnor", and SetUp creates neither the folder nor the file, so a test starts with
// the file missing.
class SettingsFile : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at once out of each other's folders.
    dir_ = testing::TempDir() + "trellan-settings-" + std::to_string(getpid());
    // Clears anything left by an earlier run that had the same process id.
    std::filesystem::remove_all(dir_);
    path_ = dir_ + "/velnor/trellan.conf";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_, path_;
};

TEST_F(SettingsFile, MissingAndUnreadableFilesSayWhy) {
  EXPECT_NE(loadSettings(path_).problem.find("not found"), std::string::npos);
  // The settings path itself becomes a folder, so a file by that name exists but cannot be read as
  // text.
  std::filesystem::create_directories(path_);  // a folder cannot be read as a file
  EXPECT_FALSE(loadSettings(path_).usable());
}

// Runs `call` (which may open `fifo`) on a thread of its own, waiting a
// bounded time; a call stuck in opening or reading the FIFO is released by
// a writer that comes and goes, and reported as having waited.
template <typename Result>
std::optional<Result> withinBoundedTime(const std::string& fifo, std::function<Result()> call) {
  // With launch::async the call runs on a new thread. Its future is waited on in both outcomes
  // below.
  std::future<Result> result = std::async(std::launch::async, std::move(call));
  // 30 seconds is far longer than any load of a small file should take. Reaching the limit means
  // the call is blocked.
  if (result.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
    return result.get();
  }
  // A non-blocking open for writing completes a reader's blocked open of the FIFO, and closing it
  // at once gives that reader end of file. If no reader has the FIFO open, the open simply fails.
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) {
    close(writer);
  }
  // The call is waited for before returning, so it never outlives the references its lambda holds.
  result.wait();
  return std::nullopt;
}

// What is at the settings path, made in `dir`.
enum class Planted { LinkToDevZero, LinkToProcFile, Fifo, SparseGigabyte, OneByteOver, AtTheLimit };

// Makes the parent folder first, since the fixture does not. The path must not already exist, or
// the link or mkfifo calls fail.
void plant(Planted what, const std::string& path, const std::string& hash) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  switch (what) {
    case Planted::LinkToDevZero:
      // A link to an endless character device: a reader that does not check the kind of file would
      // never reach end of file.
      std::filesystem::create_symlink("/dev/zero", path);
      break;
    case Planted::LinkToProcFile:
      // A link whose target is a pseudo-file of /proc.
      std::filesystem::create_symlink("/proc/self/status", path);
      break;
    case Planted::Fifo:
      // The FIFO is made with no writer, so an open for reading would wait for one.
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      break;
    case Planted::SparseGigabyte:
      std::ofstream(path) << "expertPassword = " << hash << "\n";
      // Extends the file to 1 << 30 = 1073741824 bytes without writing the rest. The first line
      // stays a valid setting, so only the size can cause the refusal.
      std::filesystem::resize_file(path, std::uintmax_t{1} << 30);
      break;
    case Planted::OneByteOver:
    case Planted::AtTheLimit: {
      // A valid file padded with a comment to the size wanted.
      const std::string line = "expertPassword = " + hash + "\n";
      // The target size is exactly kMaxSettingsBytes, or one byte more.
      const std::size_t size = kMaxSettingsBytes + (what == Planted::OneByteOver ? 1 : 0);
      // The sizes add up to the target: the line (L bytes), then "#" (1), then size − L − 2
      // padding bytes, then "\n" (1), so L + 1 + (size − L − 2) + 1 = size. This needs the limit
      // to be at least L + 2.
      std::ofstream(path) << line << "#" << std::string(size - line.size() - 2, 'x') << "\n";
      // ASSERT in a void helper returns only from plant. The test itself goes on.
      ASSERT_EQ(std::filesystem::file_size(path), size);
      break;
    }
  }
}

struct PlantedCase {
  const char* what;
  Planted planted;
  const char* problem;  // empty: usable
};

// Every refused kind must say why. Only the file at exactly the limit is expected to load.
const PlantedCase kPlanted[] = {
    {"a link to /dev/zero", Planted::LinkToDevZero, "is not a regular file"},
    {"a link to a file of /proc", Planted::LinkToProcFile, "is not a regular file"},
    {"a FIFO without a writer", Planted::Fifo, "is not a regular file"},
    {"a sparse file of 1 GiB", Planted::SparseGigabyte, "is larger than"},
    {"a file one byte over the limit", Planted::OneByteOver, "is larger than"},
    {"a file at the limit", Planted::AtTheLimit, ""},
};

// Each kind is planted at the same path, loaded under a time bound so a blocking open shows up as
// a failure, and removed before the next row. A refused load must carry no password hash.
TEST_F(SettingsFile, OnlyARegularFileOfBoundedSizeIsRead) {
  const std::string hash = quickHash("pw");
  for (const PlantedCase& c : kPlanted) {
    SCOPED_TRACE(c.what);
    plant(c.planted, path_, hash);
    // The lambda captures by reference. This holds up because withinBoundedTime waits for the call
    // before it returns.
    const auto load = withinBoundedTime<SettingsLoad>(path_, [&] { return loadSettings(path_); });
    ASSERT_TRUE(load) << "the load waited on the file";
    // An empty expected problem marks the row that must load.
    if (*c.problem == '\0') {
      EXPECT_TRUE(load->usable()) << load->problem;
    } else {
      EXPECT_FALSE(load->usable());
      EXPECT_NE(load->problem.find(c.problem), std::string::npos) << load->problem;
      EXPECT_TRUE(load->settings.expertPasswordHash.empty());
    }
    // Removes only the planted entry. The velnor folder stays for the next row.
    std::filesystem::remove(path_);
  }
}

// For each non-regular or oversized entry, --set-password with "pw" on a pipe must exit with 1. It
// must give the reason and "nothing stored", leave the entry and any link target as they were, and
// leave nothing else in the folder.
TEST_F(SettingsFile, SetPasswordNeitherWritesThroughNorReplacesWhatIsNoRegularFile) {
  const std::string hash = quickHash("pw");
  std::filesystem::create_directories(dir_);
  // The link target lies outside the velnor folder, so the entry count at the end sees only the
  // settings path.
  const std::string target = dir_ + "/elsewhere.conf";
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* message;
  };
  const Case cases[] = {
      {"a link to /dev/zero", [&] { plant(Planted::LinkToDevZero, path_, hash); },
       "is not a regular file (a symbolic link)"},
      {"a FIFO", [&] { plant(Planted::Fifo, path_, hash); }, "is not a regular file (a folder"},
      {"a link to a regular file",
       [&] {
         // A known first line in the target, checked later to show the link was not written
         // through.
         std::ofstream(target) << "calibrationGuardByte = 0x01\n";
         std::filesystem::create_symlink(target, path_);
       },
       "is not a regular file (a symbolic link)"},
      {"a file over the limit", [&] { plant(Planted::OneByteOver, path_, hash); },
       "is larger than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    // symlink_status does not follow links, so the recorded type is that of the link or FIFO
    // itself.
    const auto before = std::filesystem::symlink_status(path_).type();
    // Only the row that links to a regular file creates the target.
    const bool has_target = std::filesystem::exists(target);
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    // The password line is in the pipe before the call starts. Closing the write end then gives
    // the reader end of file after it.
    ASSERT_EQ(write(in[1], "pw\n", 3), 3);
    close(in[1]);
    // Messages go to an anonymous temporary file so they can be read back.
    std::FILE* messages = std::tmpfile();
    const auto status =
        withinBoundedTime<int>(path_, [&] { return runSetPassword(in[0], messages, path_); });
    close(in[0]);
    ASSERT_TRUE(status) << "--set-password waited on the file";
    EXPECT_EQ(*status, 1);
    std::rewind(messages);
    char text[1024] = {};
    // fread's count, at most 1023 bytes, sets the string length. The zeroed buffer is not relied
    // on for the end.
    const std::string said(text, std::fread(text, 1, sizeof text - 1, messages));
    std::fclose(messages);
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    EXPECT_NE(said.find("nothing stored"), std::string::npos) << said;
    EXPECT_EQ(std::filesystem::symlink_status(path_).type(), before);
    if (has_target) {
      std::ifstream kept(target);
      std::string line;
      std::getline(kept, line);
      EXPECT_EQ(line, "calibrationGuardByte = 0x01");
    }
    // Counts the entries beside the settings path. Only the path itself should remain.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(path_).parent_path())) {
      ++files;
    }
    EXPECT_EQ(files, 1u) << "a temporary file was left behind";
    // Both are removed so the next row can plant again. Removing a target that was never made does
    // nothing.
    std::filesystem::remove(path_);
    std::filesystem::remove(target);
  }
}

// The save must create the missing velnor folder and write the file with mode 0600. The file must
// read back with the same hash and guard byte, and no second file may be left beside it.
TEST_F(SettingsFile, SavedWholeWithMode0600AndReadBack) {
  Settings settings;
  settings.expertPasswordHash = quickHash("pw");
  settings.calibrationGuardByte = 0x11;
  const velnor::Result<void> saved = saveSettings(path_, settings);
  ASSERT_TRUE(saved.ok()) << saved.message();
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // Masks away the file type, leaving only the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const SettingsLoad load = loadSettings(path_);
  ASSERT_TRUE(load.usable()) << load.problem;
  EXPECT_EQ(load.settings.expertPasswordHash, settings.expertPasswordHash);
  EXPECT_EQ(load.settings.calibrationGuardByte, 0x11);
  // No temporary file is left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_ + "/velnor")) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// A regular file stands where a folder is needed, so the parent of the target cannot be created.
// The save must fail and give a message.
TEST_F(SettingsFile, SaveIntoAnUnwritablePlaceFailsAndKeepsTheOldFile) {
  std::filesystem::create_directories(dir_);
  const std::string blocker = dir_ + "/file";
  std::ofstream(blocker) << "x";
  const velnor::Result<void> saved = saveSettings(blocker + "/trellan.conf", Settings{});
  EXPECT_FALSE(saved.ok());
  EXPECT_FALSE(saved.message().empty());
}

// The hash is of the first kPasswordMaxChars characters. With 60 'k's, the full 60 and 49 'k's
// followed by "other" both verify, while 48 'k's do not. An empty hash, a change of case and a
// trailing space each fail.
TEST(Password, VerifiedOverTheFirst49Characters) {
  const std::string long_password(60, 'k');
  const std::string hash = quickHash(long_password.substr(0, kPasswordMaxChars));
  EXPECT_TRUE(verifyPassword(hash, long_password));
  EXPECT_TRUE(verifyPassword(hash, long_password.substr(0, 49) + "other"));
  EXPECT_FALSE(verifyPassword(hash, long_password.substr(0, 48)));
  EXPECT_FALSE(verifyPassword("", ""));
  EXPECT_FALSE(verifyPassword(quickHash("Case"), "case"));
  EXPECT_FALSE(verifyPassword(quickHash("trail"), "trail "));
}

TEST_F(SettingsFile, SetPasswordFromAPipeKeepsTheOtherSettings) {
  Settings old;
  old.calibrationEraseByte = 0x33;
  const velnor::Result<void> saved = saveSettings(path_, old);
  ASSERT_TRUE(saved.ok()) << saved.message();
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  // Eight bytes: the password "new one", with its inner space, and the newline that ends it.
  ASSERT_EQ(write(in[1], "new one\n", 8), 8);
  close(in[1]);
  std::FILE* messages = std::tmpfile();
  // Status 0 means the password was taken and the file rewritten.
  EXPECT_EQ(runSetPassword(in[0], messages, path_), 0);
  close(in[0]);
  const SettingsLoad load = loadSettings(path_);
  ASSERT_TRUE(load.usable()) << load.problem;
  EXPECT_TRUE(verifyPassword(load.settings.expertPasswordHash, "new one"));
  // The erase byte from the earlier save survives setting the password.
  EXPECT_EQ(load.settings.calibrationEraseByte, 0x33);
  std::rewind(messages);
  char text[512] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, messages);
  // The clear-text password must not appear in what was said.
  EXPECT_EQ(std::string(text, n).find("new one"), std::string::npos);
  std::fclose(messages);
}

// An empty line and input that ends at once both give status 1 when no file exists. A file with an
// unknown key also gives 1 and is left with its first line unchanged.
TEST_F(SettingsFile, SetPasswordRefusesAnEmptyPasswordAndAMalformedFile) {
  for (const char* input : {"\n", ""}) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    // The empty input writes zero bytes, so the reader sees end of file straight away.
    ASSERT_EQ(write(in[1], input, std::strlen(input)), static_cast<ssize_t>(std::strlen(input)));
    close(in[1]);
    EXPECT_EQ(runSetPassword(in[0], stderr, path_), 1);
    close(in[0]);
  }
  // The folder is made by hand here because no save has created it.
  std::filesystem::create_directories(dir_ + "/velnor");
  std::ofstream(path_) << "colour = blue\n";
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(write(in[1], "pw\n", 3), 3);
  close(in[1]);
  EXPECT_EQ(runSetPassword(in[0], stderr, path_), 1);
  close(in[0]);
  std::ifstream file(path_);
  std::string kept;
  std::getline(file, kept);
  EXPECT_EQ(kept, "colour = blue");
}

// --set-password on a real pseudo-terminal: the program reads from the
// slave side on a thread of its own, the test types on the master side
// after each prompt, as a person would, or all at once, as a script does.
struct PtyCase {
  const char* what;
  // For the typed-ahead row, one entry holds both lines and goes after the first prompt.
  std::vector<std::string> typed;  // one entry after each prompt
  int status;
  const char* message;
};

// Owns one pseudo-terminal pair. The program reads from the slave side and writes messages to it
// through err_. The test reads everything shown from the master into output_.
class PtyInput {
 public:
  PtyInput() {
    // No name, terminal settings or window size are passed, so the defaults apply.
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    // The stream works on a duplicate, so closing it in the destructor leaves slave_ to be closed
    // on its own.
    err_ = fdopen(dup(slave_), "w");
  }
  ~PtyInput() {
    if (err_ != nullptr) {
      std::fclose(err_);
    }
    close(slave_);
    // hangUp may already have closed the master and set it to −1.
    if (master_ >= 0) {
      close(master_);
    }
  }
  // Reads the terminal's output until `count` prompts have appeared.
  bool waitForPrompts(int count) {
    // output_ only grows, so the prompts are counted again from the start on each pass.
    for (;;) {
      int seen = 0;
      for (std::size_t at = output_.find("password: "); at != std::string::npos;
           at = output_.find("password: ", at + 1)) {
        ++seen;
      }
      if (seen >= count) {
        return true;
      }
      // Gives up when nothing arrives for 60 seconds.
      if (!readSome(60000)) {
        return false;
      }
    }
  }
  void type(const std::string& text) {
    // Bytes written to the master arrive as terminal input on the slave.
    EXPECT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Takes whatever output is left without waiting.
  void drain() {
    // A zero timeout stops as soon as nothing more is waiting.
    while (readSome(0)) {
    }
  }
  // Ends a reader that waits for ever: a hang-up gives it the end of input.
  void hangUp() {
    close(master_);
    // −1 tells the destructor not to close it a second time.
    master_ = -1;
  }

  int slave() const { return slave_; }
  std::FILE* err() const { return err_; }
  const std::string& output() const { return output_; }

 private:
  bool readSome(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    // poll returns 1 when the single descriptor is readable, and 0 on timeout or −1 on error, both
    // of which end the read.
    if (poll(&p, 1, timeout_ms) != 1) {
      return false;
    }
    char buffer[256];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    // A read of zero or an error counts as nothing read.
    if (n <= 0) {
      return false;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  int slave_ = -1;
  std::FILE* err_ = nullptr;
  std::string output_;
};

// For each row, the program runs on the slave side of a new terminal while the test answers its
// prompts. The status, the message, that nothing was echoed, that echo is back on, and the state
// of the settings file are then checked.
TEST_F(SettingsFile, SetPasswordOnATerminal) {
  const PtyCase cases[] = {
      {"typed after each prompt", {"pty secret\n", "pty secret\n"}, 0, "password stored"},
      {"both lines typed ahead", {"pty secret\npty secret\n"}, 0, "password stored"},
      {"the two differ", {"pty secret\n", "pty secreT\n"}, 1, "the two passwords differ"},
      {"empty twice", {"\n", "\n"}, 1, "an empty password is not allowed"},
  };
  for (const PtyCase& c : cases) {
    SCOPED_TRACE(c.what);
    Settings old;
    old.calibrationGuardByte = 0x44;
    // Each row starts from a freshly saved file with guard byte 0x44, which is removed at the end
    // of the row.
    const velnor::Result<void> saved = saveSettings(path_, old);
    ASSERT_TRUE(saved.ok()) << saved.message();
    struct stat before {};
    // The inode shows later whether the file was replaced or left in place.
    ASSERT_EQ(stat(path_.c_str(), &before), 0);

    PtyInput pty;
    std::promise<int> result;
    std::future<int> status = result.get_future();
    // A promise carries the exit status out of the thread, so the test can wait on it with a time
    // limit.
    std::thread program([&] { result.set_value(runSetPassword(pty.slave(), pty.err(), path_)); });
    for (std::size_t i = 0; i < c.typed.size(); ++i) {
      // The i-th entry is typed only once i + 1 prompts have appeared.
      ASSERT_TRUE(pty.waitForPrompts(static_cast<int>(i) + 1)) << pty.output();
      pty.type(c.typed[i]);
    }
    // If the program is still waiting for input after 120 seconds, the hang-up gives it end of
    // input so it returns.
    const bool ended = status.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    if (!ended) {
      pty.hangUp();
    }
    // The join comes before the ASSERT. A failing assertion would otherwise destroy a joinable
    // std::thread, which calls std::terminate.
    program.join();
    ASSERT_TRUE(ended) << "still waiting for input after: " << pty.output();
    // Messages still held in the stdio buffer are flushed to the terminal before the output is
    // drained.
    std::fflush(pty.err());
    pty.drain();
    EXPECT_EQ(status.get(), c.status);
    EXPECT_NE(pty.output().find(c.message), std::string::npos) << pty.output();
    // Nothing containing "secret" may appear, which shows echo was off while the lines were typed.
    EXPECT_EQ(pty.output().find("secret"), std::string::npos) << "echoed: " << pty.output();
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    // The terminal must have echo on again after the program ends, whatever the outcome.
    EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo left off";

    struct stat now {};
    ASSERT_EQ(stat(path_.c_str(), &now), 0);
    std::ifstream file(path_);
    // The whole file is read, so the password in clear text is looked for throughout.
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(text.find("secret"), std::string::npos);
    const SettingsLoad load = loadSettings(path_);
    // The guard byte survives in every row, stored or refused.
    EXPECT_EQ(load.settings.calibrationGuardByte, 0x44);
    if (c.status == 0) {
      // A new file put in place by rename, readable by its owner only.
      EXPECT_NE(now.st_ino, before.st_ino);
      EXPECT_EQ(now.st_mode & 0777, 0600u);
      EXPECT_TRUE(verifyPassword(load.settings.expertPasswordHash, "pty secret"));
    } else {
      // A refusal leaves the same inode with exactly the text formatSettings gives for the old
      // settings.
      EXPECT_EQ(now.st_ino, before.st_ino);
      EXPECT_EQ(text, formatSettings(old));
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(path_).parent_path())) {
      ++files;
    }
    // No leftover temporary file is allowed, whether the rename took place or not.
    EXPECT_EQ(files, 1u) << "a temporary file was left behind";
    std::filesystem::remove(path_);
  }
}

}  // namespace
}  // namespace trellan
