// Where the board keeps what "save" stored (its EEPROM): in memory for the
// life of the process, or in a file that survives a restart. One store may
// serve several nodes; each node's image is kept apart.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/result.h"

namespace daxo {

// Stored values of one node by keyOf(index, sub).
using StoredImage = std::map<std::uint32_t, std::int64_t>;

class ParameterStore {
 public:
  virtual ~ParameterStore() = default;

  // The image stored for the node (empty when nothing was stored).
  virtual StoredImage load(std::uint8_t nodeId) = 0;

  // Replaces the node's image. Returns false when it could not be kept;
  // the previous image then stays in force.
  virtual bool save(std::uint8_t nodeId, const StoredImage& image) = 0;
};

// Kept in memory only: survives NMT resets, not the process.
class MemoryStore : public ParameterStore {
 public:
  StoredImage load(std::uint8_t nodeId) override;
  bool save(std::uint8_t nodeId, const StoredImage& image) override;

 private:
  std::mutex mutex_;
  std::map<std::uint8_t, StoredImage> images_;  // guarded by mutex_
};

// A text file of lines "<node> <index hex> <sub hex> <value>", rewritten
// whole on every save through a temporary file of its own renamed over the
// old one, so a crash mid-write leaves either the old or the new file. Meant
// for one process at a time.
class FileStore : public ParameterStore {
 public:
  // Reads the file; a missing file in an existing folder is an empty store.
  // Fails when the file cannot be read, is malformed, is larger than a few
  // MiB or is not a regular file (a symbolic link, FIFO, device or folder);
  // the file is left as it is.
  static velnor::Result<std::unique_ptr<FileStore>> open(const std::string& path);

  StoredImage load(std::uint8_t nodeId) override;
  bool save(std::uint8_t nodeId, const StoredImage& image) override;

  const std::string& path() const { return path_; }

 private:
  explicit FileStore(std::string path) : path_(std::move(path)) {}
  bool writeFile(const std::map<std::uint8_t, StoredImage>& images);

  const std::string path_;
  std::mutex mutex_;
  std::map<std::uint8_t, StoredImage> images_;  // guarded by mutex_; what the file holds
};

// Parses the file format above; a failure's message names the line of
// malformed input.
velnor::Result<std::map<std::uint8_t, StoredImage>> parseStoreText(const std::string& text);
std::string formatStoreText(const std::map<std::uint8_t, StoredImage>& images);

}  // namespace daxo
