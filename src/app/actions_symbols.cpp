// Symbol actions on the identifier at the primary cursor: go to its
// definition, list its references, ask for a new name. The answers of the two
// dialogs are carried out with the other dialog answers.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "app/actions_impl.h"
#include "app/diagnostics_hover.h"
#include "app/dialog_answers.h"
#include "app/documents.h"
#include "app/location_list.h"
#include "app/navigation.h"
#include "app/project_model.h"
#include "app/symbol_rename.h"
#include "app/tab_manager.h"
#include "app/window_layout.h"
#include "core/utf8.h"
#include "dialogs/active_dialog.h"
#include "editor/code_editor.h"
#include "frontend/lexer.h"
#include "ui/dialog.h"

namespace app::actions::impl {

namespace {

// The run of ASCII letters, digits and '_' around the primary cursor: from the
// cursor's column (clamped to the line) left over word bytes and right over
// word bytes, so a cursor just after a name, or past the end of a line that
// ends with one, still finds it. None when the run is empty or the cursor's
// line is not in the buffer.
std::optional<std::string> wordAtCursor(const editor::CodeEditor& ed) {
  const core::TextBuffer& buf = ed.buffer();
  const core::Cursor& cur = buf.primary();
  if (cur.line >= buf.lineCount()) return std::nullopt;
  const std::string_view line = buf.line(cur.line);
  std::size_t start = std::min(cur.col, line.size());
  std::size_t end = start;
  while (start > 0 && core::utf8::isWordByte(static_cast<unsigned char>(line[start - 1]))) --start;
  while (end < line.size() && core::utf8::isWordByte(static_cast<unsigned char>(line[end]))) ++end;
  if (start == end) return std::nullopt;
  return std::string(line.substr(start, end - start));
}

// The text after the last '/', a trailing '/' ignored.
std::string_view baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

void gotoDefinition(SymbolCommands& c) {
  if (!c.project.index()) return;
  const std::optional<std::string> word = wordAtCursor(*c.docs.editor);
  if (!word) return;
  // The first top-level symbol of that name, whatever its kind, in the order
  // the index's own lookups search; scoped names are not candidates.
  std::optional<std::string> path;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  for (const auto& [file, symbols] : c.project.index()->symbols) {
    const auto hit = std::ranges::find(symbols, *word, &analysis::SymbolIndex::Symbol::name);
    if (hit == symbols.end()) continue;
    path = file;
    line = hit->line;
    column = hit->column;
    break;
  }
  if (!path) return;

  // Navigate Back returns to where the jump started.
  c.navigation.pushHere();
  if (!c.documents.open(*path)) return;
  editor::CodeEditor& ed = *c.docs.editor;
  core::TextBuffer& buf = ed.buffer();
  // The index can be behind the buffer (unsaved edits): the target is kept
  // inside the text.
  const std::size_t last = buf.lineCount() == 0 ? 0 : buf.lineCount() - 1;
  const std::size_t target = std::min<std::size_t>(line == 0 ? 0 : line - 1, last);
  ed.unfoldLine(target);
  core::Cursor& cur = buf.primary();
  cur.line = target;
  cur.col = std::min<std::size_t>(column == 0 ? 0 : column - 1, buf.lineCount() ? buf.line(target).size() : 0);
  ed.resetCaret();
  c.layout.centerPrimaryRow();
}

void findReferences(SymbolCommands& c) {
  if (!c.project.index()) return;
  const std::optional<std::string> word = wordAtCursor(*c.docs.editor);
  if (!word) return;
  std::vector<analysis::SymbolIndex::Reference> refs =
      c.project.index()->findReferencesInternal(*word, analysis::SymbolIndex::kFindReferencesCap);
  dialogs::LocationListDialog list;
  if (refs.empty()) {
    // "No references found" is a message; its record has no locations.
    c.questions.ask(dialogs::Question::message("No references found", {ui::DialogButton::ok}), nullptr,
                    std::move(list));
    return;
  }
  std::vector<ui::Dialog::Row> rows;
  rows.reserve(refs.size());
  list.locations.reserve(refs.size());
  for (analysis::SymbolIndex::Reference& ref : refs) {
    std::string label(baseName(ref.path));
    label += ':';
    label += std::to_string(ref.line);
    rows.push_back({std::move(label), {}});
    list.locations.push_back({std::move(ref.path), static_cast<std::size_t>(ref.line),
                              static_cast<std::size_t>(ref.column)});
  }
  showLocationList(c.questions, c.docs.tabs, "References", std::move(rows), std::move(list),
                   {.navigation = c.navigation, .documents = c.documents, .editor = c.docs.editor, .layout = c.layout});
}

void renameSymbol(SymbolCommands& c) {
  if (!c.project.index()) return;
  const std::optional<std::string> word = wordAtCursor(*c.docs.editor);
  if (!word) return;
  // Keywords ("bough", "List") and numbers are not names.
  frontend::lexer::Lexer lexer = frontend::lexer::Lexer::init(*word);
  if (lexer.next(0).type != frontend::token::TokenType::identifier) return;
  // A name nobody uses has nothing to rename; one use is enough to know (the
  // answer searches them all again).
  if (c.project.index()->findReferencesInternal(*word, 1).empty()) return;
  askSymbolRename(c.questions, symbolRenaming(c), *word);
}

void quickFix(SymbolCommands& c) { diagnostics_hover::handleQuickFix(c.hover.context()); }

}  // namespace app::actions::impl

namespace app {

SymbolRenameContext symbolRenaming(const SymbolCommands& c) { return c.rename_steps.renaming(); }

void askSymbolRename(Questions& questions, SymbolRenameContext rename, std::string oldName) {
  dialogs::ActiveDialog& record = questions.record();
  std::string field = oldName;
  questions.ask(
      dialogs::Question::prompt("Rename symbol:", std::move(field)),
      [&record, rename](const DialogResult& answer) {
        const std::string* text = dialog_answers::typedText(answer);
        if (!text) return AnswerOutcome::ignored;
        if (const auto old = dialog_answers::payloadText(record, &SymbolRenameQuestion::old_name)) {
          (void)renameSymbolEverywhere(rename, *old, *text);
        }
        return AnswerOutcome::acted;
      },
      SymbolRenameQuestion{std::move(oldName)});
}
}  // namespace app
