// The Edit, Help and application actions: undo and redo, the clipboard,
// select all, find and replace, find in files, go to line, moving lines and
// toggling comments, Save All, the settings dialog, the tour, the About box,
// the log file, the update check and the two built-in guides. The bookmark
// actions are in bookmarks.cpp.
#include <algorithm>
#include <array>

#include "app/actions_impl.h"
#include "app/app.h"
#include "app/dialog_answers.h"
#include "app/edit_lines.h"
#include "app/file_actions.h"
#include "app/file_ops.h"
#include "app/file_system.h"
#include "config/builtin_docs.h"
#include "log/log.h"

namespace app::actions {

namespace {

// The active tab's buffer; none without an active tab.
core::TextBuffer* activeBuffer(App& app) noexcept {
  return app.tabs.hasActive() && app.code_editor ? &app.code_editor->buffer() : nullptr;
}

// The About box's lines: product, credits, maker, year and the web address
// (a link line: a click opens it).
constexpr std::uint8_t kPlain = 0;
constexpr std::uint8_t kBlank = 1;
constexpr std::uint8_t kLink = 2;
struct AboutLine {
  std::string_view text;
  std::uint8_t style;
  bool emphasis;
};
constexpr std::array<AboutLine, 9> kAbout = {{
    {"Quorlin Mirvel", kPlain, true},
    {"", kBlank, false},
    {"Written by the Mirvel team,", kPlain, false},
    {"with stories and fixes from its writers.", kPlain, false},
    {"Quorlin", kPlain, false},
    {"", kBlank, false},
    {"2026", kPlain, false},
    {"", kBlank, false},
    {"https://quorlin.example/mirvel", kLink, false},
}};

}  // namespace

void moveLines(App& app, bool down) {
  core::TextBuffer* buffer = activeBuffer(app);
  if (!buffer) return;
  // A closed fold moves, and is passed, whole; the folds go where their
  // lines went.
  editor::CodeEditor& ed = *app.code_editor;
  ed.catchUpWithBuffer();
  const std::vector<core::Fold> folds = ed.wrapMap().folds;
  const auto moved = edit_lines::moveLines(*buffer, down, &ed.wrapMap());
  if (!moved) return;
  ed.catchUpWithBuffer();
  ed.carryFolds(folds, [&](std::size_t line) { return std::optional(moved->lineAfter(line)); });
  app.overlays.hover_popup.changed = true;  // what it showed may have moved away
  app.window_layout.revealPrimaryCursor();
}

bool hasActiveTab(const App& app) noexcept { return app.tabs.hasActive(); }

namespace impl {

void newProject(App& app) { app.projects.create(); }
void openProject(App& app) { app.projects.open(); }
void closeProject(App& app) { app.projects.close(); }
void saveActiveTab(App& app) { app.documents.saveActive(); }

void saveAll(App& app) { (void)app.documents.saveModified(); }

void quit(App& app) { app.quitting.request(); }

void undo(App& app) {
  if (core::TextBuffer* buffer = activeBuffer(app)) buffer->undo();
}

void redo(App& app) {
  if (core::TextBuffer* buffer = activeBuffer(app)) buffer->redo();
}

void copy(App& app) {
  const core::TextBuffer* buffer = activeBuffer(app);
  if (!buffer) return;
  if (const auto text = edit_lines::selectedText(*buffer)) (void)app.host->clipboard().setText(*text);
}

void cut(App& app) {
  core::TextBuffer* buffer = activeBuffer(app);
  if (!buffer) return;
  const auto text = edit_lines::selectedText(*buffer);
  if (!text) return;
  // A clipboard failure is logged by the platform; the text is cut anyway.
  (void)app.host->clipboard().setText(*text);
  (void)edit_lines::deleteSelectionStep(*buffer);
}

void paste(App& app) {
  core::TextBuffer* buffer = activeBuffer(app);
  if (!buffer) return;
  // An empty clipboard reads as a failure, logged by the platform.
  const auto text = app.host->clipboard().getText();
  if (!text) return;
  (void)edit_lines::pasteText(*buffer, *text);
}

void selectAll(App& app) {
  if (core::TextBuffer* buffer = activeBuffer(app)) edit_lines::selectAll(*buffer);
}

void find(App& app) {
  if (activeBuffer(app)) app.code_editor->openFindBar(false);
}

void replace(App& app) {
  if (activeBuffer(app)) app.code_editor->openFindBar(true);
}

void findInFiles(App& app) {
  // Another page switches to Search, focused and shown; Search itself is
  // shown or hidden.
  if (app.project.isOpen()) app.window_layout.switchSidebarView(SidebarView::search);
}

void goToLine(App& app) {
  if (!app.tabs.hasActive()) return;
  app.overlays.active_dialog.deinit();
  app.overlays.dialog.openPrompt("Go to line:");
  app.overlays.active_dialog.setKind(dialogs::Kind::go_to_line);
}

void settings(App& app) { app.overlays.settings_dialog.open(app.bridges.settings); }

void startTour(App& app) { app.bridges.helper.modalLayers().startTour(); }

void syntaxHelp(App& app) {
  (void)app.documents.openDocument("__builtin:syntax.md", "Syntax", config::builtin_docs::document("syntax.md"));
}

void themesHelp(App& app) {
  (void)app.documents.openDocument("__builtin:themes.md", "Themes", config::builtin_docs::document("themes.md"));
}

void checkForUpdates(App& app) {
  if (updates::defaultEndpoint().request.url.empty()) {
    app.overlays.notices.show("Update checks are not available: this build has no update service configured.");
    return;
  }
  // Nothing while a check runs; the outcome is shown by the update.
  app.workers.update_checker.checkAsync();
}

void revealLog(App& app) {
  const logging::Logger& log = logging::Logger::global_instance;
  if (!log.initialised() || log.logPath().empty()) {
    app.overlays.notices.show("There is no log file to reveal.");
    return;
  }
  app.file_actions.revealPath(std::string(log.logPath()));
}

void about(App& app) {
  app.overlays.active_dialog.deinit();
  app.overlays.dialog.reset();
  app.overlays.dialog.layout = ui::Dialog::Layout::lines;
  for (const AboutLine& line : kAbout) app.overlays.dialog.lines.push_back({std::string(line.text), line.style, line.emphasis});
  app.overlays.dialog.show();
  app.overlays.active_dialog.setKind(dialogs::Kind::about);
}

void toggleComment(App& app) {
  core::TextBuffer* buffer = activeBuffer(app);
  if (!buffer) return;
  app.code_editor->catchUpWithBuffer();
  edit_lines::toggleComment(*buffer, &app.code_editor->wrapMap());
}
void moveLinesUp(App& app) { moveLines(app, false); }
void moveLinesDown(App& app) { moveLines(app, true); }
void navigateBack(App& app) { app.navigation.navigateBack(); }
void navigateForward(App& app) { app.navigation.navigateForward(); }

}  // namespace impl

}  // namespace app::actions

namespace app {

// The answer to "Go to line:" (asked by actions::impl::goToLine above).
void App::goToLineNumber(std::uint64_t n) {
  if (n == 0) return;
  editor::CodeEditor& ed = *code_editor;
  core::TextBuffer& buf = ed.buffer();
  const std::size_t lines = buf.lineCount();
  const std::size_t last = lines == 0 ? 0 : lines - 1;
  const std::size_t target = static_cast<std::size_t>(std::min<std::uint64_t>(n - 1, last));
  if (lines > 0) ed.unfoldLine(target);
  core::Cursor& c = buf.primary();
  c.line = target;
  c.col = 0;
  if (lines > 0) {
    const std::string_view text = buf.line(target);
    const std::size_t first = text.find_first_not_of(" \t");
    c.col = first == std::string::npos ? text.size() : first;
  }
  c.clearAnchor();
  c.goal_col.reset();
  ed.forgetVisualGoal();
  window_layout.centerPrimaryRow();
}

namespace dialog_answers {

AnswerOutcome goToLine(App& app, const DialogResult& answer) {
  if (answer.kind != DialogResult::Kind::text) return AnswerOutcome::ignored;
  if (auto n = file_ops::parseLineNumber(answer.text); n && *n >= 1) app.goToLineNumber(*n);
  return AnswerOutcome::acted;
}

}  // namespace dialog_answers
}  // namespace app
