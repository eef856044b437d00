#include "sim/parameter_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace daxo {

namespace {

constexpr const char* kHeader = "# daxo-sim parameter store: node index sub value";

bool writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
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
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) {
      return store;
    }
    error = "cannot read " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = "cannot read " + path;
    return nullptr;
  }
  std::string why;
  if (!parseStoreText(text.str(), store->images_, why)) {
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
  const std::string temp = path_ + ".tmp." + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  const bool written = writeAll(fd, formatStoreText(images)) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), path_.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace daxo
