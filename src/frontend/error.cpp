/*
 * Appends diagnostics to a list and takes the newest off again; `add` and `addSpan` build error
 * records and pass them to `push`, which turns a failed allocation into a `Result`.
 */
#include "frontend/error.h"

#include <new>
#include <utility>

namespace frontend::error {

Result<void> CompilerErrors::push(CompilerErr record) {
  try {
    // If growing the vector fails, the records already in it stay intact.
    items_.push_back(std::move(record));
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  return {};
}

Result<void> CompilerErrors::add(std::string_view filePath, const frontend::token::Token& token,
                                 std::string message) {
  return push(CompilerErr{filePath, std::move(message), token, std::nullopt, std::nullopt, std::nullopt,
                          Severity::error});
}

Result<void> CompilerErrors::addSpan(std::string_view filePath, const frontend::token::Token& start,
                                     const frontend::token::Token& end, std::string message) {
  return push(CompilerErr{filePath, std::move(message), start, end, std::nullopt, std::nullopt, Severity::error});
}

// The list must not be empty.
CompilerErr CompilerErrors::popLast() {
  // Moved out first, because `pop_back` destroys the element.
  CompilerErr last = std::move(items_.back());
  items_.pop_back();
  return last;
}

}  // namespace frontend::error
