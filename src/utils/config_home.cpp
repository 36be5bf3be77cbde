/*
 * Builds paths from their parts and makes folders on disk. The per-user folder is worked out from
 * the environment anew at each call, and finding it creates nothing: a caller makes it with a
 * separate step.
 */
#include "utils/config_home.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "utils/errno_error.h"

namespace utils {

Result<void> createDirectories(const std::string& path) {
  if (path.empty()) return std::unexpected(Error::FileNotFound);
  std::size_t pos = 0;
  for (;;) {
    // Searching from pos + 1 passes over a leading slash: "/a/b" makes "/a", then "/a/b".
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      return std::unexpected(utils::errorFromErrno(errno));
    }
    if (pos == std::string::npos) break;
  }
  // mkdir gives EEXIST for a plain file too, so the finished path is checked; stat follows links,
  // so a link to a folder passes.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(utils::errorFromErrno(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(Error::NotDir);
  return {};
}

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    if (!out.empty() && out.back() != '/') out += '/';
    if (!out.empty() && p.front() == '/') p.remove_prefix(1);
    out += p;
  }
  return out;
}

std::optional<std::string> configHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg);
  if (const char* home = std::getenv("HOME")) return joinPath({home, ".config"});
  return std::nullopt;
}

std::optional<std::string> mirvelConfigDir() {
  auto home = configHome();
  if (!home) return std::nullopt;
  return joinPath({*home, "mirvel"});
}

}  // namespace utils
