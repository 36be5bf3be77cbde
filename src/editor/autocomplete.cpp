// Completion popup contents, acceptance of a row, and the bracket pair at the
// cursor.
#include <algorithm>
#include <cstdio>

#include "core/utf8.h"
#include "editor/code_editor.h"
#include "frontend/lexer.h"

namespace editor {

namespace {

using core::utf8::isWordByte;
using frontend::token::TokenType;

// A kind without a case here, divert_location among them, comes out as keyword. The loop over
// index->symbols skips divert_location before it calls this.
std::uint8_t suggestionKindOf(analysis::SymbolIndex::SymbolKind kind) {
  switch (kind) {
    case analysis::SymbolIndex::SymbolKind::variable: return autocomplete::variable;
    case analysis::SymbolIndex::SymbolKind::function: return autocomplete::function;
    case analysis::SymbolIndex::SymbolKind::class_: return autocomplete::class_;
    case analysis::SymbolIndex::SymbolKind::enum_: return autocomplete::enum_;
    case analysis::SymbolIndex::SymbolKind::bough: return autocomplete::bough;
    default: return autocomplete::keyword;
  }
}

// Scope and divert-target ranges are 1-based lines; `line1` is the cursor's.
bool inRange(std::uint64_t first, std::uint64_t last, std::size_t line1) { return first <= line1 && line1 <= last; }

// Length of the identifier run that ends at `col`.
std::size_t identRunBefore(std::string_view text, std::size_t col) {
  // The clamp lets a column past the end count from the end of the text. For "say foo" and col 7
  // the scan stops at 4 and the result is 3; after a space or at column 0 it is 0.
  std::size_t start = std::min(col, text.size());
  const std::size_t end = start;
  while (start > 0 && isWordByte(static_cast<unsigned char>(text[start - 1]))) --start;
  return end - start;
}

bool isOpening(TokenType t) {
  return t == TokenType::left_paren || t == TokenType::left_brace || t == TokenType::left_bracket;
}
bool isClosing(TokenType t) {
  return t == TokenType::right_paren || t == TokenType::right_brace || t == TokenType::right_bracket;
}
// Kinds that are not brackets land in the default too, so the answer means something only once
// isOpening or isClosing has accepted the kind.
TokenType partnerOf(TokenType t) {
  switch (t) {
    case TokenType::left_paren: return TokenType::right_paren;
    case TokenType::right_paren: return TokenType::left_paren;
    case TokenType::left_brace: return TokenType::right_brace;
    case TokenType::right_brace: return TokenType::left_brace;
    case TokenType::left_bracket: return TokenType::right_bracket;
    default: return TokenType::left_bracket;
  }
}

}  // namespace

// Offers one target under up to three spellings, shorter relative names in higher groups so that
// they sort first. With the cursor in "a.b", the target "a.b.c" gives "a.b.c" in group 5, "c" in
// group 8 and, seen from the parent "a", "b.c" in group 7.
void CodeEditor::addDivertTargetSuggestions(const analysis::SymbolIndex::DivertTarget& target, std::string_view enclosing) {
  const std::string_view q = target.qualified_name;
  const std::uint8_t kind = target.is_fork ? autocomplete::divert_fork : autocomplete::divert_bough;
  suggestions.push_back({q, kind, 5});
  if (!enclosing.empty()) {
    // The size test leaves at least one byte after the dot and keeps the index in range. The dot
    // test stops "ab.c" from passing as a child of "a".
    if (q.size() > enclosing.size() + 1 && q.starts_with(enclosing) && q[enclosing.size()] == '.') {
      suggestions.push_back({q.substr(enclosing.size() + 1), kind, 8});
    }
    // A scope without a dot has no parent, so its siblings are offered by their full names only.
    if (const std::size_t dot = enclosing.rfind('.'); dot != std::string_view::npos) {
      const std::string_view parent = enclosing.substr(0, dot);
      // Leaving out q == enclosing keeps the scope around the cursor from being offered under its
      // short name; its full name was already added above.
      if (q != enclosing && q.size() > parent.size() + 1 && q.starts_with(parent) && q[parent.size()] == '.') {
        suggestions.push_back({q.substr(parent.size() + 1), kind, 7});
      }
    }
  }
  for (const auto& child : target.children) addDivertTargetSuggestions(*child, enclosing);
}

// Finds the innermost target whose lines hold `line`, both ends included, or null when there is
// none. Among siblings the one with the shortest range wins.
const analysis::SymbolIndex::DivertTarget* CodeEditor::findEnclosingScopeRecursive(
    std::span<const std::unique_ptr<analysis::SymbolIndex::DivertTarget>> targets, std::size_t line) {
  const analysis::SymbolIndex::DivertTarget* best = nullptr;
  for (const auto& t : targets) {
    if (t->start_line <= line && line <= t->end_line &&
        (!best || t->end_line - t->start_line < best->end_line - best->start_line)) {
      best = t.get();
    }
    // A hit among the children is deeper than anything on this level, so it is returned at once
    // and `best` is dropped.
    if (const auto* inner = findEnclosingScopeRecursive(t->children, line)) return inner;
  }
  return best;
}

// Rebuilds the popup in two stages: the text before the cursor picks a context that fills
// `suggestions`, then keywords and suggestions are filtered by the typed prefix, sorted and copied
// into completion_items. Without a symbol index only the keywords remain.
void CodeEditor::updateAutocomplete() {
  const core::TextBuffer& buf = *buffer_;
  const core::Cursor& cur = buf.primary();
  std::string_view text;
  std::size_t col = 0;
  const bool past_end = cur.line >= buf.lineCount();
  if (!past_end) {
    text = buf.line(cur.line);
    col = std::min(cur.col, text.size());
    // A word byte right after the cursor means it stands inside or before a word, where accepting
    // a row would leave the rest of that word behind it.
    if (col < text.size() && isWordByte(static_cast<unsigned char>(text[col]))) {
      closeCompletion();
      return;
    }
  }
  // With the cursor past the last line, text is empty and col is 0, so the run is 0 too. For
  // "x.fo" and col 4 the run is 2, the prefix "fo" and `before` 2, just behind the dot.
  const std::size_t run = identRunBefore(text, col);
  const std::string_view prefix = text.substr(col - run, run);
  const std::size_t before = col - run;  // where the prefix starts
  const std::size_t line1 = cur.line + 1;

  enum class Context { general, speaker, member, enum_value, divert } context = Context::general;
  std::string_view object;
  if (!past_end) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Blanks between the arrow and the prefix are skipped for the divert test only, so "->fo" and
    // "-> fo" both count. The member test needs its dot directly before the prefix.
    std::size_t back = before;
    while (back > 0 && (text[back - 1] == ' ' || text[back - 1] == '\t')) --back;
    // The order of these tests matters: on a line that starts with a colon, a dot or an arrow
    // further on no longer changes the context.
    if (first != std::string_view::npos && text[first] == ':') {
      context = Context::speaker;
    } else if (before > 0 && text[before - 1] == '.' && identRunBefore(text, before - 1) > 0) {
      const std::size_t n = identRunBefore(text, before - 1);
      // Only the name next to the dot is taken: "a.b.fo" gives "b".
      object = text.substr(before - 1 - n, n);
      context = symbol_index_ && symbol_index_->lookupEnumInfo(object) ? Context::enum_value : Context::member;
    } else if (back >= 2 && (text.substr(back - 2, 2) == "->" || text.substr(back - 2, 2) == "=>")) {
      context = Context::divert;
    }
  }

  suggestions.clear();
  if (const analysis::SymbolIndex* index = symbol_index_) {
    const auto addClass = [this](const analysis::SymbolIndex::ClassInfo& info) {
      for (const auto& f : info.field_names) suggestions.push_back({f, autocomplete::class_field, 7});
      for (const auto& m : info.method_names) suggestions.push_back({m, autocomplete::class_method, 7});
    };
    switch (context) {
      case Context::general: {
        for (const auto& [file, symbols] : index->symbols) {
          for (const auto& s : symbols) {
            if (s.kind == analysis::SymbolIndex::SymbolKind::divert_location) continue;
            suggestions.push_back({s.name, suggestionKindOf(s.kind), 5});
          }
        }
        // Scoped symbols come from this file alone and only where their range holds the cursor's
        // line. Group 6 puts them above the group 5 symbols gathered from every indexed file.
        if (path_) {
          if (auto it = index->scope_symbols.find(*path_); it != index->scope_symbols.end()) {
            for (const auto& s : it->second) {
              if (inRange(s.scope_start, s.scope_end, line1)) suggestions.push_back({s.name, suggestionKindOf(s.kind), 6});
            }
          }
        }
        break;
      }
      case Context::speaker:
        for (const auto& [name, count] : index->speakers) suggestions.push_back({name, autocomplete::speaker, 5});
        break;
      case Context::divert:
        if (path_) {
          if (auto it = index->divert_targets.find(*path_); it != index->divert_targets.end()) {
            // Outside all targets the enclosing name stays empty, and addDivertTargetSuggestions
            // then offers full names only.
            const auto* enclosing = findEnclosingScopeRecursive(it->second, line1);
            const std::string_view e = enclosing ? std::string_view(enclosing->qualified_name) : std::string_view();
            for (const auto& root : it->second) addDivertTargetSuggestions(*root, e);
          }
        }
        break;
      case Context::member:
        // The object is tried as a class name first. Otherwise it is looked up as a scoped symbol
        // of this file, whose type names the class when it is an instance.
        if (const auto* info = index->lookupClassInfo(object)) {
          addClass(*info);
        } else if (path_) {
          if (auto it = index->scope_symbols.find(*path_); it != index->scope_symbols.end()) {
            for (const auto& s : it->second) {
              if (s.name != object || !inRange(s.scope_start, s.scope_end, line1)) continue;
              if (s.value_type.tag == analysis::SymbolIndex::TypeHint::Tag::instance) {
                if (const auto* cls = index->lookupClassInfo(s.value_type.class_name)) addClass(*cls);
              }
              // The first symbol with this name in range settles it, even when it is no instance
              // and adds nothing.
              break;
            }
          }
        }
        break;
      case Context::enum_value:
        if (const auto* values = index->lookupEnumInfo(object)) {
          for (const auto& v : *values) suggestions.push_back({v, autocomplete::enum_value, 7});
        }
        break;
    }
  }

  // An empty prefix closes the popup, though `suggestions` has already been filled for the
  // context.
  if (prefix.empty()) {
    completion_items.clear();
    closeCompletion();
    return;
  }
  rows_.clear();
  const auto consider = [&](const autocomplete::Suggestion& s) {
    // Strictly longer, so a word typed in full is not offered to itself: "foo" brings up "foobar"
    // but not "foo".
    if (s.text.size() > prefix.size() && s.text.starts_with(prefix)) {
      // The position in rows_ is stored as the last sort key, because std::sort alone does not
      // keep equal rows in order.
      rows_.push_back({s, static_cast<std::uint32_t>(rows_.size())});
    }
  };
  for (const auto& s : keyword_suggestions) consider(s);
  for (const auto& s : suggestions) consider(s);
  // Larger group first, then by bytes; equal rows keep their order.
  std::sort(rows_.begin(), rows_.end(), [](const auto& a, const auto& b) {
    if (a.first.group != b.first.group) return a.first.group > b.first.group;
    if (const int c = a.first.text.compare(b.first.text); c != 0) return c < 0;
    return a.second < b.second;
  });
  // Rows own copies; strings already held are reused.
  completion_items.resize(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    completion_items[i].text.assign(rows_[i].first.text);
    completion_items[i].kind = rows_[i].first.kind;
    completion_items[i].group = rows_[i].first.group;
  }
  completion_selected = 0;
  completion_scroll = 0;
  completion_open = !completion_items.empty();
}

// Returns the byte range of the occurrence that holds `near`, its end included, or else the one
// whose start is closest. For "teh x teh", "teh" and near 7 the first match is 7 bytes away, but
// the second spans 6 to 9 and is returned.
std::optional<std::pair<std::size_t, std::size_t>> findWordOnLine(std::string_view line, std::string_view word,
                                                                  std::size_t near) noexcept {
  if (word.empty()) return std::nullopt;
  const auto letter = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); };
  std::optional<std::pair<std::size_t, std::size_t>> best;
  std::size_t bestDistance = 0;
  // The search resumes one byte on, not one word on, so overlapping occurrences are looked at as
  // well.
  for (std::size_t at = line.find(word); at != std::string_view::npos; at = line.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    // Only ASCII letters join a match to a longer word; a digit or underscore beside it still lets
    // it count.
    if ((at > 0 && letter(line[at - 1])) || (end < line.size() && letter(line[end]))) continue;
    if (at <= near && near <= end) return std::pair{at, end};
    const std::size_t distance = at > near ? at - near : near - at;
    // On equal distance the earlier occurrence stays.
    if (!best || distance < bestDistance) {
      best = std::pair{at, end};
      bestDistance = distance;
    }
  }
  return best;
}

// Lists the corrections in the order given and the ignore row last, so the popup has a row even
// without corrections. The word and range are kept for acceptCompletion, which uses them to find
// the word again.
void CodeEditor::showQuickFixes(const QuickFixRange& range, std::span<const std::string> corrections,
                                std::string_view word) {
  completion_items.clear();
  quick_fix_word.assign(word);
  for (const auto& c : corrections) completion_items.push_back({c, autocomplete::quick_fix, 10});
  std::size_t cut = std::min(word.size(), autocomplete::kIgnoreWordMax);
  // The label is cut at a character boundary, so a long word does not end in half a UTF-8
  // sequence. quick_fix_word still holds the whole word, and that is what gets ignored.
  if (cut < word.size()) cut = core::utf8::snapToBoundary(word, cut);
  ignore_label = "Ignore \"";
  ignore_label.append(word.substr(0, cut)).append("\"");
  completion_items.push_back({ignore_label, autocomplete::ignore_word, 0});
  quick_fix_range = range;
  completion_selected = 0;
  completion_scroll = 0;
  completion_open = !completion_items.empty();
}

// Applies the selected row and closes the popup, also when the selection is out of range and
// nothing is applied. The kind of the first row tells a spelling list from an ordinary one.
void CodeEditor::acceptCompletion() {
  core::TextBuffer& buf = *buffer_;
  if (completion_selected < completion_items.size()) {
    const bool quick_fix = completion_items.front().kind == autocomplete::quick_fix ||
                           completion_items.front().kind == autocomplete::ignore_word;
    // Taken as a copy, since the edits below run the buffer's listeners while the row's text is
    // still needed.
    const autocomplete::Item item = completion_items[completion_selected];
    if (quick_fix) {
      // Ignore names the word itself; a replacement goes where the line
      // holds the word now, and nowhere when the line lost it.
      std::optional<std::pair<std::size_t, std::size_t>> at;
      // The line may be gone by now; `at` then stays empty and a replacement does nothing.
      if (quick_fix_range.line < buf.lineCount()) {
        at = findWordOnLine(buf.line(quick_fix_range.line), quick_fix_word, quick_fix_range.start_col);
      }
      if (item.kind == autocomplete::quick_fix && at) {
        core::Cursor& cur = buf.primary();
        // Anchor at the word's start and caret at its end make the word the selection that
        // deleteSelection removes. The undo group joins that deletion and the insertion.
        cur.setAnchor(quick_fix_range.line, at->first);
        cur.line = quick_fix_range.line;
        cur.col = at->second;
        core::UndoGroup group(buf);
        buf.deleteSelection();
        if (auto r = buf.insertText(item.text); !r) std::fprintf(stderr, "Input error: error.%s\n", errorName(r.error()).data());
      } else if (item.kind == autocomplete::ignore_word && !quick_fix_word.empty()) {
        outbox_.spellIgnore(quick_fix_word);
      }
    } else {
      // The identifier run before every cursor goes, then the row is typed at
      // every cursor: one undo step.
      core::UndoGroup group(buf);
      const bool multi = buf.cursors.size() > 1;
      std::optional<core::TextBuffer::MultiCursorState> saved;
      // Saved before the loop below moves columns and sets anchors, and handed to the undo state
      // after the edits.
      if (multi) saved = buf.saveMultiCursorState();
      bool any = false;
      for (core::Cursor& c : buf.cursors.cursors) {
        c.clearAnchor();
        if (c.line >= buf.lineCount()) continue;
        const std::string_view line = buf.line(c.line);
        // The column is clamped first, so the anchor set from it lies inside the line.
        c.col = std::min(c.col, line.size());
        if (const std::size_t n = identRunBefore(line, c.col); n > 0) {
          c.setAnchor(c.line, c.col - n);
          any = true;
        }
      }
      // With no identifier run before any cursor there is nothing to delete, and the row is simply
      // inserted.
      if (any) multi ? (void)buf.deleteSelectionMulti() : (void)buf.deleteSelection();
      // Typed as plain text (a row is longer than one byte); the group above
      // covers it, so it must not open one of its own.
      const auto insert = [&](std::string_view t) { return multi ? buf.insertTextMulti(t) : buf.insertText(t); };
      auto r = insert(item.text);
      // A speaker's name is followed by its colon and a space, unless inserting the name failed.
      if (r && item.kind == autocomplete::speaker) r = insert(": ");
      if (!r) std::fprintf(stderr, "Input error: error.%s\n", errorName(r.error()).data());
      if (saved) buf.patchMultiCursorUndoState(std::move(*saved));
    }
  }
  closeCompletion();
  resetCaret();
}

// Looks for a bracket at the cursor and then at the byte before it, and stores the pair's
// positions. With no tokens or no partner, bracket_match stays empty.
void CodeEditor::updateBracketMatch() {
  bracket_match.reset();
  if (tokens_.empty()) return;
  const core::Cursor& cur = buffer_->primary();
  // Cursor lines past the known line starts map to the end of the text.
  const std::size_t offset =
      cur.line < line_starts_.size() ? line_starts_[cur.line] + cur.col : text_bytes_;
  const auto positionOf = [this](std::size_t off) {
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), off);
    const std::size_t line = it == line_starts_.begin() ? 0 : static_cast<std::size_t>(it - line_starts_.begin()) - 1;
    return core::Position{line, off - (line < line_starts_.size() ? line_starts_[line] : 0)};
  };
  // The records, not whole tokens: the scan may pass many of them and reads
  // only offsets and kinds.
  const TokenList::Records& records = tokens_.records;
  const auto tryAt = [&](std::size_t off) -> bool {
    // Finds the first token that ends after `off`, which relies on the records being in text
    // order. The next check rejects an offset in the gap before that token.
    auto it = records.begin() + static_cast<std::ptrdiff_t>(
                                    records.partitionPoint([off](const TokenList::Record& t) { return t.end() <= off; }));
    if (it == records.end() || it->start > off) return false;
    const TokenType kind = it->type();
    const TokenType partner = partnerOf(kind);
    // The bracket itself counts as 1. Only its own kind raises the depth and only its partner
    // lowers it; other bracket kinds are passed over, so from the first "(" in "(()[)" the depth
    // runs 2, 1, 0.
    int depth = 1;
    if (isOpening(kind)) {
      for (auto j = it + 1; j != records.end(); ++j) {
        if (j->type() == kind) {
          ++depth;
        } else if (j->type() == partner && --depth == 0) {
          const auto a = positionOf(it->start), b = positionOf(j->start);
          bracket_match = BracketMatch{a.line, a.col, b.line, b.col};
          return true;
        }
      }
    } else if (isClosing(kind)) {
      // Starts on the bracket itself and steps back before reading, so it is not counted twice.
      for (auto j = it; j != records.begin();) {
        --j;
        if (j->type() == kind) {
          ++depth;
        } else if (j->type() == partner && --depth == 0) {
          const auto a = positionOf(it->start), b = positionOf(j->start);
          bracket_match = BracketMatch{a.line, a.col, b.line, b.col};
          return true;
        }
      }
    }
    return false;
  };
  // The byte before the cursor is tried only when the one at the cursor gave no pair, so a cursor
  // just behind a closing bracket still finds it.
  if (!tryAt(offset)) tryAt(offset > 0 ? offset - 1 : 0);
}

}  // namespace editor
