/*
 * Maps an errno value to the program's error with one switch; the value is passed in, so a caller
 * must read errno before another call overwrites it.
 */
#include "utils/errno_error.h"

#include <cerrno>

namespace utils {

Error errorFromErrno(int err) noexcept {
  switch (err) {
    case ENOENT:
      return Error::FileNotFound;
    case EACCES:
    case EPERM:
      return Error::AccessDenied;
    case EROFS:
      return Error::ReadOnlyFileSystem;
    case EISDIR:
      return Error::IsDir;
    case ENOTDIR:
      return Error::NotDir;
    case EEXIST:
      return Error::PathAlreadyExists;
    case ENAMETOOLONG:
      return Error::NameTooLong;
    case ENOSPC:
    // A used-up quota counts as a full disk.
    case EDQUOT:
      return Error::NoSpaceLeft;
    case EFBIG:
      return Error::FileTooBig;
    case ELOOP:
      return Error::SymlinkLoop;
    case ENOMEM:
      return Error::OutOfMemory;
    // Even 0 lands here, so success must be ruled out first.
    default:
      return Error::InputOutput;
  }
}

}  // namespace utils
