#include "gui_tool/app/message_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include "gui_tool/common/user_files.h"
#include "platform/posix/write_all.h"

namespace trellan {

namespace {

// A run that ended inside a line (killed while writing) leaves the file
// without a line end: the next run's first line starts on a line of its own
// instead of joining the torn one.
void startOnALineOfItsOwn(int fd) {
  struct stat st {};
  char last = '\n';
  if (fstat(fd, &st) != 0 || st.st_size == 0 || pread(fd, &last, 1, st.st_size - 1) != 1) {
    return;
  }
  if (last != '\n') {
    (void)velnor::posix::writeAll(fd, "\n");
  }
}

}  // namespace

MessageLog::~MessageLog() {
  close();
}

bool MessageLog::configure(bool enable, const std::string& name) {
  if (enable && file_ != nullptr && !name.empty() && name == name_) {
    return false;
  }
  close();
  name_ = name;
  if (!enable || name.empty()) {
    return true;
  }
  // Lines are written on the GUI thread: a pipe or device would hold it.
  const auto opened = openUserFile(name, UserFileMode::kAppend);
  file_ = opened ? opened.value() : nullptr;
  if (file_ != nullptr) {
    startOnALineOfItsOwn(fileno(file_));
  }
  return file_ != nullptr;
}

void MessageLog::write(const std::vector<std::string>& lines) {
  if (file_ == nullptr || lines.empty()) {
    return;
  }
  std::size_t size = 0;
  for (const std::string& line : lines) {
    size += line.size() + 1;
  }
  std::string text;
  text.reserve(size);
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  // Straight to the descriptor: a batch reaches the file whole, in one
  // write, whatever its size, and nothing of it waits in a buffer.
  std::fflush(file_);
  (void)velnor::posix::writeAll(fileno(file_), text);
}

void MessageLog::close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

}  // namespace trellan
