// The one JSON reader and writer of the configuration files. Reading is
// strict where the files need it (a key given twice in one object is an
// error); writing keeps the keys in insertion order with two-space
// indentation and no final newline, and writes whole numbers without ".0".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "utils/result.h"

namespace config::json {

using Value = nlohmann::ordered_json;

// Parses one JSON document. Syntax errors give UnexpectedToken, a key given
// twice in one object DuplicateField.
Result<Value> parse(std::string_view text);

// Where and why `text` is not one JSON document, as "LINE:COLUMN: what"
// (both counted from 1), or "key 'K' given twice"; none when it parses.
std::optional<std::string> syntaxError(std::string_view text);

// "NAME:LINE:COLUMN: what" for a file named NAME whose text is not JSON (see
// syntaxError), or none.
std::optional<std::string> describeSyntaxError(std::string_view name, std::string_view text);

// Two-space layout, keys in insertion order, no newline at the end. Bytes
// that are not valid UTF-8 are replaced by U+FFFD.
std::string dump(const Value& value);

// A number for a 32-bit float in the fewest digits that read back as the
// same float; a whole number is stored as an integer (250, not 250.0).
Value number(float value);

// The readers of typed values. A wrong JSON type gives UnexpectedToken.
// integer: a JSON number or a string holding one, which must be whole
// (InvalidNumber otherwise) and within [min, max] (Overflow otherwise).
Result<std::int64_t> integer(const Value& v, std::int64_t min, std::int64_t max);
// A JSON number or a string holding one.
Result<double> floating(const Value& v);
Result<bool> boolean(const Value& v);
Result<std::string> string(const Value& v);

}  // namespace config::json
