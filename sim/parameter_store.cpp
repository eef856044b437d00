#include "sim/parameter_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/posix/atomic_file.h"
#include "platform/posix/unique_fd.h"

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
bool checkMissingFile(const std::string& path, std::string& error) {
  const std::string folder = velnor::posix::folderOf(path);
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) {
    error = errnoText(path, "cannot use the folder");
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = path + ": " + folder + " is not a folder";
    return false;
  }
  return true;
}

// Reads the whole store file. Only a regular file is read: a link, a FIFO
// (it would block), a device (/dev/zero never ends) or a folder is refused.
// Returns false with error set; *missing tells a file that is not there.
bool readStoreFile(const std::string& path, std::string& text, bool& missing, std::string& error) {
  missing = false;
  velnor::posix::UniqueFd fd(
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) {
      missing = true;
      return false;
    }
    error = errno == ELOOP ? path + ": is a symbolic link, not a regular file"
                           : errnoText(path, "cannot open");
    return false;
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) {
    error = errnoText(path, "cannot read");
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  text.clear();
  char buffer[8192];
  for (;;) {
    if (info.st_size > kMaxStoreBytes || text.size() > static_cast<std::size_t>(kMaxStoreBytes)) {
      error = path + ": larger than " + std::to_string(kMaxStoreBytes >> 20) + " MiB";
      return false;
    }
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      error = errnoText(path, "cannot read");
      return false;
    }
    if (got == 0) {
      return true;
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

bool parseStoreText(const std::string& text, std::map<std::uint8_t, StoredImage>& images,
                    std::string& error) {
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
        (fields >> rest) || node < 1 || node > 127 || index > 0xFFFF || sub > 0xFF) {
      error = "line " + std::to_string(lineNo) + " is not \"<node> <index> <sub> <value>\"";
      return false;
    }
    parsed[static_cast<std::uint8_t>(node)][index << 8 | sub] = value;
  }
  images = std::move(parsed);
  return true;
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

std::unique_ptr<FileStore> FileStore::open(const std::string& path, std::string& error) {
  std::unique_ptr<FileStore> store(new FileStore(path));
  std::string text;
  bool missing = false;
  if (!readStoreFile(path, text, missing, error)) {
    return missing && checkMissingFile(path, error) ? std::move(store) : nullptr;
  }
  std::string why;
  if (!parseStoreText(text, store->images_, why)) {
    error = path + ": " + why;
    return nullptr;
  }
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
