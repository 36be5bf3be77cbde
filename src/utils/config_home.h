// Where the per-user files live, and making folders: the configuration and
// the log both start from here.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace utils {

// Creates a folder and all missing parents (0777 before the umask); an
// existing folder is success.
Result<void> createDirectories(const std::string& path);

// Joins path parts with one "/" between them; empty parts are skipped.
std::string joinPath(std::initializer_list<std::string_view> parts);

// The configuration home: $XDG_CONFIG_HOME when set and not empty, else
// $HOME/.config; none without either.
std::optional<std::string> configHome();
// The per-user folder: the configuration home joined with "mirvel".
std::optional<std::string> mirvelConfigDir();

}  // namespace utils
