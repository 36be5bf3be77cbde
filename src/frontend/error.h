// Diagnostics about a story's sources: one record per syntax error, compile
// error or warning, or include problem. A module owns the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/token.h"
#include "utils/result.h"

namespace frontend::error {

enum class Severity : std::uint8_t { info = 0, warning = 1, error = 2 };

struct CompilerErr {
  // The module's own copy of the file's path (a key of its file table);
  // borrowed, it lives as long as the module.
  std::string_view file_path;
  std::string message;
  frontend::token::Token token;  // where the diagnostic starts
  std::optional<frontend::token::Token> end_token;  // end of a multi-token span
  std::optional<std::string> note;  // printed as "note:"
  std::optional<std::string> help;  // printed as "help:"
  Severity severity = Severity::error;
};

class CompilerErrors {
 public:
  // Appends an error record without end token, note or help.
  Result<void> add(std::string_view filePath, const frontend::token::Token& token, std::string message);
  // The same with an end token.
  Result<void> addSpan(std::string_view filePath, const frontend::token::Token& start,
                       const frontend::token::Token& end, std::string message);
  // Appends a record built by the caller (notes, help, warnings).
  Result<void> push(CompilerErr record);

  const std::vector<CompilerErr>& items() const noexcept { return items_; }
  std::size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  const CompilerErr& operator[](std::size_t i) const noexcept { return items_[i]; }
  auto begin() const noexcept { return items_.begin(); }
  auto end() const noexcept { return items_.end(); }

  // Takes the newest record off the list.
  CompilerErr popLast();
  void clear() noexcept { items_.clear(); }

 private:
  std::vector<CompilerErr> items_;
};

}  // namespace frontend::error
