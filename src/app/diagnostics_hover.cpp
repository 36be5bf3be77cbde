/*
 * Turns a pointer or cursor position into a hover popup, a diagnostic peek or a quick-fix list. A
 * request goes from a screen point to a text position, from there to an index token or a
 * diagnostic, and then back to a screen rectangle measured in cells of the code font. Names are
 * tried before misspellings, and both end in `showHoverAtSpan`, which moves the popup's timed
 * state; the peek and the fix list are handed to the editor. Lines count from zero, columns are
 * byte offsets, and spans are half-open.
 */
#include "app/diagnostics_hover.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "analysis/spell_check.h"
#include "app/panel_layout.h"
#include "app/project_model.h"
#include "app/window_layout.h"
#include "editor/code_editor.h"
#include "config/settings.h"
#include "editor/editor_geometry.h"
#include "editor/viewport.h"

namespace app::diagnostics_hover {

namespace {

using editor::hover_info::Line;
using Index = analysis::SymbolIndex;
using Diagnostic = analysis::Diagnostics::Diagnostic;

// Nothing of a line is skipped when measuring (a named object: the
// temporary of an empty optional trips a false uninitialised-read warning).
const std::optional<core::HiddenRange> kNothingHidden;

// Where text positions land on the screen: the text rectangle under the tab
// strip and the find bar, the code font's cell and line height.
struct TextFrame {
  editor::Rect rect;
  // Not null in a frame that `textFrame` returns, so the helpers below use it unchecked.
  const rendering::font::Atlas* font = nullptr;
  float cell = 0;
  float line_height = 0;
};

// None while the canvas has no code font atlas; without cell sizes nothing can be placed.
std::optional<TextFrame> textFrame(const Context& ctx) {
  const auto* font = ctx.canvas.fontAtlas(rendering::FontSlot::code);
  if (!font) return std::nullopt;
  const ui::Rect r = ctx.text_area;
  // A text area squeezed below nothing by the surrounding panels counts as empty, not as a
  // negative size.
  return TextFrame{{r.x, r.y, std::max(r.width, 0.0f), std::max(r.height, 0.0f)}, font, font->cellWidth(),
                   font->lineHeight()};
}

// Width of the first `bytes` bytes of a line: a tab is `tab_width` cells,
// any other character one.
float widthOf(std::string_view line, std::size_t bytes, float cell) {
  // Measures from the start of the line, not from the span, because the width of what comes before
  // decides where the span begins.
  return editor::geometry::cellMeasure(line, 0, bytes, kNothingHidden, cell, config::Settings::program.tab_width);
}

// The margins are computed from the frame's rectangle, so the result is a screen x that span
// offsets are added to directly.
float textLeft(const Context& ctx, const TextFrame& f) { return ctx.editor.margins(f.rect, f.font).text_left; }

// Top of the visual row showing (line, column), below the sticky rows.
float rowTop(const Context& ctx, const TextFrame& f, std::size_t line, std::size_t column) {
  const editor::CodeEditor& ed = ctx.editor;
  // A wrapped line takes several visual rows, so the row depends on the column as well. With row
  // 10, a line height of 20 and a scroll of 50, the top lies 150 below the sticky rows.
  const std::size_t row = editor::Viewport::rowOf(ed.wrapMap(), line, column);
  return f.rect.y + editor::geometry::kTopMargin + ed.margins(f.rect, f.font).sticky_height +
         f.line_height * static_cast<float>(row) - ctx.scroll;
}

// The text position under the pointer, within the buffer.
std::optional<core::Position> pointerPosition(const Context& ctx, const TextFrame& f) {
  const editor::CodeEditor& ed = ctx.editor;
  const InputState& pointer = ctx.pointer;
  auto pos = ed.screenToTextPos(f.rect, f.font, pointer.mouse_x, pointer.mouse_y, ctx.scroll);
  // Callers index the buffer with this line, so a position past the last line has to be dropped
  // here.
  if (!pos || pos->line >= ed.buffer().lineCount()) return std::nullopt;
  return pos;
}

// The text between the first two double quotes when they enclose something.
std::optional<std::string_view> quotedWord(std::string_view message) {
  // In `bad "teh" x` the quotes are at 4 and 8, which gives the three bytes from 5. The view
  // points into the message and must not outlive it.
  const std::size_t open = message.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = message.find('"', open + 1);
  if (close == std::string_view::npos || close == open + 1) return std::nullopt;
  return message.substr(open + 1, close - open - 1);
}

std::string typeText(const Index::TypeHint& hint) {
  using Tag = Index::TypeHint::Tag;
  switch (hint.tag) {
    case Tag::instance: return std::string(hint.class_name);
    case Tag::list: return "list";
    case Tag::set: return "set";
    case Tag::map: return "map";
    case Tag::string: return "string";
    case Tag::number: return "number";
    case Tag::bool_: return "bool";
    case Tag::unknown: break;
  }
  // An unknown type has no text; `symbolLines` rules it out before asking.
  return {};
}

// The lines for a name of the given class; empty when there is nothing to say.
std::vector<Line> symbolLines(const Index& index, const std::string& path, Index::TokenClass kind,
                              const std::string& name, std::size_t hoveredLine) {
  std::vector<Line> lines;
  switch (kind) {
    case Index::TokenClass::variable: {
      // The innermost scoped variable of that name around the line, else a
      // top-level one; either must know its type.
      const std::uint64_t at = hoveredLine + 1;
      const Index::ScopeSymbol* best = nullptr;
      if (auto scoped = index.scope_symbols.find(path); scoped != index.scope_symbols.end()) {
        for (const Index::ScopeSymbol& s : scoped->second) {
          if (s.kind != Index::SymbolKind::variable || s.name != name) continue;
          if (s.scope_start > at || hoveredLine >= s.scope_end) continue;
          // The shortest enclosing scope is the innermost: a span of 6 lines beats one of 40. On a
          // tie the first one found stays.
          if (!best || s.scope_end - s.scope_start < best->scope_end - best->scope_start) best = &s;
        }
      }
      std::optional<Index::TypeHint> type;
      // A scoped variable hides a top-level one of the same name even when its own type is
      // unknown; falling back would show the type of a different variable.
      if (best) {
        type = best->value_type;
      } else if (const Index::Symbol* top = index.findTopLevelSymbol(name);
                 top && top->kind == Index::SymbolKind::variable && top->value_type) {
        type = *top->value_type;
      }
      // Leaving with no lines tells `hoverSymbol` there is nothing to show, so the spelling check
      // gets its turn.
      if (!type || type->tag == Index::TypeHint::Tag::unknown) break;
      lines.push_back({name + ": " + typeText(*type), Line::code});
      break;
    }
    case Index::TokenClass::function: {
      const Index::Symbol* fn = index.findTopLevelSymbol(name);
      // Parameters are listed when the index has them; a function it knows less about still gets
      // its name and a plain label.
      if (fn && fn->kind == Index::SymbolKind::function && fn->params) {
        std::string text = name + "(";
        for (std::size_t i = 0; i < fn->params->size(); ++i) {
          if (i) text += ", ";
          text += (*fn->params)[i];
        }
        lines.push_back({text + ")", Line::code});
      } else {
        lines.push_back({name + "()", Line::code});
        lines.push_back({"function", Line::secondary});
      }
      break;
    }
    case Index::TokenClass::class_name: {
      const Index::ClassInfo* info = index.lookupClassInfo(name);
      if (!info || (info->field_names.empty() && info->method_names.empty())) break;
      lines.push_back({"class " + name, Line::code});
      if (!info->field_names.empty()) {
        lines.push_back({"fields:", Line::section_label});
        // When the fields cannot be appended the whole popup is given up, rather than shown with a
        // list cut short.
        if (!editor::hover_info::appendFields(lines, info->field_names)) return {};
      }
      if (!info->method_names.empty()) {
        lines.push_back({"methods:", Line::section_label});
        if (!editor::hover_info::appendFields(lines, info->method_names)) return {};
      }
      break;
    }
    case Index::TokenClass::enum_name: {
      const std::vector<std::string>* values = index.lookupEnumInfo(name);
      if (!values || values->empty()) break;
      lines.push_back({"enum " + name, Line::code});
      lines.push_back({"values:", Line::section_label});
      if (!editor::hover_info::appendFields(lines, *values)) return {};
      break;
    }
    case Index::TokenClass::divert_target: {
      auto roots = index.divert_targets.find(path);
      if (roots == index.divert_targets.end()) break;
      for (const auto& root : roots->second) {
        // The search goes through each root's subtree in order and stops at the first match, so
        // one line is shown even if the name occurs again.
        if (const Index::DivertTarget* hit = Index::findDivertTargetRecursive(*root, name)) {
          lines.push_back({"line " + std::to_string(hit->start_line), Line::code});
          break;
        }
      }
      break;
    }
    default: break;
  }
  return lines;
}

// A name under the pointer that the index can tell about: shown, true.
bool hoverSymbol(const Context& ctx, const std::string& path, std::string_view lineText, core::Position pos) {
  if (!ctx.project.index()) return false;
  const Index& index = *ctx.project.index();
  auto found = index.semantic_tokens.find(path);
  if (found == index.semantic_tokens.end()) return false;
  const Index::SemanticTokens& tokens = found->second;
  if (pos.line > std::numeric_limits<std::uint32_t>::max()) return false;
  auto it = tokens.lineBegin(static_cast<std::uint32_t>(pos.line));
  for (; it != tokens.end() && it->line == pos.line; ++it) {
    // A token at column 4 with length 3 covers columns 4, 5 and 6; column 7 is already outside.
    if (it->column <= pos.col && pos.col < it->column + it->length) break;
  }
  // The loop also ends by running out of tokens or reaching the next line, so this tells a real
  // hit from a miss before `it` is used.
  if (it == tokens.end() || it->line != pos.line) return false;
  // The index may describe other text than the buffer holds now. A token reaching past the line's
  // end is dropped, since its name would come out cut short.
  if (it->column + it->length > lineText.size()) return false;
  const std::size_t start = it->column;
  const std::size_t end = it->column + it->length;
  try {
    const std::string name(lineText.substr(start, end - start));
    std::vector<Line> lines = symbolLines(index, path, it->kind, name, pos.line);
    if (lines.empty()) return false;
    showHoverAtSpan(ctx, lineText, std::move(lines), pos.line, start, end);
  } catch (const std::bad_alloc&) {
    // Running out of memory for a popup costs the popup and nothing more.
    return false;
  }
  return true;
}

// A spelling diagnostic under the pointer: the word and its suggestions.
bool hoverSpelling(const Context& ctx, const std::string& path, std::string_view lineText, core::Position pos) {
  const analysis::Diagnostics* store = ctx.editor.shown().diagnostics;
  const std::vector<Diagnostic>* list = store ? store->find(path) : nullptr;
  if (!list) return false;
  for (const Diagnostic& d : *list) {
    if (d.source != analysis::Diagnostics::Source::spell_check || d.line != pos.line) continue;
    // Half-open, so a diagnostic of zero width is not matched here; the peek widens such spans to
    // one column.
    if (d.start_column > pos.col || pos.col >= d.end_column) continue;
    try {
      // A message without a quoted word stands in whole for the word.
      const std::string_view word = quotedWord(d.message).value_or(d.message);
      std::vector<Line> lines;
      lines.push_back({"Spelling: " + std::string(word), Line::section_label});
      // Until the checker is ready the popup still appears, with the word alone.
      if (ctx.project.spellReady() && ctx.project.spellCheck()) {
        const std::vector<std::string_view> words = ctx.project.spellCheck()->suggest(word);
        if (!words.empty()) {
          lines.push_back({"Did you mean:", Line::secondary});
          for (std::string_view w : words) lines.push_back({editor::hover_info::formatHoverFieldLine(w), Line::code});
        }
      }
      showHoverAtSpan(ctx, lineText, std::move(lines), d.line, d.start_column, d.end_column);
      return true;
    } catch (const std::bad_alloc&) {
      continue;
    }
  }
  return false;
}

}  // namespace

void requestHoverPopup(const Context& ctx) {
  editor::CodeEditor& ed = ctx.editor;
  const std::optional<TextFrame> frame = textFrame(ctx);
  // The conditions run left to right: the frame is dereferenced only once it is known to exist,
  // and a buffer without a path has no index or diagnostic entries to look up.
  const std::optional<core::Position> pos = frame && ed.path() ? pointerPosition(ctx, *frame) : std::nullopt;
  if (pos) {
    const std::string path = *ed.path();
    const std::string_view lineText = ed.buffer().line(pos->line);
    // The order gives a name the index can explain priority over a spelling mark on the same text.
    if (hoverSymbol(ctx, path, lineText, *pos) || hoverSpelling(ctx, path, lineText, *pos)) return;
  }
  // Nothing was found under the pointer; this flag is what `showHoverAtSpan` clears when there is
  // something to show.
  ctx.popup.changed = true;
}

void showHoverAtSpan(const Context& ctx, std::string_view lineText, std::vector<Line> lines, std::size_t line,
                     std::size_t start, std::size_t end) {
  const std::optional<TextFrame> f = textFrame(ctx);
  if (!f) return;
  HoverPopup& popup = ctx.popup;
  const float left = textLeft(ctx, *f);
  const float x0 = widthOf(lineText, start, f->cell);
  // With 8-pixel cells and no tabs, the span from 4 to 7 starts 32 pixels after the text's left
  // edge and is 24 wide.
  const ui::Rect anchor{left + x0, rowTop(ctx, *f, line, start), widthOf(lineText, end, f->cell) - x0,
                        f->line_height};
  popup.changed = false;
  const bool sameSpan = popup.span_line == line && popup.span_start == start && popup.span_end == end;
  // Moves `lines` away, so it may run at most once per call; each state below calls it in one
  // branch at most.
  auto replace = [&] {
    popup.lines = std::move(lines);
    popup.has_content = true;
    popup.anchor = anchor;
    popup.span_line = line;
    popup.span_start = start;
    popup.span_end = end;
  };
  using State = HoverPopup::State;
  switch (popup.state) {
    case State::idle:
      replace();
      popup.request_time = ctx.now_ms;
      popup.state = State::pending;
      break;
    case State::pending:
      // The delay counts from the first request over the same text.
      if (sameSpan) {
        // The content stays, but scrolling or a layout change may have moved the text, so the
        // anchor is refreshed.
        popup.anchor = anchor;
      } else {
        // Moving on to other text starts the wait again, so sweeping the pointer across a line
        // does not raise a popup for each word passed.
        replace();
        popup.request_time = ctx.now_ms;
      }
      break;
    case State::shown:
      if (sameSpan) {
        popup.anchor = anchor;
      } else {
        replace();  // swapped at once, no new delay
      }
      break;
    case State::hiding:
      // The pointer came back during the fade. The content is replaced even for the same span, and
      // the running fade is turned round instead of starting a new delay.
      replace();
      if (popup.has_tween) anim::Animator::global().reverse(popup.tween);
      popup.state = State::shown;
      break;
  }
}

void requestDiagPeekHover(const Context& ctx) {
  editor::CodeEditor& ed = ctx.editor;
  const std::optional<TextFrame> f = textFrame(ctx);
  const std::vector<Diagnostic>* list =
      ed.shown().diagnostics && ed.path() ? ed.shown().diagnostics->find(*ed.path()) : nullptr;
  const std::optional<core::Position> pos = f && list && !list->empty() ? pointerPosition(ctx, *f) : std::nullopt;
  const Diagnostic* hit = nullptr;
  if (pos) {
    for (const Diagnostic& d : *list) {
      // The end is pushed to at least one column past the start, so a zero-width diagnostic at
      // column 5 can still be hit at column 5. The first match in the list wins.
      if (d.line == pos->line && d.start_column <= pos->col &&
          pos->col < std::max(d.end_column, d.start_column + 1)) {
        hit = &d;
        break;
      }
    }
  }
  if (!hit) {
    // A null diagnostic tells the editor that the pointer is over none, with an empty anchor.
    ed.peekUnderPointer(nullptr, {}, ctx.now_ms);
    return;
  }
  if (!hit->note && !hit->help) return;
  const std::string_view lineText = hit->line < ed.buffer().lineCount() ? std::string_view(ed.buffer().line(hit->line))
                                                                        : std::string_view();
  // The anchor is at least one cell wide, matching the widened hit test above.
  const float x0 = widthOf(lineText, hit->start_column, f->cell);
  const ui::Rect anchor{textLeft(ctx, *f) + x0, rowTop(ctx, *f, hit->line, hit->start_column),
                        std::max(widthOf(lineText, hit->end_column, f->cell) - x0, f->cell), f->line_height};
  ed.peekUnderPointer(hit, anchor, ctx.now_ms);
}

namespace {

// The range is where the word stands in the buffer now, which may differ from the diagnostic's
// columns. The word is an owned copy, independent of the line and the message.
struct SpellingAtCursor {
  editor::QuickFixRange range;
  std::string word;
};

// The misspelt word the quick fix is for, where the cursor's line holds it
// now. Spelling marks follow the lines added and removed above them but keep
// the columns of the last check (of the file on disk), and an edit since (an
// earlier word fixed on the same line) moves the words: the word under the
// cursor counts when a spelling diagnostic of the file names it; else the
// word of the cursor line's diagnostic, found again on the line nearest the
// cursor.
std::optional<SpellingAtCursor> spellingAtCursor(const editor::CodeEditor& ed) {
  const core::TextBuffer& buf = ed.buffer();
  const core::Cursor& cur = buf.primary();
  if (!ed.shown().diagnostics || !ed.path() || cur.line >= buf.lineCount()) return std::nullopt;
  const auto* list = ed.shown().diagnostics->find(*ed.path());
  if (!list) return std::nullopt;
  const std::string_view line = buf.line(cur.line);
  // The cursor column may lie past the line's end; the scans below index the line from here.
  const std::size_t col = std::min(cur.col, line.size());
  // ASCII letters only: an apostrophe, a digit or an accented letter ends the word.
  const auto letter = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); };
  std::size_t start = col;
  std::size_t end = col;
  while (start > 0 && letter(line[start - 1])) --start;
  while (end < line.size() && letter(line[end])) ++end;
  // Scanning both ways also catches a cursor right after a word: in `teh cat` at column 3 the
  // result is 0 to 3. Between two non-letters it is empty.
  const std::string_view under = line.substr(start, end - start);
  if (!under.empty()) {
    for (const Diagnostic& d : *list) {
      // Compared by text, not by line or column, because the marks' columns may be stale. The
      // match is case-sensitive, and a message without a quoted word matches nothing.
      if (d.source == analysis::Diagnostics::Source::spell_check && quotedWord(d.message) == under) {
        return SpellingAtCursor{{cur.line, start, end}, std::string(under)};
      }
    }
  }
  const Diagnostic* d = ed.diagnosticAtCursor();
  if (!d || d->source != analysis::Diagnostics::Source::spell_check) return std::nullopt;
  const std::optional<std::string_view> word = quotedWord(d->message);
  if (!word) return std::nullopt;
  // A word the line no longer holds gets no fix: the fix acts on the word
  // that is there now, never on whatever text took its columns.
  const auto at = editor::findWordOnLine(line, *word, col);
  if (!at) return std::nullopt;
  return SpellingAtCursor{{cur.line, at->first, at->second}, std::string(*word)};
}

}  // namespace

void handleQuickFix(const Context& ctx) {
  editor::CodeEditor& ed = ctx.editor;
  if (ctx.project.spellReady() && ctx.project.spellCheck()) {
    if (const auto fix = spellingAtCursor(ed)) {
      // Filled with copies, since `suggest` hands out views.
      std::vector<std::string> suggestions;
      try {
        for (std::string_view w : ctx.project.spellCheck()->suggest(fix->word)) suggestions.emplace_back(w);
      } catch (const std::bad_alloc&) {
        // A partly filled list is discarded; the fix list is still opened for the word, without
        // replacements.
        suggestions.clear();
      }
      ed.showQuickFixes(fix->range, suggestions, fix->word);
      return;
    }
  }
  // Reached when the checker is not ready or the cursor is on no misspelt word.
  showDiagPeekAtCursor(ctx);
}

void showDiagPeekAtCursor(const Context& ctx) {
  editor::CodeEditor& ed = ctx.editor;
  const Diagnostic* d = ed.diagnosticAtCursor();
  if (!d) return;
  const ui::Rect r = ctx.text_area;
  const auto* font = ctx.canvas.fontAtlas(rendering::FontSlot::code);
  // May give no anchor, in which case there is no place to show the peek.
  const auto anchor = ed.diagPeekAnchorForCursor(r.x, r.y, r.height, font, ctx.scroll);
  if (!anchor) return;
  // The peek is for the extra text, so a diagnostic with neither a note nor a help line shows
  // nothing.
  if (!d->note && !d->help) return;
  ed.showPeek(static_cast<std::uint8_t>(d->severity), anchor->rect, d->line, d->start_column, d->end_column, d->message,
              d->note ? std::optional<std::string_view>(*d->note) : std::nullopt,
              d->help ? std::optional<std::string_view>(*d->help) : std::nullopt);
}

}  // namespace app::diagnostics_hover

namespace app {

diagnostics_hover::Context DiagnosticsHover::context() const {
  // Build a fresh one for each request: scroll, text area and time are copied as they stand, and
  // the editor and canvas references would dangle if their owners replaced them.
  return {.editor = *parts_.editor,
          .canvas = *parts_.canvas,
          .text_area = parts_.layout.editorContentRectWithTabs(),
          .scroll = parts_.editor->scroll(),
          .pointer = parts_.pointer,
          .popup = parts_.popup,
          .project = parts_.project,
          .spell_check = parts_.project.spellCheck() ? &*parts_.project.spellCheck() : nullptr,
          .now_ms = parts_.now_ms};
}

}  // namespace app
