// Foldable regions of a script, from its tokens: a block opened by a `fn`,
// `bough`, `fork` or choice header runs from the header's line to the line of
// its closing brace.
#include <algorithm>
#include <array>

#include "editor/render.h"

namespace editor::render::aids {

namespace {

using frontend::token::TokenType;

constexpr std::size_t kMaxOpenBlocks = 64;

struct OpenBlock {
  std::size_t header_line = 0;
  std::size_t depth = 0;
};

std::size_t zeroBasedLine(std::uint32_t line) noexcept { return line > 0 ? line - 1 : 0; }

}  // namespace

Result<void> rebuildFoldRegions(CodeEditor& editor, const Frame&) {
  if (!editor.fold_regions_dirty) return {};
  editor.fold_regions_dirty = false;
  editor.fold_regions.clear();
  editor.sticky_count = 0;
  if (editor.is_markdown || editor.tokens.empty()) return {};

  std::array<OpenBlock, kMaxOpenBlocks> stack;
  std::size_t open = 0;
  std::size_t depth = 0;
  bool pending = false;
  std::size_t pending_line = 0;
  for (const auto& tok : editor.tokens) {
    const std::size_t line = zeroBasedLine(tok.line);
    switch (tok.type) {
      case TokenType::fn:
      case TokenType::bough:
      case TokenType::fork:
      case TokenType::tilde:
        pending = true;
        pending_line = line;
        break;
      case TokenType::left_brace:
        ++depth;
        if (pending) {
          if (open < kMaxOpenBlocks) stack[open++] = {pending_line, depth};
          pending = false;
        }
        break;
      case TokenType::right_brace:
        if (open > 0 && stack[open - 1].depth == depth) {
          --open;
          editor.fold_regions.push_back({stack[open].header_line, line});
        }
        if (depth > 0) --depth;
        break;
      case TokenType::identifier:
      case TokenType::left_paren:
      case TokenType::right_paren:
        break;
      default:
        if (pending && line != pending_line) pending = false;
        break;
    }
  }
  std::ranges::stable_sort(editor.fold_regions, {}, &FoldRegion::start_line);
  return {};
}

}  // namespace editor::render::aids
