// The program-wide error for a failed system call's errno value.
#pragma once

#include "utils/result.h"

namespace utils {

// ENOENT -> FileNotFound, EACCES/EPERM -> AccessDenied, EROFS ->
// ReadOnlyFileSystem, ...;
// anything without its own entry -> InputOutput.
Error errorFromErrno(int err) noexcept;

}  // namespace utils
