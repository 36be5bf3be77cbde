// JSON reading for the program's own file formats: one value with nothing but
// white space after it, and a key given twice in one object is refused.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "utils/result.h"

namespace config::strict_json {

// UnexpectedToken for text that is not one well-formed JSON value,
// DuplicateField when an object repeats a key.
Result<nlohmann::json> parse(std::string_view text);

}  // namespace config::strict_json
