#include "sim/parameter_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "canopen/identifiers.h"
#include "platform/posix/atomic_file.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/user_file.h"

namespace daxo {

namespace {

constexpr const char* kHeader = "# daxo-sim parameter store: node index sub value";

// Far above what 127 nodes can store (about 30 bytes a value).
constexpr off_t kMaxStoreBytes = 4 << 20;

std::string errnoText(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

// A store file that does not exist yet is fine when its folder does, so
// that the first save can create it.
velnor::Result<void> checkMissingFile(const std::string& path) {
  const std::string folder = velnor::posix::folderOf(path);
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) {
    return velnor::fail(errnoText(path, "cannot use the folder"));
  }
  if (!S_ISDIR(info.st_mode)) {
    return velnor::fail(path + ": " + folder + " is not a folder");
  }
  return {};
}

// Reads the whole store file, opened as the tools open a file a user named:
// only a plain file is read, never a FIFO (it would block), a device
// (/dev/zero never ends), a folder or a kernel file of /proc or /sys. A link
// is refused too: a save replaces the store whole, which would break the
// link and leave its target stale. A file that is not there fails with the
// code ENOENT.
velnor::Result<std::string> readStoreFile(const std::string& path) {
  if (velnor::posix::replaceTargetAt(path) == velnor::posix::ReplaceTarget::kSymbolicLink) {
    return velnor::fail(path + ": is a symbolic link, not a regular file");
  }
  velnor::Result<velnor::posix::UniqueFd> opened =
      velnor::posix::openUserFd(path, velnor::posix::UserFileMode::kRead);
  if (!opened) {
    return opened.failure();
  }
  const velnor::posix::UniqueFd& fd = opened.value();
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) {
    return velnor::fail(errnoText(path, "cannot read"));
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    if (info.st_size > kMaxStoreBytes || text.size() > static_cast<std::size_t>(kMaxStoreBytes)) {
      return velnor::fail(path + ": larger than " + std::to_string(kMaxStoreBytes >> 20) + " MiB");
    }
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return velnor::fail(errnoText(path, "cannot read"));
    }
    if (got == 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

StoredImage MemoryStore::load(std::uint8_t nodeId) {
  std::lock_guard lock(mutex_);
  auto it = images_.find(nodeId);
  return it == images_.end() ? StoredImage{} : it->second;
}

bool MemoryStore::save(std::uint8_t nodeId, const StoredImage& image) {
  std::lock_guard lock(mutex_);
  images_[nodeId] = image;
  return true;
}

velnor::Result<std::map<std::uint8_t, StoredImage>> parseStoreText(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  std::map<std::uint8_t, StoredImage> parsed;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream fields(line);
    unsigned node = 0;
    unsigned index = 0;
    unsigned sub = 0;
    long long value = 0;
    std::string rest;
    if (!(fields >> std::dec >> node >> std::hex >> index >> sub >> std::dec >> value) ||
        (fields >> rest) || node < 1 || node > velnor::canopen::kMaxNodeId || index > 0xFFFF ||
        sub > 0xFF) {
      return velnor::fail("line " + std::to_string(lineNo) +
                          " is not \"<node> <index> <sub> <value>\"");
    }
    parsed[static_cast<std::uint8_t>(node)][index << 8 | sub] = value;
  }
  return parsed;
}

std::string formatStoreText(const std::map<std::uint8_t, StoredImage>& images) {
  std::ostringstream out;
  out << kHeader << '\n';
  char buf[64];
  for (const auto& [node, image] : images) {
    for (const auto& [key, value] : image) {
      std::snprintf(buf, sizeof buf, "%u %04x %02x %lld\n", static_cast<unsigned>(node), key >> 8,
                    key & 0xFF, static_cast<long long>(value));
      out << buf;
    }
  }
  return out.str();
}

velnor::Result<std::unique_ptr<FileStore>> FileStore::open(const std::string& path) {
  std::unique_ptr<FileStore> store(new FileStore(path));
  auto text = readStoreFile(path);
  if (!text) {
    if (text.code() != ENOENT) {
      return text.failure();
    }
    if (auto folder = checkMissingFile(path); !folder) {
      return folder.failure();
    }
    return store;
  }
  auto images = parseStoreText(*text);
  if (!images) {
    return velnor::fail(path + ": " + images.message());
  }
  store->images_ = std::move(images).value();
  return store;
}

StoredImage FileStore::load(std::uint8_t nodeId) {
  std::lock_guard lock(mutex_);
  auto it = images_.find(nodeId);
  return it == images_.end() ? StoredImage{} : it->second;
}

bool FileStore::save(std::uint8_t nodeId, const StoredImage& image) {
  std::lock_guard lock(mutex_);
  auto next = images_;
  next[nodeId] = image;
  if (!writeFile(next)) {
    return false;
  }
  images_ = std::move(next);
  return true;
}

bool FileStore::writeFile(const std::map<std::uint8_t, StoredImage>& images) {
  return !velnor::posix::replaceFile(path_, formatStoreText(images));
}

}  // namespace daxo
