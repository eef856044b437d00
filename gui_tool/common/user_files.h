// The files a user names in the GUI tool's file dialogs: the dialog that
// asks for the name, and the opening of the file, which never waits on the
// GUI thread for a device, a pipe or anything but a plain file.
#pragma once

#include <cstdio>
#include <string>

#include "platform/ui/winuser.h"

namespace trellan {

// The longest path the file dialogs and fields take.
inline constexpr int kMaxPathChars = 259;

// GetOpenFileNameA or GetSaveFileNameA with `info`. A path too long for the
// buffer is not a cancel: the user is told so, owned by info.hwndOwner, and
// false comes back as for a cancel.
bool askUserFileName(OPENFILENAMEA& info, bool save);

enum class UserFileMode {
  kRead,     // read from the start
  kReplace,  // write from an empty file, created when missing
  kAppend,   // read and append, created when missing
};

enum class UserFileError {
  kNone,
  kCannotOpen,  // missing, no right to it, or the like
  kNotAFile,    // a folder, device, pipe or socket: refused unopened or unused
};

struct UserFile {
  std::FILE* file = nullptr;  // binary mode; the caller closes it
  UserFileError error = UserFileError::kNone;
};

// Opens `name` as a plain file. The open itself does not wait (a pipe
// without a writer, a terminal), and the type is checked on the opened
// descriptor, so a name swapped for a pipe after a first look is refused
// too. A file to replace is emptied only once it is known to be plain.
UserFile openUserFile(const std::string& name, UserFileMode mode);

}  // namespace trellan
