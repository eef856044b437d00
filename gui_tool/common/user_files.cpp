#include "gui_tool/common/user_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace trellan {

bool askUserFileName(OPENFILENAMEA& info, bool save) {
  if (save ? GetSaveFileNameA(&info) : GetOpenFileNameA(&info)) {
    return true;
  }
  if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) {
    const std::string text = "The file name chosen is too long: a file name may hold at most " +
                             std::to_string(info.nMaxFile - 1) + " characters";
    MessageBoxA(info.hwndOwner, text.c_str(), "Error", MB_OK);
  }
  return false;
}

UserFile openUserFile(const std::string& name, UserFileMode mode) {
  UserFile result;
  // A first look spares devices even the open (some act on it).
  struct stat seen {};
  if (::stat(name.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
    result.error = UserFileError::kNotAFile;
    return result;
  }
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const char* stdio_mode = "rb";
  switch (mode) {
    case UserFileMode::kRead:
      flags |= O_RDONLY;
      break;
    case UserFileMode::kReplace:
      flags |= O_WRONLY | O_CREAT;  // emptied below, once known to be plain
      stdio_mode = "wb";
      break;
    case UserFileMode::kAppend:
      flags |= O_RDWR | O_CREAT | O_APPEND;
      stdio_mode = "a+b";
      break;
  }
  const int fd = ::open(name.c_str(), flags, 0666);
  if (fd < 0) {
    result.error = errno == ENXIO ? UserFileError::kNotAFile : UserFileError::kCannotOpen;
    return result;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    result.error = UserFileError::kNotAFile;
    return result;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ||
      (mode == UserFileMode::kReplace && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    result.error = UserFileError::kCannotOpen;
    return result;
  }
  result.file = ::fdopen(fd, stdio_mode);
  if (result.file == nullptr) {
    ::close(fd);
    result.error = UserFileError::kCannotOpen;
  }
  return result;
}

}  // namespace trellan
