// Reading a whole file that came from outside: a path a user typed, an
// include directive, a save state. Only things that end are read: a regular
// file, or (when the caller allows it) a pipe, read to its end. Folders,
// devices and sockets are refused before any byte is read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace utils {

enum class Pipes { refuse, readToEnd };

// The bytes of `path`, relative to the open folder `dirFd` (AT_FDCWD: the
// working folder). Errors: IsDir for a folder, NotRegularFile for a device,
// socket (or a pipe when `pipes` is refuse), FileTooBig past `maxBytes`,
// SymlinkLoop, and the errors of open and read (FileNotFound, AccessDenied...).
Result<std::string> readWholeFile(int dirFd, const std::string& path, std::size_t maxBytes,
                                  Pipes pipes = Pipes::refuse);

// Whether anything (a file, a folder, a link, even a broken one) is at `path`.
bool fileExists(const std::string& path) noexcept;

// Why a file could not be read, for people: "it is a folder", "it is not a
// regular file", ...; other errors as describeError words them.
std::string_view describeFileError(Error e) noexcept;

}  // namespace utils
