/*
 * Two routes through path text: dirname and basename slice the caller's string and return views
 * into it, so that text must outlive the result, while resolve and relative fold their inputs into
 * segment lists through pushSegments and join those into a new string. No state is kept between
 * calls.
 */
#include "module/path.h"

#include <vector>

namespace module::path {

namespace {

// Stops at one character, so "/" and "//" both end as "/", which dirname and basename test for as
// the root.
std::string_view trimTrailingSlashes(std::string_view p) noexcept {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

// Appends the segments of `p` to `out`, folding "." and "..".
void pushSegments(std::vector<std::string_view>& out, std::string_view p, bool absolute) {
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    std::size_t j = i;
    while (j < p.size() && p[j] != '/') ++j;
    const std::string_view seg = p.substr(i, j - i);
    i = j;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // A ".." already kept cannot be folded away: relative "a/../../b" pushes and pops "a", keeps
      // the second ".." and gives "../b", where "/a/../../b" gives "/b".
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!absolute) {
        out.push_back(seg);
      }
      continue;
    }
    out.push_back(seg);
  }
}

std::vector<std::string_view> segments(std::string_view p) {
  std::vector<std::string_view> out;
  pushSegments(out, p, !p.empty() && p[0] == '/');
  return out;
}

}  // namespace

std::optional<std::string_view> dirname(std::string_view path) noexcept {
  const std::string_view p = trimTrailingSlashes(path);
  if (p == "/") return std::nullopt;
  const auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (slash == 0) return p.substr(0, 1);
  // "a//b": the directory is "a".
  std::size_t end = slash;
  while (end > 1 && p[end - 1] == '/') --end;
  return p.substr(0, end);
}

std::string_view basename(std::string_view path) noexcept {
  const std::string_view p = trimTrailingSlashes(path);
  if (p == "/") return {};
  const auto slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

std::string resolve(std::string_view base, std::string_view path) {
  const bool pathAbsolute = !path.empty() && path[0] == '/';
  const bool absolute = pathAbsolute || (!base.empty() && base[0] == '/');
  std::vector<std::string_view> segs;
  // Both inputs fill one list, so a leading ".." in `path` pops segments of `base`: "a/b" with
  // "../c" gives "a/c".
  if (!pathAbsolute) pushSegments(segs, base, absolute);
  pushSegments(segs, path, absolute);
  std::string out;
  if (absolute) out.push_back('/');
  for (std::size_t i = 0; i < segs.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(segs[i]);
  }
  if (out.empty()) out.push_back('.');
  return out;
}

std::optional<std::string> relative(std::string_view from, std::string_view to) {
  const bool fromAbs = !from.empty() && from[0] == '/';
  const bool toAbs = !to.empty() && to[0] == '/';
  if (fromAbs != toAbs) return std::nullopt;
  const auto a = segments(from);
  const auto b = segments(to);
  // From "a/b" to "a/c/d" one segment is shared, "b" costs one "..", and the result is "../c/d".
  std::size_t common = 0;
  while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
  std::string out;
  for (std::size_t i = common; i < a.size(); ++i) {
    // Climbing out of a ".." segment would need the name of the folder above.
    if (a[i] == "..") return std::nullopt;
    if (!out.empty()) out.push_back('/');
    out.append(2, '.');
  }
  for (std::size_t i = common; i < b.size(); ++i) {
    if (!out.empty()) out.push_back('/');
    out.append(b[i]);
  }
  // Equal paths give an empty string here, not the "." that resolve gives.
  return out;
}

}  // namespace module::path
