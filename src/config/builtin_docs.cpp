/*
 * Views embedded byte ranges as text without copying them; the length comes from the range itself,
 * so callers must not count on a terminating null.
 */
#include "config/builtin_docs.h"

#include "embedded/docs.h"
#include "embedded/keymap.h"

namespace config::builtin_docs {

std::string_view document(std::string_view name) noexcept {
  const auto bytes = embedded::docs::find(name);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string_view defaultKeymap() noexcept {
  const auto bytes = embedded::keymap::default_mirvelvimrc();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace config::builtin_docs
