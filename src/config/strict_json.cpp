/*
 * Parses through nlohmann::json with a callback that notes repeated keys, which the library by
 * itself accepts. A repeat only sets a flag and parsing runs on, so malformed text is reported
 * ahead of a duplicate.
 */
#include "config/strict_json.h"

#include <set>
#include <string>
#include <vector>

namespace config::strict_json {

Result<nlohmann::json> parse(std::string_view text) {
  using nlohmann::json;
  // One key set for each object still open, innermost last, so {"a":{"a":1}} passes while
  // {"a":1,"a":2} is a duplicate.
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  auto watch = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        if (!open_objects.empty() && parsed.is_string() &&
            !open_objects.back().insert(parsed.get_ref<const std::string&>()).second) {
          duplicate = true;
        }
        break;
      default:
        break;
    }
    // Returning false would drop the value from the result.
    return true;
  };
  json value;
  try {
    value = json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  } catch (const std::exception&) {
    return std::unexpected(Error::UnexpectedToken);
  }
  // With exceptions off, a syntax error shows up only as a discarded value.
  if (value.is_discarded()) return std::unexpected(Error::UnexpectedToken);
  if (duplicate) return std::unexpected(Error::DuplicateField);
  return value;
}

}  // namespace config::strict_json
