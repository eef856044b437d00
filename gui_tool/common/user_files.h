// The files a user names in the GUI tool's file dialogs: the dialog that
// asks for the name, and the opening of the file, which never waits on the
// GUI thread for a device, a pipe or anything but a plain file.
#pragma once

#include <string>

#include "platform/posix/user_file.h"
#include "platform/ui/winuser.h"

namespace trellan {

// The longest path the file dialogs and fields take.
inline constexpr int kMaxPathChars = 259;

// Which of the two file dialogs to show.
enum class FileDialog { Open, Save };

// GetOpenFileNameA or GetSaveFileNameA with `info`. A path too long for the
// buffer is not a cancel: the user is told so, owned by info.hwndOwner, and
// false comes back as for a cancel.
bool askUserFileName(OPENFILENAMEA& info, FileDialog dialog);

// The files themselves are opened as every program here opens a file a user
// names: a plain file only, and never waiting on the open.
using velnor::posix::openUserFile;
using velnor::posix::userFileError;
using velnor::posix::UserFileError;
using velnor::posix::UserFileMode;

}  // namespace trellan
