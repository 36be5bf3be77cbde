// Whole-file reading and writing for the configuration files. Every write
// goes to a temporary file in the target's folder that is then renamed over
// the target, so a failure never leaves a truncated or half-written file.
#pragma once

#include <string>
#include <string_view>

#include "utils/arena.h"
#include "utils/config_home.h"
#include "utils/errno_error.h"
#include "utils/result.h"

namespace config::files {

using utils::errorFromErrno;

// Reads the whole file when it is a regular file of at most `maxBytes`
// (utils/file_limits.h names the caps). A folder is IsDir; a FIFO, device or
// socket NotRegularFile, refused before any byte is read and without
// waiting for a writer; a larger file FileTooBig.
Result<std::string> readFile(const std::string& path, std::size_t maxBytes);
// The same into memory of `arena` (which must outlive the text): a caller
// that reads large files again and again reuses memory already mapped.
Result<std::string_view> readFile(const std::string& path, std::size_t maxBytes, utils::arena::Arena& arena);

// Writes `bytes` to a new file beside `path` (permission bits 0666 before
// the umask), flushes it to disk and renames it over `path`. On failure the
// temporary file is removed and the old file, if any, is left as it was.
Result<void> writeFileAtomic(const std::string& path, std::string_view bytes);

// Moves a file that could not be understood out of the way, to `path` +
// ".bad", or ".bad.2", ".bad.3"... when that is taken (an earlier copy is
// never replaced), so that writing defaults later loses nothing. Returns the
// new path.
Result<std::string> keepAside(const std::string& path);
// Writes `bytes` to the next free ".bad" name of `path` (as keepAside names
// them). Returns the path written.
Result<std::string> keepCopyAside(const std::string& path, std::string_view bytes);
// Whether a file whose read failed with `error` is kept aside before its
// defaults are written: it is there but could not be read (not a missing
// file, a folder in its place, nor a shortage of memory).
bool unreadableKeptAside(Error error) noexcept;

// Creating folders and joining paths (utils/config_home.h).
using utils::createDirectories;
using utils::joinPath;

}  // namespace config::files
