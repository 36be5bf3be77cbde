// Writing a whole file so that a failure never leaves it truncated or
// half-written: the bytes go to a temporary file in the target's folder
// that is then renamed over the target.
#pragma once

#include <string>
#include <string_view>

#include "utils/result.h"

namespace utils {

// Writes `bytes` to a new file beside `path` (permission bits 0666 before
// the umask), flushes it to disk and renames it over `path`. On failure the
// temporary file is removed and the old file, if any, is left as it was.
Result<void> writeFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace utils
