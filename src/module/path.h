// Lexical POSIX path handling for include resolution. Nothing here touches the
// file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace module::path {

// The text before the last "/" that is not at the end (trailing "/" ignored);
// "/" for an entry of the root; none when there is no directory part.
std::optional<std::string_view> dirname(std::string_view path) noexcept;
// The text after the last "/" (trailing "/" ignored).
std::string_view basename(std::string_view path) noexcept;
// `path` resolved against `base`: an absolute `path` replaces `base`; "."
// segments dropped, ".." folded into the segment before it (kept at the start
// of a relative result, dropped at the root of an absolute one), repeated "/"
// collapsed, no trailing "/". An empty result is ".".
std::string resolve(std::string_view base, std::string_view path);
// `to` expressed relative to the directory `from` (both as `resolve` leaves
// them). None when no lexical answer exists (one absolute and one relative, or
// `from` climbs above where `to` starts).
std::optional<std::string> relative(std::string_view from, std::string_view to);

}  // namespace module::path
