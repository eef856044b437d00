// Replacing a file's whole content so that readers and a crash see either the
// old or the new content, never a mix.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <system_error>

namespace velnor::posix {

// Writes `data` to a new file beside `path` and renames it over `path`:
// - the temporary file has an unpredictable name in the same folder and is
//   created with O_EXCL | O_NOFOLLOW and `mode` (less the umask), so a name
//   planted there beforehand (a symbolic link, a FIFO) is never opened;
// - short writes and EINTR are carried on; the file is synced before the
//   rename and the folder after it, so the new content survives a crash once
//   this returns success;
// - on any failure the temporary file is removed and `path` is left as it
//   was. A `path` that is a symbolic link is replaced by the new file, not
//   followed.
// Returns the first error (an errno value in the generic category).
std::error_code replaceFile(const std::string& path, std::string_view data, mode_t mode = 0644);

// The folder part of `path` ("." for a bare name, "/" for a file in the root).
std::string folderOf(const std::string& path);

}  // namespace velnor::posix
