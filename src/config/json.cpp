/*
 * Turns JSON text into a document and back, and takes typed values out of one with checks on type,
 * form and range. parse reads the text twice: a first pass that builds nothing looks for repeated
 * keys, then the document is built. Its errors carry no position, so a caller that wants one hands
 * the same text to syntaxError or describeSyntaxError, which parse it again. The calls share no
 * state.
 */
#include "config/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "config/json_bytes.h"
#include "utils/byte_text.h"

namespace config::json {

namespace {

// Finds a key given twice in one object, building nothing: a pass of its
// own before the document is built, since the parser's own hook on each
// value (its callback form) walks the enclosing array again at the end of
// every object in it, which makes a long array of objects take time in
// proportion to its length squared.
struct RepeatedKeys {
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  // A stack with one set for each object still open, the innermost last, so {"a":{"a":1}} is no
  // repeat: the inner key goes into a set of its own.
  std::vector<std::set<std::string>> keysPerObject;
  bool duplicate = false;

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(number_integer_t) { return true; }
  bool number_unsigned(number_unsigned_t) { return true; }
  bool number_float(number_float_t, const string_t&) { return true; }
  bool string(string_t&) { return true; }
  bool binary(binary_t&) { return true; }
  bool start_object(std::size_t) {
    keysPerObject.emplace_back();
    return true;
  }
  bool key(string_t& k) {
    if (!keysPerObject.empty() && !keysPerObject.back().insert(k).second) duplicate = true;
    return true;
  }
  bool end_object() {
    if (!keysPerObject.empty()) keysPerObject.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

}  // namespace

Result<Value> parse(std::string_view text) {
  try {
    RepeatedKeys keys;
    if (!Value::sax_parse(text.begin(), text.end(), &keys, nlohmann::detail::input_format_t::json, /*strict=*/true,
                          /*ignore_comments=*/false)) {
      return std::unexpected(Error::UnexpectedToken);
    }
    if (keys.duplicate) return std::unexpected(Error::DuplicateField);
    return Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(Error::UnexpectedToken);
  }
}

// Uses the callback form, with the cost on long arrays told at RepeatedKeys, so it suits the path
// where parse has already failed rather than each read.
std::optional<std::string> syntaxError(std::string_view text) {
  std::vector<std::set<std::string>> keysPerObject;
  std::optional<std::string> repeated;
  auto callback = [&](int, Value::parse_event_t event, Value& parsed) {
    if (event == Value::parse_event_t::object_start) keysPerObject.emplace_back();
    if (event == Value::parse_event_t::object_end && !keysPerObject.empty()) keysPerObject.pop_back();
    // The first repeat is kept, and it is returned only if the rest of the text parses; a later
    // syntax error takes its place.
    if (event == Value::parse_event_t::key && !repeated && !keysPerObject.empty() && parsed.is_string() &&
        !keysPerObject.back().insert(parsed.get_ref<const std::string&>()).second) {
      repeated = "key '" + parsed.get_ref<const std::string&>() + "' given twice";
    }
    return true;
  };
  try {
    const Value doc = Value::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                                   /*ignore_comments=*/false);
    return repeated;
  } catch (const nlohmann::json::parse_error& e) {
    // The reader's message reads "... parse error at line L, column C: syntax
    // error while parsing KIND - WHAT"; keep the position and WHAT.
    const std::string_view what = e.what();
    const auto at = what.find(" at line ");
    const auto colon = what.find(": ", at == std::string_view::npos ? 0 : at);
    std::string where = "1:1";
    if (at != std::string_view::npos && colon != std::string_view::npos) {
      std::string_view pos = what.substr(at + 9, colon - at - 9);  // "L, column C"
      const auto comma = pos.find(", column ");
      if (comma != std::string_view::npos) {
        where = std::string(pos.substr(0, comma)) + ":" + std::string(pos.substr(comma + 9));
      }
    }
    std::string_view reason = colon == std::string_view::npos ? what : what.substr(colon + 2);
    if (const auto dash = reason.find(" - "); dash != std::string_view::npos) reason.remove_prefix(dash + 3);
    return where + ": " + std::string(reason);
  } catch (const std::exception& e) {
    // Reached by errors that are no parse_error, such as the out_of_range for a number like 1e999,
    // whose message names no line.
    return std::string("1:1: ") + e.what();
  }
}

std::optional<std::string> describeSyntaxError(std::string_view name, std::string_view text) {
  auto what = syntaxError(text);
  if (!what) return std::nullopt;
  // A positioned result begins with a digit, a repeated key with a letter: "recents.json:2:5: ..."
  // against "recents.json: key 'name' given twice".
  const bool positioned = !what->empty() && (*what)[0] >= '0' && (*what)[0] <= '9';
  return std::string(name) + (positioned ? ":" : ": ") + *what;
}

std::string dump(const Value& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Value number(float value) {
  if (!std::isfinite(value)) return Value(0);
  // The bound keeps the cast within int64_t and below 2^53, up to which a double holds each whole
  // number. -0.0 counts as whole and becomes plain 0.
  if (value == std::trunc(value) && std::fabs(value) < 9.0e15f) {
    return Value(static_cast<std::int64_t>(value));
  }
  // The shortest text for the float, read back as a double: that double
  // prints as the same short text.
  char buf[64];
  // For 0.1f the text is 0.1, and the double read from it prints as 0.1; widening the float
  // directly would print 0.10000000149011612. to_chars writes no terminator, which strtod needs.
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  *res.ptr = '\0';
  return Value(std::strtod(buf, nullptr));
}

namespace {

Result<double> numberFromString(const std::string& s) {
  if (s.empty()) return std::unexpected(Error::InvalidNumber);
  double d = 0;
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  const auto res = std::from_chars(begin, end, d);
  if (res.ec == std::errc::result_out_of_range) return std::unexpected(Error::Overflow);
  if (res.ec != std::errc() || res.ptr != end) return std::unexpected(Error::InvalidNumber);
  return d;
}

Result<std::int64_t> integerFromDouble(double d, std::int64_t min, std::int64_t max) {
  // from_chars accepts "inf" and "nan", so a double read from a string may not be finite.
  if (!std::isfinite(d)) return std::unexpected(Error::InvalidNumber);
  // Tested before the range, so 300.5 against a max of 255 is InvalidNumber, not Overflow.
  if (d != std::trunc(d)) return std::unexpected(Error::InvalidNumber);
  if (d < static_cast<double>(min) || d > static_cast<double>(max)) return std::unexpected(Error::Overflow);
  const auto i = static_cast<std::int64_t>(d);
  if (i < min || i > max) return std::unexpected(Error::Overflow);
  return i;
}

// Tries int64_t first, since a double would round "9007199254740993" to 9007199254740992. In "1e3"
// that attempt stops after the 1, so the text is read again as a double and gives 1000.
Result<std::int64_t> integerFromString(const std::string& s, std::int64_t min, std::int64_t max) {
  std::int64_t i = 0;
  const char* end = s.data() + s.size();
  const auto res = std::from_chars(s.data(), end, i);
  if (res.ec == std::errc() && res.ptr == end) {
    if (i < min || i > max) return std::unexpected(Error::Overflow);
    return i;
  }
  // Digits alone that do not fit are an overflow for certain. With an exponent after them the
  // value may still fit, as "100000000000000000000e-18" is 100, so that goes on to the double.
  if (res.ec == std::errc::result_out_of_range && res.ptr == end) return std::unexpected(Error::Overflow);
  auto d = numberFromString(s);
  if (!d) return std::unexpected(d.error());
  return integerFromDouble(*d, min, max);
}

}  // namespace

Result<std::int64_t> integer(const Value& v, std::int64_t min, std::int64_t max) {
  // is_number_integer is true for unsigned values too, so this branch comes first. Comparing as
  // uint64_t stops 18446744073709551615 from becoming -1 in the cast.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(max)) return std::unexpected(Error::Overflow);
    const auto i = static_cast<std::int64_t>(u);
    if (i < min) return std::unexpected(Error::Overflow);
    return i;
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < min || i > max) return std::unexpected(Error::Overflow);
    return i;
  }
  if (v.is_number_float()) return integerFromDouble(v.get<double>(), min, max);
  if (v.is_string()) return integerFromString(v.get_ref<const std::string&>(), min, max);
  return std::unexpected(Error::UnexpectedToken);
}

Result<double> floating(const Value& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return numberFromString(v.get_ref<const std::string&>());
  return std::unexpected(Error::UnexpectedToken);
}

Result<bool> boolean(const Value& v) {
  if (v.is_boolean()) return v.get<bool>();
  return std::unexpected(Error::UnexpectedToken);
}

Result<std::string> string(const Value& v) {
  if (v.is_string()) return v.get<std::string>();
  return std::unexpected(Error::UnexpectedToken);
}

Value bytesValue(std::string_view s) {
  namespace bt = utils::byte_text;
  if (bt::validUtf8(s)) return Value(std::string(s));
  std::string encoded;
  bt::appendBase64(encoded, s);
  Value v = Value::object();
  v[std::string(bt::kBytesKey)] = std::move(encoded);
  return v;
}

Result<std::string> bytes(const Value& v) {
  namespace bt = utils::byte_text;
  if (v.is_string()) return v.get<std::string>();
  // An object with a second key is refused rather than read with that key dropped.
  if (!v.is_object() || v.size() != 1) return std::unexpected(Error::UnexpectedToken);
  const auto it = v.find(std::string(bt::kBytesKey));
  if (it == v.end() || !it->is_string()) return std::unexpected(Error::UnexpectedToken);
  auto decoded = bt::decodeBase64(it->get_ref<const std::string&>());
  if (!decoded) return std::unexpected(Error::InvalidFormat);
  return std::move(*decoded);
}

}  // namespace config::json
