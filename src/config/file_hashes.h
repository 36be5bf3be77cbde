// Members of a project's "cache/file_hashes.json" for any path bytes. A path
// that is not UTF-8 cannot be a JSON member name as it is; it is stored as
// {"bytes": B, "hash": HASH}, B being its bytes in Base64 (the form of
// config/json_bytes.h), under a name that shows it with U+FFFD for each
// stray byte followed by "#" and B (so that two such paths stay two members).
// project_files::parseFileHashes reads both forms back to the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace config::project_files {

// Appends one member, `"PATH": HASH` or the form above.
void appendFileHashMember(std::string& out, std::string_view path, std::uint64_t hash);

}  // namespace config::project_files
