/*
 * Turns the text of the release manifest into a Manifest, and decides whether its version is newer
 * and whether a link may be offered. parseManifest() descends through the JSON with small helpers
 * that return either a value or the first error, which is passed straight up. isNewerVersion() and
 * isHttpsUrl() work on plain text and need no parsed manifest.
 */
#include "updates/manifest.h"

#include <cstdint>

#include "config/json.h"

namespace updates {

namespace {

using JsonValue = config::json::Value;

// The pointer leads into `object`, so it is valid only while the parsed document lives and stays
// unchanged.
Result<const JsonValue*> member(const JsonValue& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::unexpected(Error::MissingField);
  return &*it;
}

Result<std::string> stringMember(const JsonValue& object, const char* key) {
  auto value = member(object, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) return std::unexpected(Error::UnexpectedToken);
  return (*value)->get<std::string>();
}

Result<PlatformRelease> platformMember(const JsonValue& platforms, const char* key) {
  auto entry = member(platforms, key);
  if (!entry) return std::unexpected(entry.error());
  if (!(*entry)->is_object()) return std::unexpected(Error::UnexpectedToken);
  PlatformRelease release;
  auto url = stringMember(**entry, "url");
  if (!url) return std::unexpected(url.error());
  auto sha = stringMember(**entry, "sha256");
  if (!sha) return std::unexpected(sha.error());
  release.url = std::move(*url);
  release.sha256 = std::move(*sha);
  return release;
}

// The value of one version part: its leading decimal digits.
std::uint64_t partValue(std::string_view part) noexcept {
  std::uint64_t value = 0;
  for (const char c : part) {
    // Stops at the first character that is not a digit: "3-beta" counts as 3 and "beta" as 0.
    if (c < '0' || c > '9') break;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying, so the value never wraps. After 1844674407370955161 a digit 5
    // still fits, giving exactly the 64-bit maximum, while a 6 makes the whole part 0.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

// Takes the next dot-separated part off the front of `rest`.
std::string_view nextPart(std::string_view& rest) noexcept {
  const auto dot = rest.find('.');
  // Without a dot, `dot` is npos and substr takes all that is left. "1.2.3" gives "1" and leaves
  // "2.3".
  const std::string_view part = rest.substr(0, dot);
  rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  return part;
}

}  // namespace

const PlatformRelease& Manifest::forThisPlatform() const noexcept {
  if (platform_key == "macos") return macos;
  if (platform_key == "windows") return windows;
  return linux_;
}

Result<Manifest> parseManifest(std::string_view text) {
  auto parsed = config::json::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  // A reference into `parsed`, as are the member pointers below, so `parsed` must stay in place
  // until the texts have been copied out.
  const JsonValue& root = *parsed;
  if (!root.is_object()) return std::unexpected(Error::UnexpectedToken);
  try {
    Manifest manifest;
    auto version = stringMember(root, "version");
    if (!version) return std::unexpected(version.error());
    auto released = stringMember(root, "released_at");
    if (!released) return std::unexpected(released.error());
    auto platforms = member(root, "platforms");
    if (!platforms) return std::unexpected(platforms.error());
    if (!(*platforms)->is_object()) return std::unexpected(Error::UnexpectedToken);
    // All three entries are read whatever the platform, so a manifest with a faulty entry for one
    // system is refused on the others too.
    auto macos = platformMember(**platforms, "macos");
    if (!macos) return std::unexpected(macos.error());
    auto windows = platformMember(**platforms, "windows");
    if (!windows) return std::unexpected(windows.error());
    auto linux_entry = platformMember(**platforms, "linux");
    if (!linux_entry) return std::unexpected(linux_entry.error());
    manifest.version = std::move(*version);
    manifest.released_at = std::move(*released);
    manifest.macos = std::move(*macos);
    manifest.windows = std::move(*windows);
    manifest.linux_ = std::move(*linux_entry);
    return manifest;
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

bool isNewerVersion(std::string_view candidate, std::string_view current) noexcept {
  // An empty text has no parts; "a." has the parts "a" and "".
  bool candidate_left = !candidate.empty();
  bool current_left = !current.empty();
  // Runs until both texts are used up, with 0 standing in for the shorter one: "1.0" against "1"
  // ends equal. "0.0.10" is newer than "0.0.3" because 10 > 3, where comparing as text would say
  // the opposite.
  while (candidate_left || current_left) {
    const std::uint64_t a = candidate_left ? partValue(nextPart(candidate)) : 0;
    const std::uint64_t b = current_left ? partValue(nextPart(current)) : 0;
    if (a != b) return a > b;
    // After "1." the rest is empty and its last part is dropped, which changes nothing because
    // that part would count as 0.
    candidate_left = candidate_left && !candidate.empty();
    current_left = current_left && !current.empty();
  }
  return false;
}

bool isHttpsUrl(std::string_view url) noexcept {
  constexpr std::string_view scheme = "https://";
  // At least one character must follow the scheme; the read of `host_start` below relies on it.
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  for (const char c : url) {
    // As a signed char, a byte from 0x80 up would be negative and fall under the 0x20 test;
    // unsigned, only control characters, spaces and DEL are refused.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  const char host_start = url[scheme.size()];
  return host_start != '/' && host_start != '?' && host_start != '#';
}

}  // namespace updates
