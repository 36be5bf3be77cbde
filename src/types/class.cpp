/*
 * Finds class members by name with linear scans, after trimming NUL bytes from the query. Class
 * lookups give an index, while an instance looks its value up through its class.
 */
#include "types/class.h"

namespace types::class_ {

std::string_view trimNul(std::string_view query) noexcept {
  while (!query.empty() && query.front() == '\0') query.remove_prefix(1);
  while (!query.empty() && query.back() == '\0') query.remove_suffix(1);
  return query;
}

std::optional<std::size_t> Class::getFieldIndex(std::string_view query) const noexcept {
  query = trimNul(query);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == query) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> Class::getMethodIndex(std::string_view query) const noexcept {
  query = trimNul(query);
  for (std::size_t i = 0; i < methods.size(); ++i) {
    if (methods[i].name == query) return i;
  }
  return std::nullopt;
}

// `klass` must point to a ClassObj; there is no null check.
const Class& Class::Instance::cls() const noexcept { return klass->as<ClassObj>().cls; }

std::optional<Value> Class::Instance::getProperty(std::string_view query) const noexcept {
  const Class& c = cls();
  query = trimNul(query);
  // Bounded by the shorter list, so that each index has both a name and a value.
  const std::size_t n = std::min(fields.size(), c.fields.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (c.fields[i].name == query) return fields[i];
  }
  for (const auto& m : c.methods) {
    if (m.name == query) return m.value;
  }
  return std::nullopt;
}

}  // namespace types::class_
