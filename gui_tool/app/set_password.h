// `trellan --set-password`: asks for the expert password and stores its
// hash in the settings file, keeping the file's other settings.
#pragma once

#include <cstdio>
#include <string>

namespace trellan {

// Reads the password from `in`: on a terminal twice without echo (both must
// match), otherwise one line. Messages go to `err`, never the password.
// Returns the exit status: 0 stored, 1 refused or failed.
int runSetPassword(int in_fd, std::FILE* err, const std::string& path);

}  // namespace trellan
