// Paths that come from a project's own files (open tabs, bookmarks, saves,
// requests built from them) are data someone else may have written: before
// one is opened or written it is resolved ("..", ".", symbolic links) and
// used only when it lies inside the project root.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace utils {

// `path` resolved, a relative one taken from `root`, when it names `root`
// itself or something below it (`root` is resolved too); none otherwise, or
// when `root` cannot be resolved. A path that does not exist (yet) is
// resolved through its folder, which must exist; its last part may be no
// "." or "..".
std::optional<std::string> resolveInside(std::string_view root, std::string_view path);

}  // namespace utils
