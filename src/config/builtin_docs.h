// The help documents stored in the executable, opened as read-only tabs
// "__builtin:<name>".
#pragma once

#include <string_view>

namespace config::builtin_docs {

// The text of the document `name` ("themes.md"); empty when there is none.
std::string_view document(std::string_view name) noexcept;

// The commented guide written into a new vim keymap file (".mirvelvimrc"):
// comment and blank lines only, so it binds nothing.
std::string_view defaultKeymap() noexcept;

}  // namespace config::builtin_docs
