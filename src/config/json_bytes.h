// Byte strings in the configuration files' JSON. A path or a stored name is
// bytes, and JSON text is UTF-8: one that is well-formed UTF-8 is a JSON
// string, any other {"bytes": B} with its bytes in Base64, the form save
// states use (utils/byte_text.h). json::dump would replace the stray bytes;
// what goes in through bytesValue reads back through bytes unchanged.
#pragma once

#include <string>
#include <string_view>

#include "config/json.h"

namespace config::json {

Value bytesValue(std::string_view s);
// Either form back to the same bytes; anything else is UnexpectedToken, bad
// Base64 InvalidFormat.
Result<std::string> bytes(const Value& v);

}  // namespace config::json
