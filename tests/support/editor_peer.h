// Sets up state of the code editor widget that no writer's action reaches
// directly: a drawing test puts a popup's rows, a bracket pair or fold
// regions in place without typing its way there. Everything else goes
// through the widget's own operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/code_editor.h"
#include "support/editor_peer.h"

namespace testsupport {

struct EditorPeer {
  using CodeEditor = editor::CodeEditor;

  // What the widget keeps for itself that tests read: the tokens the last
  // re-lexing after an edit made (a key press costs the tokens around it,
  // however long its line), the keyword rows every completion may offer,
  // the candidates of the last completion update, and the quick fixes'
  // "Ignore" row as it reads.
  static std::size_t relexedTokens(const CodeEditor& ed) noexcept { return ed.relex_tokens_.size(); }
  static std::span<const editor::autocomplete::Suggestion> keywordSuggestions(const CodeEditor& ed) noexcept {
    return ed.keyword_suggestions;
  }
  static std::span<const editor::autocomplete::Suggestion> lastSuggestions(const CodeEditor& ed) noexcept {
    return ed.suggestions;
  }
  static const std::string& ignoreLabel(const CodeEditor& ed) noexcept { return ed.ignore_label; }

  static void setFoldRegions(CodeEditor& ed, std::vector<editor::FoldRegion> regions) {
    ed.fold_regions = std::move(regions);
  }
  static void setFoldRegionsDirty(CodeEditor& ed, bool dirty) noexcept { ed.fold_regions_dirty = dirty; }
  static void setStickyLines(CodeEditor& ed, std::initializer_list<std::size_t> lines) noexcept {
    ed.sticky_count = 0;
    for (const std::size_t i : lines) ed.sticky_lines[ed.sticky_count++] = i;
  }
  static void setStickyCount(CodeEditor& ed, std::uint8_t count) noexcept { ed.sticky_count = count; }
  static void setCollapsedIds(CodeEditor& ed, std::vector<core::CollapsedId> ids) { ed.collapsed_ids = std::move(ids); }
  static void setCountsDirty(CodeEditor& ed, bool dirty) noexcept { ed.counts_dirty = dirty; }
  static void setBracketMatch(CodeEditor& ed, std::optional<editor::BracketMatch> match) noexcept {
    ed.bracket_match = match;
  }
  // Keeps the first `count` line starts only: the tokens then index less
  // text than the buffer holds, as no edit leaves them.
  static void keepLineStarts(CodeEditor& ed, std::size_t count) {
    ed.line_starts_.replace(count, ed.line_starts_.size() - count, {}, 0);
  }
  static void setMarkdown(CodeEditor& ed, bool markdown) noexcept { ed.is_markdown = markdown; }
  static void setVisualGoalX(CodeEditor& ed, float x) noexcept { ed.visual_goal_x = x; }
  static void setTypedKeyCount(CodeEditor& ed, std::uint8_t count) noexcept { ed.typed_keys.count = count; }
  static void clearSuggestions(CodeEditor& ed) noexcept { ed.suggestions.clear(); }
  // The popup open (or not) with these rows, `selected` chosen and `scroll`
  // the first row shown.
  static void setCompletionOpen(CodeEditor& ed, bool open) noexcept { ed.completion_open = open; }
  static void setCompletionItems(CodeEditor& ed, std::vector<editor::autocomplete::Item> items) {
    ed.completion_items = std::move(items);
  }
  static void setCompletionSelected(CodeEditor& ed, std::size_t selected) noexcept { ed.completion_selected = selected; }
  static void setCompletionScroll(CodeEditor& ed, std::size_t scroll) noexcept { ed.completion_scroll = scroll; }
  // The parts the widget owns, for a test to put in a state directly (a
  // mode, a query, a fold, a cell width) where typing its way there is not
  // what the test is about.
  static editor::vim::State& vim(CodeEditor& ed) noexcept { return ed.vim; }
  static editor::vim::Keymap& keymap(CodeEditor& ed) noexcept { return ed.keymap; }
  static editor::FindReplaceBar& findBar(CodeEditor& ed) noexcept { return ed.find_bar; }
  static core::WrapMap& wrap(CodeEditor& ed) noexcept { return ed.wrap; }
  static editor::StatusItems& statusItems(CodeEditor& ed) noexcept { return ed.status_items_; }

  // The widget's own steps, for a test that checks one of them alone: the
  // catch-up with the buffer, a re-lexing, the wait for tokens lexed
  // elsewhere, a completion update (closing the popup), a recount, the rows
  // page moves went (taken) and the rows a page moves in the area, the
  // context vim's operations get, the gutter's columns and a folded line's
  // ellipsis box.
  static void catchUpWithBuffer(CodeEditor& ed) { ed.catchUpWithBuffer(); }
  static void retokenize(CodeEditor& ed) { ed.retokenize(); }
  static void awaitLex(CodeEditor& ed) { ed.awaitLex(); }
  static void updateAutocomplete(CodeEditor& ed) { ed.updateAutocomplete(); }
  static void addDivertTargetSuggestions(CodeEditor& ed, const analysis::SymbolIndex::DivertTarget& target,
                                         std::string_view enclosing) {
    ed.addDivertTargetSuggestions(target, enclosing);
  }
  static void closeCompletion(CodeEditor& ed) noexcept { ed.closeCompletion(); }
  static void recountAll(CodeEditor& ed) noexcept { ed.recountAll(); }
  static std::ptrdiff_t takePageScroll(CodeEditor& ed) noexcept { return ed.takePageScroll(); }
  static std::size_t pageRows(const CodeEditor& ed) noexcept { return ed.pageRows(); }
  static editor::vim::Context vimContext(CodeEditor& ed) { return ed.vimContext(); }
  static std::size_t gutterColumns(const CodeEditor& ed) noexcept { return ed.gutterColumns(); }
  static std::optional<std::pair<float, float>> ellipsisHitRange(const CodeEditor& ed, std::size_t line,
                                                                 const editor::Rect& rect,
                                                                 const rendering::font::Atlas* font) {
    return ed.ellipsisHitRange(line, rect, font);
  }
  // State a test reads or puts in place directly: whether the lines are
  // wrapped again at the next drawing, the remembered horizontal position
  // of vertical moves, the fold regions found again at the next drawing, and
  // the document's change baseline, diagnostics and symbol index.
  static bool rewrapNeeded(const CodeEditor& ed) noexcept { return ed.rewrap_needed; }
  static std::optional<float> visualGoalX(const CodeEditor& ed) noexcept { return ed.visual_goal_x; }
  static void refindFoldRegions(CodeEditor& ed) noexcept { ed.fold_regions_dirty = true; }
  static void setFileDiff(CodeEditor& ed, const core::line_diff::FileDiff* diff) noexcept { ed.file_diff_ = diff; }
  static void setDiagnostics(CodeEditor& ed, const analysis::Diagnostics* diagnostics) noexcept {
    ed.diagnostics_ = diagnostics;
  }
  static void setSymbolIndex(CodeEditor& ed, const analysis::SymbolIndex* index) noexcept { ed.symbol_index_ = index; }
};

}  // namespace testsupport
