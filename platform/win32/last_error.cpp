// The thread's last-error value and the conversion of errno to Win32 codes.
#include <cerrno>

#include "platform/win32/win32.h"

namespace {
// Each thread starts at 0 and only SetLastError changes it, so a thread sees only its own codes.
thread_local DWORD t_last_error = 0;
}

DWORD GetLastError() {
  return t_last_error;
}

void SetLastError(DWORD code) {
  t_last_error = code;
}

DWORD velnorWin32ErrorFromErrno(int error) {
  // Values of the Win32 codes that have no name in win32.h (registry.h holds them).
  constexpr DWORD kFileNotFound = 2;
  constexpr DWORD kAccessDenied = 5;
  constexpr DWORD kOutOfMemory = 14;
  constexpr DWORD kFileNameTooLong = 206;
  // Several errno values share one code: EACCES, EPERM and EROFS become access denied, ENOSPC and
  // EDQUOT disk full, and ENOSYS and ENOTSUP not supported. Any value not listed becomes
  // ERROR_GEN_FAILURE.
  switch (error) {
    // An errno of 0 maps to success rather than to the default failure.
    case 0:
      return ERROR_SUCCESS_CODE;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return kAccessDenied;
    case ENOMEM:
      return kOutOfMemory;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return kFileNameTooLong;
    case EBUSY:
      return ERROR_BUSY;
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    case ENOSYS:
    case ENOTSUP:
      return ERROR_NOT_SUPPORTED;
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    case EIO:
      return ERROR_WRITE_FAULT;
    default:
      return ERROR_GEN_FAILURE;
  }
}
