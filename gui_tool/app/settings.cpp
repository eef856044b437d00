/*
 * Loads, checks, writes and holds the tool's settings. loadSettings opens the file, readBounded
 * reads it whole within kMaxSettingsBytes, and parseSettings turns the text into a SettingsLoad.
 * That load's problem stays empty only when an expertPassword hash is set. formatSettings writes
 * text that parseSettings reads back, and saveSettings puts it in place only after checking what
 * is at the path. Passwords are hashed and verified with libsodium's crypto_pwhash on their first
 * kPasswordMaxChars characters. The load the program runs with sits in a function-local static
 * behind one mutex: setProgramSettings stores it and programSettings copies it out.
 */
#include "gui_tool/app/settings.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "platform/posix/atomic_file.h"
#include "platform/posix/user_file.h"

namespace trellan {
namespace {

std::string trim(const std::string& text) {
  // Strips spaces, tabs and carriage returns, so a file with CRLF line endings parses like one
  // with LF; an all-blank text gives an empty string.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A byte written as 0xNN or in decimal, 0 to 255, nothing behind it.
std::optional<std::uint8_t> parseByte(const std::string& text) {
  if (text.empty()) {
    return std::nullopt;
  }
  char* end = nullptr;
  errno = 0;
  // Below three characters there is no hex: "0x" alone is read in decimal, stops at the x and is
  // refused.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const unsigned long value = std::strtoul(text.c_str(), &end, hex ? 16 : 10);
  // strtoul takes a sign and wraps "-1" to a huge value, so a leading sign is refused outright;
  // "0xA5" gives 165, and "256" is over 0xFF and refused.
  if (errno != 0 || *end != '\0' || value > 0xFF || text[0] == '-' || text[0] == '+') {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

std::string formatByte(std::uint8_t value) {
  char text[8];
  // Two upper-case hex digits, in the form parseByte reads back: 90 becomes "0x5A".
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

bool sodiumReady() {
  // sodium_init runs once, on the first call, even when several threads call at once; its result
  // is kept for every later call.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool makeDirectories(const std::string& dir) {
  // These count as existing, so the recursion stops there without stat or mkdir.
  if (dir.empty() || dir == "/" || dir == ".") {
    return true;
  }
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    // An existing path counts only when it is a folder; a file in the way fails the save.
    return S_ISDIR(st.st_mode);
  }
  // Parents are made before their children, each with mode 0700.
  if (!makeDirectories(velnor::posix::folderOf(dir))) {
    return false;
  }
  // EEXIST counts as success, for a folder made between the stat and the mkdir.
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string errnoText() {
  return std::strerror(errno);
}

// Reads the whole of an opened settings file into `text`; the reason when it
// is no regular file, larger than kMaxSettingsBytes, or unreadable.
std::string readBounded(int fd, std::string& text) {
  struct stat opened {};
  if (fstat(fd, &opened) != 0) {
    return "cannot be read: " + errnoText();
  }
  if (!S_ISREG(opened.st_mode)) {
    return "is not a regular file";
  }
  const std::string too_large =
      "is larger than " + std::to_string(kMaxSettingsBytes) + " bytes, not a settings file";
  if (opened.st_size > static_cast<off_t>(kMaxSettingsBytes)) {
    return too_large;
  }
  // One byte more than allowed is asked for, so a file that grew since
  // fstat is still seen to be too large.
  char buffer[kMaxSettingsBytes + 1];
  std::size_t have = 0;
  // Loops because read may return fewer bytes than asked; EINTR retries, and 0 marks the end of
  // the file.
  while (have < sizeof buffer) {
    const ssize_t n = read(fd, buffer + have, sizeof buffer - have);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return "cannot be read: " + errnoText();
    }
    if (n == 0) {
      break;
    }
    have += static_cast<std::size_t>(n);
  }
  if (have > kMaxSettingsBytes) {
    return too_large;
  }
  text.assign(buffer, have);
  return {};
}

std::mutex& programMutex() {
  static std::mutex m;
  return m;
}
SettingsLoad& programLoad() {
  // Until setProgramSettings runs, the load carries a problem, so usable() is false and every
  // password is refused.
  static SettingsLoad load{Settings{}, "no settings loaded"};
  return load;
}

}  // namespace

std::string settingsPath() {
  // An empty variable counts as unset; with no XDG_CONFIG_HOME and no HOME the path is
  // ./.config/velnor/trellan.conf, relative to the working folder.
  if (const char* path = std::getenv("VELNOR_TRELLAN_SETTINGS"); path != nullptr && *path) {
    return path;
  }
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config) {
    return std::string(config) + "/velnor/trellan.conf";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.config/velnor/trellan.conf";
}

SettingsLoad parseSettings(const std::string& text, const std::string& where) {
  SettingsLoad load;
  std::istringstream in(text);
  std::string line;
  // Counts every line, blank and comment lines included, so messages give the line number an
  // editor shows.
  int number = 0;
  auto malformed = [&](const std::string& why) {
    SettingsLoad bad;
    // A malformed line returns a fresh SettingsLoad: keys read before it are dropped, and the
    // defaults come back with the reason.
    bad.problem = "settings file " + where + ", line " + std::to_string(number) + ": " + why;
    return bad;
  };
  while (std::getline(in, line)) {
    ++number;
    const std::string content = trim(line);
    if (content.empty() || content[0] == '#') {
      continue;
    }
    // Splits at the first '=' only, so an argon2 hash, which holds '=' signs of its own, stays
    // whole in the value.
    const auto equals = content.find('=');
    if (equals == std::string::npos) {
      return malformed("expected \"key = value\"");
    }
    const std::string key = trim(content.substr(0, equals));
    const std::string value = trim(content.substr(equals + 1));
    // A key given twice keeps its last value.
    if (key == "expertPassword") {
      // Only a hash is accepted, never a password in clear text.
      if (value.rfind("$argon2", 0) != 0 || value.size() >= crypto_pwhash_STRBYTES) {
        return malformed(
            "expertPassword is not a password hash (set it with trellan "
            "--set-password)");
      }
      load.settings.expertPasswordHash = value;
    } else if (key == "calibrationGuardByte" || key == "calibrationEraseByte") {
      const auto byte = parseByte(value);
      if (!byte) {
        return malformed(key + " must be a byte, 0 to 255 or 0x00 to 0xFF");
      }
      (key == "calibrationGuardByte" ? load.settings.calibrationGuardByte
                                     : load.settings.calibrationEraseByte) = *byte;
    } else {
      return malformed("unknown key \"" + key + "\"");
    }
  }
  if (load.settings.expertPasswordHash.empty()) {
    // The bytes read are kept, while the missing password makes the load unusable.
    load.problem = "settings file " + where + " sets no expertPassword";
  }
  return load;
}

SettingsLoad loadSettings(const std::string& path) {
  auto refused = [&](const std::string& why) {
    SettingsLoad load;
    load.problem = "settings file " + path + " " + why;
    return load;
  };
  // Never waits on the file, and never reads a device, FIFO or kernel file.
  auto opened = velnor::posix::openUserFd(path, velnor::posix::UserFileMode::kRead);
  // Checked before the general failure, so a device or FIFO gets its own message rather than an
  // error text.
  if (velnor::posix::userFileError(opened) == velnor::posix::UserFileError::kNotAFile) {
    return refused("is not a regular file");
  }
  if (!opened) {
    const std::error_code cause = velnor::posix::causeOf(opened);
    // A missing file gets the short "not found"; any other failure gives the error's message.
    return refused(cause == std::errc::no_such_file_or_directory
                       ? "not found"
                       : "cannot be read: " + cause.message());
  }
  std::string text;
  std::string problem = readBounded(opened.value().get(), text);
  if (!problem.empty()) {
    return refused(problem);
  }
  // `path` is passed as `where`, so parse messages name the same file.
  return parseSettings(text, path);
}

std::string formatSettings(const Settings& settings) {
  std::string text = "# Trellan settings; set the password with: trellan --set-password\n";
  // With no hash the line is left out, and reading the text back reports no expertPassword.
  if (!settings.expertPasswordHash.empty()) {
    text += "expertPassword = " + settings.expertPasswordHash + "\n";
  }
  text += "calibrationGuardByte = " + formatByte(settings.calibrationGuardByte) + "\n";
  text += "calibrationEraseByte = " + formatByte(settings.calibrationEraseByte) + "\n";
  return text;
}

velnor::Result<void> settingsFileReplaceable(const std::string& path) {
  const velnor::posix::ReplaceTarget target = velnor::posix::replaceTargetAt(path);
  if (target == velnor::posix::ReplaceTarget::kReplaceable) {
    return {};
  }
  return velnor::fail("settings file " + path + " is not a regular file (" +
                      (target == velnor::posix::ReplaceTarget::kSymbolicLink
                           ? "a symbolic link"
                           : "a folder, FIFO, socket, device or kernel file") +
                      "); it is neither written through nor replaced");
}

velnor::Result<void> saveSettings(const std::string& path, const Settings& settings) {
  // The target is checked before any folder is made, so a refused path leaves the file system as
  // it was.
  if (velnor::Result<void> replaceable = settingsFileReplaceable(path); !replaceable.ok()) {
    return replaceable;
  }
  const std::string dir = velnor::posix::folderOf(path);
  if (!makeDirectories(dir)) {
    return velnor::fail("cannot make the folder " + dir + ": " + std::strerror(errno));
  }
  if (const std::error_code failed =
          velnor::posix::replaceFile(path, formatSettings(settings), 0600)) {
    return velnor::fail("cannot write " + path + ": " + failed.message());
  }
  return {};
}

std::optional<std::string> hashPassword(const std::string& password) {
  if (!sodiumReady()) {
    return std::nullopt;
  }
  // Cut the same way in verifyPassword, so a 60-character password verifies with its first 49
  // characters alone.
  const std::string compared = password.substr(0, kPasswordMaxChars);
  char hash[crypto_pwhash_STRBYTES];
  // crypto_pwhash_str draws a new random salt on each call, so the same password gives a different
  // string each time.
  if (crypto_pwhash_str(hash, compared.data(), compared.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return std::nullopt;
  }
  return std::string(hash);
}

bool verifyPassword(const std::string& hash, const std::string& typed) {
  if (hash.empty() || !sodiumReady()) {
    return false;
  }
  const std::string compared = typed.substr(0, kPasswordMaxChars);
  // crypto_pwhash_str_verify takes the salt and limits from the hash string itself.
  return crypto_pwhash_str_verify(hash.c_str(), compared.data(), compared.size()) == 0;
}

SettingsLoad programSettings() {
  std::lock_guard lock(programMutex());
  // Returns a copy made under the lock, so a later setProgramSettings does not change what the
  // caller holds.
  return programLoad();
}

void setProgramSettings(SettingsLoad load) {
  std::lock_guard lock(programMutex());
  programLoad() = std::move(load);
}

}  // namespace trellan
