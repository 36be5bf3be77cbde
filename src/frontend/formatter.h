// The source formatter: prints a parsed file back in the one canonical layout.
//
// Keywords, spacing and indentation are fixed; numbers, line IDs and string
// contents are copied from the source exactly as written. Comments stay where
// the author put them: a comment on a line of its own is printed before the
// statement that followed it, inside the same body, and a comment after code
// on the same line stays at the end of the line that code lands on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/ast.h"
#include "frontend/token.h"
#include "utils/arena.h"
#include "utils/result.h"
#include "utils/uuid.h"

namespace frontend::formatter {

struct Options {
  std::uint64_t indent_width = 4;  // spaces per level: the tab-width setting
  // Give every bough, fork, choice and line written without an "@" marker a
  // new ID. A marker as written is always kept, valid or not.
  bool add_missing_ids = false;
};

class CommentPlacer;

// Writes statements and expressions into `output`. A plain value: the caller
// creates it with an empty output at level 0. On its own it prints comment
// statements where they stand in the statement lists; `formatFile` adds the
// placement of comments by their position in the source.
struct Formatter {
  std::string output;
  std::string_view source;  // the whole text of the file; token offsets index it
  std::uint64_t indent_level = 0;
  std::uint64_t indent_width = 4;
  bool inline_pending = false;  // the next statement continues the current line
  bool add_missing_ids = false;

  Formatter();
  Formatter(std::string_view source, Options options);
  ~Formatter();
  Formatter(Formatter&&) noexcept;
  Formatter& operator=(Formatter&&) noexcept;

  Result<void> write(std::string_view text);
  // One statement with its bodies, without a final line feed.
  Result<void> writeStatement(const ast::Statement& statement);
  Result<void> writeBodyOpts(utils::arena::Slice<ast::Statement> body, bool inlineAllowed);
  Result<void> writeExpression(const ast::Expression& expression);
  Result<void> writeIdToken(const std::optional<token::Token>& idToken, const utils::uuid::UUID& lineId);

  // The internals live in formatter.cpp; `placer` is set while a whole file is
  // written with comments placed by position.
  std::unique_ptr<CommentPlacer> placer;
};

// The whole file in canonical layout: each top-level statement on its own
// line, an empty line around boughs, enums, functions and classes, a final
// line feed. `statements` must be the tree parsed from `source`.
Result<std::string> formatFile(std::string_view source, utils::arena::Slice<ast::Statement> statements,
                               Options options);

// The texts of the comments in `source` as the formatter prints them, sorted:
// a formatted file must keep every comment of its source.
std::vector<std::string_view> commentTexts(std::string_view source);

}  // namespace frontend::formatter
