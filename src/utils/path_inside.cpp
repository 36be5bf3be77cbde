/*
 * Resolves both the root and the path with realpath before comparing them as text, since ".." or a
 * link would make a prefix test on the raw strings meaningless. resolveInside joins a relative
 * path onto the resolved root, and a failure at either step gives none.
 */
#include "utils/path_inside.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace utils {

namespace {

std::optional<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// The real path of `path`, or of its folder joined with its last part when
// only the last part is missing.
std::optional<std::string> resolveMaybeMissing(std::string path) {
  if (auto real = realPath(path)) return real;
  // Reads errno straight after the failed realpath, before another call can change it; only ENOENT
  // leads to the folder.
  if (errno != ENOENT) return std::nullopt;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  auto folder = realPath(slash == 0 ? std::string("/") : path.substr(0, slash));
  if (!folder) return std::nullopt;
  return *folder == "/" ? "/" + name : *folder + "/" + name;
}

}  // namespace

std::optional<std::string> resolveInside(std::string_view root, std::string_view path) {
  if (root.empty() || path.empty()) return std::nullopt;
  const auto realRoot = realPath(std::string(root));
  if (!realRoot) return std::nullopt;
  std::string joined = path.front() == '/' ? std::string(path) : *realRoot + "/" + std::string(path);
  auto resolved = resolveMaybeMissing(std::move(joined));
  if (!resolved) return std::nullopt;
  if (*resolved == *realRoot) return resolved;
  // The closing slash keeps siblings out: for root /srv/tale, /srv/tales/a fails the test. Root
  // "/" already ends in one, and "//" would match nothing.
  const std::string prefix = *realRoot == "/" ? *realRoot : *realRoot + "/";
  if (!resolved->starts_with(prefix)) return std::nullopt;
  return resolved;
}

}  // namespace utils
