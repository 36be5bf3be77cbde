// The release manifest "latest.json" and version comparison.
#pragma once

#include <string>
#include <string_view>

#include "utils/result.h"

namespace updates {

// The version of this build, compared with the manifest's.
inline constexpr std::string_view running_version = "0.0.3";

// The manifest's platform entry this build reads.
#if defined(__APPLE__)
inline constexpr std::string_view platform_key = "macos";
#elif defined(_WIN32)
inline constexpr std::string_view platform_key = "windows";
#else
inline constexpr std::string_view platform_key = "linux";
#endif

struct PlatformRelease {
  std::string url;
  std::string sha256;
};

struct Manifest {
  std::string version;
  std::string released_at;
  PlatformRelease macos;
  PlatformRelease windows;
  PlatformRelease linux_;

  // The entry for this platform.
  const PlatformRelease& forThisPlatform() const noexcept;
};

// One JSON object with "version", "released_at" and "platforms" holding
// "macos", "windows" and "linux" (each with "url" and "sha256"). Every listed
// key is required; other keys are skipped. Errors: UnexpectedToken (not JSON,
// wrong type), MissingField, DuplicateField.
Result<Manifest> parseManifest(std::string_view text);

// True when `candidate` is a newer version than `current`: dot-separated
// parts compared as numbers from the left; a part counts as its leading
// decimal digits (0 when there are none or they overflow 64 bits), a missing
// part as 0.
bool isNewerVersion(std::string_view candidate, std::string_view current) noexcept;

// True when the text is an https address with a host, fit to be offered as a
// download link.
bool isHttpsUrl(std::string_view url) noexcept;

}  // namespace updates
