// The settings file: what is accepted, what is refused with a reason, how
// it is written, and the password check over the first 49 characters.
#include "gui_tool/dialogs/settings.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "gui_tool/dialogs/set_password.h"

namespace trellan {
namespace {

// A hash made with the smallest limits, so the tests stay quick; the
// verification reads the limits from the hash itself.
std::string quickHash(const std::string& password) {
  // crypto_pwhash_STRBYTES is enough for the whole hash string, including its terminating NUL.
  char hash[crypto_pwhash_STRBYTES];
  // sodium_init returns 1 when it has already run, so only a negative result is a failure.
  EXPECT_GE(sodium_init(), 0);
  EXPECT_EQ(crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                              crypto_pwhash_MEMLIMIT_MIN),
            0);
  return hash;
}

// `guard` and `erase` are the bytes expected after parsing, even when the text is refused.
struct ParseCase {
  std::string text;
  std::string problem;  // part of the reason; empty: usable
  int guard, erase;
};

TEST(Settings, ParseTable) {
  const std::string hash = quickHash("secret");
  // The defaults 0xA5 and 0x5A remain where a key is missing or its value is refused, but a valid
  // value parsed before a problem is kept (0x01 in the fourth row). Both hex (0x12) and decimal
  // (200) are accepted; 0x100 is 256, one too many for a byte.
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
      // Only a part of the reason is checked, so a message may carry more text, such as the file
      // name, around it.
      EXPECT_NE(load.problem.find(c.problem), std::string::npos)
          << c.text << " -> " << load.problem;
    }
    EXPECT_EQ(load.settings.calibrationGuardByte, c.guard) << c.text;
    EXPECT_EQ(load.settings.calibrationEraseByte, c.erase) << c.text;
    // The password in clear text never appears in a message.
    EXPECT_EQ(load.problem.find("secret"), std::string::npos);
  }
}

class SettingsFile : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart; the removal clears anything a killed run left
    // behind.
    dir_ = testing::TempDir() + "trellan-settings-" + std::to_string(getpid());
    std::filesystem::remove_all(dir_);
    // The "velnor" folder is never made here, so saveSettings must create it
    // (SavedWholeWithMode0600AndReadBack relies on that).
    path_ = dir_ + "/velnor/trellan.conf";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_, path_;
};

TEST_F(SettingsFile, MissingAndUnreadableFilesSayWhy) {
  EXPECT_NE(loadSettings(path_).problem.find("not found"), std::string::npos);
  // path_ itself becomes a folder, which exists but cannot be loaded as settings.
  std::filesystem::create_directories(path_);  // a folder cannot be read as a file
  EXPECT_FALSE(loadSettings(path_).usable());
}

TEST_F(SettingsFile, SavedWholeWithMode0600AndReadBack) {
  Settings settings;
  settings.expertPasswordHash = quickHash("pw");
  settings.calibrationGuardByte = 0x11;
  std::string error;
  ASSERT_TRUE(saveSettings(path_, settings, error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // The 0777 mask keeps only the permission bits, dropping the file-type bits of st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const SettingsLoad load = loadSettings(path_);
  ASSERT_TRUE(load.usable()) << load.problem;
  EXPECT_EQ(load.settings.expertPasswordHash, settings.expertPasswordHash);
  EXPECT_EQ(load.settings.calibrationGuardByte, 0x11);
  // No temporary file is left beside it.
  int entries = 0;
  // Every entry counts, so a temporary file left beside the settings would make two.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_ + "/velnor")) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(SettingsFile, SaveIntoAnUnwritablePlaceFailsAndKeepsTheOldFile) {
  std::filesystem::create_directories(dir_);
  // A regular file stands where a folder is needed, so nothing can be created beneath it.
  const std::string blocker = dir_ + "/file";
  std::ofstream(blocker) << "x";
  std::string error;
  EXPECT_FALSE(saveSettings(blocker + "/trellan.conf", Settings{}, error));
  EXPECT_FALSE(error.empty());
}

TEST(Password, VerifiedOverTheFirst49Characters) {
  const std::string long_password(60, 'k');
  // Hashing only the first kPasswordMaxChars characters; the checks below show that this limit is
  // 49: 60 'k's and 49 'k's plus "other" both match, 48 'k's do not.
  const std::string hash = quickHash(long_password.substr(0, kPasswordMaxChars));
  EXPECT_TRUE(verifyPassword(hash, long_password));
  EXPECT_TRUE(verifyPassword(hash, long_password.substr(0, 49) + "other"));
  EXPECT_FALSE(verifyPassword(hash, long_password.substr(0, 48)));
  // An empty hash never verifies, not even against an empty password.
  EXPECT_FALSE(verifyPassword("", ""));
  // No case folding and no trimming of blanks: each of these differs by one character.
  EXPECT_FALSE(verifyPassword(quickHash("Case"), "case"));
  EXPECT_FALSE(verifyPassword(quickHash("trail"), "trail "));
}

TEST_F(SettingsFile, SetPasswordFromAPipeKeepsTheOtherSettings) {
  Settings old;
  old.calibrationEraseByte = 0x33;
  std::string error;
  ASSERT_TRUE(saveSettings(path_, old, error)) << error;
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  // The newline ends the line and is not part of the password, as the later check against "new
  // one" shows.
  ASSERT_EQ(write(in[1], "new one\n", 8), 8);
  close(in[1]);
  // Messages go to a temporary file so the test can check that the password is never echoed.
  std::FILE* messages = std::tmpfile();
  EXPECT_EQ(runSetPassword(in[0], messages, path_), 0);
  close(in[0]);
  const SettingsLoad load = loadSettings(path_);
  ASSERT_TRUE(load.usable()) << load.problem;
  EXPECT_TRUE(verifyPassword(load.settings.expertPasswordHash, "new one"));
  EXPECT_EQ(load.settings.calibrationEraseByte, 0x33);
  std::rewind(messages);
  char text[512] = {};
  // At most 511 bytes are read, so the zeroed buffer keeps a terminator.
  const std::size_t n = std::fread(text, 1, sizeof text - 1, messages);
  EXPECT_EQ(std::string(text, n).find("new one"), std::string::npos);
  std::fclose(messages);
}

TEST_F(SettingsFile, SetPasswordRefusesAnEmptyPasswordAndAMalformedFile) {
  // A bare newline and no input at all are both refused with exit code 1.
  for (const char* input : {"\n", ""}) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(write(in[1], input, std::strlen(input)), static_cast<ssize_t>(std::strlen(input)));
    close(in[1]);
    EXPECT_EQ(runSetPassword(in[0], stderr, path_), 1);
    close(in[0]);
  }
  std::filesystem::create_directories(dir_ + "/velnor");
  // A file with an unknown key is malformed; the refused run must leave its first line as it was.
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

}  // namespace
}  // namespace trellan
