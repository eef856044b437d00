// The GUI tool's settings: the expert password (kept only as a salted slow
// hash), and the two bytes the calibration dialog writes to the board's
// guard and erase objects. They live in one text file of "key = value"
// lines ($VELNOR_TRELLAN_SETTINGS, else $XDG_CONFIG_HOME/velnor/trellan.conf,
// else ~/.config/velnor/trellan.conf); '#' starts a comment line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/result.h"

namespace trellan {

// The number of typed characters the password dialog compares.
constexpr std::size_t kPasswordMaxChars = 49;

struct Settings {
  std::string expertPasswordHash;  // crypto_pwhash_str form; empty: none set
  std::uint8_t calibrationGuardByte = 0xA5;
  std::uint8_t calibrationEraseByte = 0x5A;
};

// What loading found: the settings (defaults where the file says nothing)
// and, when the file is missing, unreadable or malformed, or holds no
// password, a one-line reason why every password attempt is refused.
struct SettingsLoad {
  Settings settings;
  std::string problem;  // empty: a password is configured
  bool usable() const { return problem.empty(); }
};

std::string settingsPath();

// The largest settings file read; a real one is a few hundred bytes.
constexpr std::size_t kMaxSettingsBytes = 8 * 1024;

// Reads and checks the file; never fails, the reason is in `problem`. Only
// a regular file of at most kMaxSettingsBytes, not of /proc, /sys or the
// like, is read (a symbolic link is followed); anything else is refused at
// once, without waiting on it.
SettingsLoad loadSettings(const std::string& path);
// Parses the text of a settings file; `where` names it in messages.
SettingsLoad parseSettings(const std::string& text, const std::string& where);
std::string formatSettings(const Settings& settings);

// Fails with the reason when something other than a regular file (a
// symbolic link, FIFO, device, folder, a kernel file) is at `path`: the
// settings never go through it or over it. Ok when the file is regular or
// missing.
velnor::Result<void> settingsFileReplaceable(const std::string& path);

// Refused as settingsFileReplaceable says; otherwise replaces the file whole (a temporary file of
// mode 0600 beside it, synced and renamed over it); the folder is made when missing. Fails with a
// reason on failure, the old file left as it was.
velnor::Result<void> saveSettings(const std::string& path, const Settings& settings);

// The hash of the first kPasswordMaxChars characters; nullopt when hashing
// fails (out of memory). Slow on purpose.
std::optional<std::string> hashPassword(const std::string& password);
// True when the first kPasswordMaxChars characters of `typed` are the hashed
// password; false for an empty hash.
bool verifyPassword(const std::string& hash, const std::string& typed);

// The settings of this run: loaded once by the program at start, read by the
// password dialog and the board dialogs. Tests set them directly.
SettingsLoad programSettings();
void setProgramSettings(SettingsLoad load);

}  // namespace trellan
