#include "config/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

namespace config::json {

Result<Value> parse(std::string_view text) {
  std::vector<std::set<std::string>> keysPerObject;
  bool duplicate = false;
  auto callback = [&](int, Value::parse_event_t event, Value& parsed) {
    switch (event) {
      case Value::parse_event_t::object_start:
        keysPerObject.emplace_back();
        break;
      case Value::parse_event_t::object_end:
        if (!keysPerObject.empty()) keysPerObject.pop_back();
        break;
      case Value::parse_event_t::key:
        if (!keysPerObject.empty() && parsed.is_string() &&
            !keysPerObject.back().insert(parsed.get_ref<const std::string&>()).second) {
          duplicate = true;
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    Value v = Value::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                           /*ignore_comments=*/false);
    if (duplicate) return std::unexpected(Error::DuplicateField);
    return v;
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(Error::UnexpectedToken);
  }
}

std::string dump(const Value& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Value number(float value) {
  if (!std::isfinite(value)) return Value(0);
  if (value == std::trunc(value) && std::fabs(value) < 9.0e15f) {
    return Value(static_cast<std::int64_t>(value));
  }
  // The shortest text for the float, read back as a double: that double
  // prints as the same short text.
  char buf[64];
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
  if (!std::isfinite(d)) return std::unexpected(Error::InvalidNumber);
  if (d != std::trunc(d)) return std::unexpected(Error::InvalidNumber);
  if (d < static_cast<double>(min) || d > static_cast<double>(max)) return std::unexpected(Error::Overflow);
  const auto i = static_cast<std::int64_t>(d);
  if (i < min || i > max) return std::unexpected(Error::Overflow);
  return i;
}

Result<std::int64_t> integerFromString(const std::string& s, std::int64_t min, std::int64_t max) {
  std::int64_t i = 0;
  const char* end = s.data() + s.size();
  const auto res = std::from_chars(s.data(), end, i);
  if (res.ec == std::errc() && res.ptr == end) {
    if (i < min || i > max) return std::unexpected(Error::Overflow);
    return i;
  }
  if (res.ec == std::errc::result_out_of_range && res.ptr == end) return std::unexpected(Error::Overflow);
  auto d = numberFromString(s);
  if (!d) return std::unexpected(d.error());
  return integerFromDouble(*d, min, max);
}

}  // namespace

Result<std::int64_t> integer(const Value& v, std::int64_t min, std::int64_t max) {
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

}  // namespace config::json
