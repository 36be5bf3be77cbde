// Foldable regions of a script, from its tokens: a block opened by a `fn`,
// `bough`, `fork` or choice header runs from the header's line to the line of
// its closing brace.
//
// The regions are rebuilt from all tokens only when the re-lexing cannot
// tell what an edit did to them: when the tokens an edit replaced and the
// ones that replaced them take the scan through the same steps (most
// keystrokes change an identifier, a string or a number), the regions stay,
// with their lines moved by the lines the edit added or removed.
#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "editor/render.h"
#include "utils/pass_count.h"

namespace editor::render::aids {

namespace {

using frontend::token::TokenType;

constexpr std::size_t kMaxOpenBlocks = 64;

struct OpenBlock {
  std::size_t header_line = 0;
  std::size_t depth = 0;
};

// What the scan does with a token: a header keyword raises the pending
// header, braces open and close blocks, identifiers and parentheses leave
// everything as it was, and any other token ends a pending header that
// stands on another line.
enum class Step : std::uint8_t { header, open, close, passes, other };

Step stepOf(TokenType type) noexcept {
  switch (type) {
    case TokenType::fn:
    case TokenType::bough:
    case TokenType::fork:
    case TokenType::tilde:
      return Step::header;
    case TokenType::left_brace:
      return Step::open;
    case TokenType::right_brace:
      return Step::close;
    case TokenType::identifier:
    case TokenType::left_paren:
    case TokenType::right_paren:
      return Step::passes;
    default:
      return Step::other;
  }
}

// The steps of a run of tokens that can change what the scan does: tokens
// that pass are left out, and of several other tokens in a row on one line
// only the first counts (the ones after it find the header ended, or on its
// line, as the first did).
class Steps {
 public:
  explicit Steps(std::span<const TokenList::KindLine> run) noexcept : run_(run) {}
  struct Item {
    Step step;
    std::uint32_t line;
  };
  std::optional<Item> next() noexcept {
    while (i_ < run_.size()) {
      const TokenList::KindLine& t = run_[i_++];
      const Step step = stepOf(t.type);
      if (step == Step::passes) continue;
      if (step == Step::other && last_ && last_->step == Step::other && last_->line == t.line) continue;
      last_ = Item{step, t.line};
      return last_;
    }
    return std::nullopt;
  }

 private:
  std::span<const TokenList::KindLine> run_;
  std::size_t i_ = 0;
  std::optional<Item> last_;
};

}  // namespace

bool foldStepsAlike(std::span<const TokenList::KindLine> before, std::span<const TokenList::KindLine> after,
                    std::uint32_t changed_line, std::int64_t line_shift) noexcept {
  // Lines up to the changed one stay; later ones move by the shift and must
  // stay after it, so that two tokens share a line after the edit exactly
  // when they shared one before.
  const auto moved = [&](std::uint32_t line) -> std::optional<std::int64_t> {
    if (line <= changed_line) return line;
    const std::int64_t to = static_cast<std::int64_t>(line) + line_shift;
    if (to <= static_cast<std::int64_t>(changed_line)) return std::nullopt;
    return to;
  };
  Steps old_steps(before);
  Steps new_steps(after);
  for (;;) {
    const auto a = old_steps.next();
    const auto b = new_steps.next();
    if (!a || !b) return !a && !b;
    if (a->step != b->step) return false;
    const auto line = moved(a->line);
    if (!line || *line != static_cast<std::int64_t>(b->line)) return false;
  }
}

void shiftFoldRegions(std::vector<FoldRegion>& regions, std::size_t changed_line, std::int64_t line_shift) noexcept {
  if (line_shift == 0) return;
  const auto moved = [&](std::uint32_t& line) {
    if (line > changed_line) line = static_cast<std::uint32_t>(static_cast<std::int64_t>(line) + line_shift);
  };
  for (FoldRegion& r : regions) {
    moved(r.start_line);
    moved(r.end_line);
  }
}

namespace {

// One pass over the tokens (records in order of their offsets) with the
// text's line starts.
template <class Records, class Starts>
void scanFoldRegions(const Records& records, const Starts& starts, std::vector<FoldRegion>& out) {
  out.clear();
  std::array<OpenBlock, kMaxOpenBlocks> stack;
  std::size_t open = 0;
  std::size_t depth = 0;
  bool pending = false;
  std::size_t pending_line = 0;
  // The tokens come in order of their offsets: their lines are walked along.
  std::size_t line = 0;
  for (const TokenList::Record tok : records) {
    while (line + 1 < starts.size() && starts[line + 1] <= tok.start) ++line;
    switch (stepOf(tok.type())) {
      case Step::header:
        pending = true;
        pending_line = line;
        break;
      case Step::open:
        ++depth;
        if (pending) {
          if (open < kMaxOpenBlocks) stack[open++] = {pending_line, depth};
          pending = false;
        }
        break;
      case Step::close:
        if (open > 0 && stack[open - 1].depth == depth) {
          --open;
          out.push_back({static_cast<std::uint32_t>(stack[open].header_line), static_cast<std::uint32_t>(line)});
        }
        if (depth > 0) --depth;
        break;
      case Step::passes:
        break;
      case Step::other:
        if (pending && line != pending_line) pending = false;
        break;
    }
  }
  std::ranges::stable_sort(out, {}, &FoldRegion::start_line);
}

}  // namespace

void foldRegionsOf(std::span<const TokenList::Record> records, std::span<const TokenList::LineStart> starts,
                   std::vector<FoldRegion>& out) {
  scanFoldRegions(records, starts, out);
}

Result<void> rebuildFoldRegions(CodeEditor& editor, const Frame&) {
  editor.rebuildFoldRegions();
  return {};
}

}  // namespace editor::render::aids

namespace editor {

void CodeEditor::rebuildFoldRegions() {
  if (!fold_regions_dirty) return;
  fold_regions_dirty = false;
  fold_regions.clear();
  ++fold_regions_version;
  sticky_count = 0;
  if (is_markdown || tokens_.empty()) return;
  utils::passes::wholeText(line_starts_.size());
  render::aids::scanFoldRegions(tokens_.records, line_starts_, fold_regions);
}

}  // namespace editor
