// The frame's painting: what is prepared before a frame, `App::render`,
// which draws the layers in the order app/render.h lists and hands each
// panel's page the pages' context, and the colouring work posted once the
// frame is shown.
#include "app/render.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "app/app.h"
#include "app/chrome.h"
#include "app/panel_table.h"
#include "config/settings.h"
#include "config/theme.h"
#include "ui/views/view_area.h"

namespace app::render {

namespace {

bool identifierByte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

rendering::ScissorRect clampedRect(float x, float y, float w, float h) noexcept {
  return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
          std::max(static_cast<std::int32_t>(w), 0), std::max(static_cast<std::int32_t>(h), 0)};
}

// Starts a group clipped to the rectangle.
Result<void> clip(rendering::Canvas& canvas, float x, float y, float w, float h) {
  return canvas.setScissor(clampedRect(x, y, w, h));
}

Result<void> unclipped(rendering::Canvas& canvas) { return canvas.clearScissor(); }

bool endsWith(std::string_view s, std::string_view suffix) noexcept { return s.ends_with(suffix); }

}  // namespace

std::string_view highlightWordAt(std::string_view line, std::size_t col, bool hasSelection) noexcept {
  if (hasSelection) return {};
  col = std::min(col, line.size());
  std::size_t start = col;
  std::size_t end = col;
  if (col < line.size() && identifierByte(line[col])) {
    while (start > 0 && identifierByte(line[start - 1])) --start;
    while (end < line.size() && identifierByte(line[end])) ++end;
  } else if (col > 0 && identifierByte(line[col - 1])) {
    while (start > 0 && identifierByte(line[start - 1])) --start;
  }
  if (end - start < 2) return {};
  return line.substr(start, end - start);
}

void prepareFrame(App& app) {
  editor::CodeEditor& ed = *app.docs.editor;
  // The active file's gutter change marks, when an edit made them stale; out
  // of memory leaves them stale for the next frame.
  if (ed.path()) {
    if (auto it = app.docs.gutter_diffs.find(*ed.path()); it != app.docs.gutter_diffs.end() && it->second.stale) {
      // Only the lines changed since the last recompute are hashed again, and
      // only the lines between the first and the last difference searched.
      (void)it->second.recompute(ed.buffer().lines(), ed.buffer().change_spans.takeSpans());
    }
  }

  // After an edit (or a rebinding) of a story or Markdown file the editor
  // re-lexes it by itself, at the latest when it is drawn; here it does so
  // first, for the semantic colours.
  if (app.docs.tabs.hasActive() && ed.takeColoursDue()) {
    const std::string_view id = app.docs.tabs.active()->id;
    // The active file's semantic tokens from the text being edited (not the
    // file on disk); a parse error keeps the old ones. A short text is
    // parsed here; a long one on the worker's thread once this frame is
    // shown (postSemanticWork).
    if (endsWith(id, ".qorl") && app.project.index() && ed.path() && ed.lexed().text_bytes != 0 &&
        ed.lexed().text_bytes <= editor::SemanticWorker::kInlineBytes) {
      (void)ed.takeTextChanges();
      app.workers.semantic.discard();
      (void)app.project.index()->refreshSemanticTokens(*ed.path(), ed.sourceText());
    } else if (endsWith(id, ".qorl")) {
      app.semantic_post_due = true;
    }
  }
  if (auto done = app.workers.semantic.take(); done && app.project.index()) {
    app.workers.semantic.dispose(app.project.index()->setSemanticTokens(done->path, std::move(done->tokens)));
  }

  ed.updateBracketMatch();

  // The word under the primary cursor, pointing into the buffer's line.
  editor::CodeEditor::Pointer pointer = ed.pointer();
  pointer.highlight_word = {};
  const core::TextBuffer& buffer = ed.buffer();
  const core::Cursor& cursor = buffer.primary();
  if (cursor.line < buffer.lineCount()) {
    pointer.highlight_word = highlightWordAt(buffer.line(cursor.line), cursor.col, cursor.hasSelection());
  }
  ed.setPointer(pointer);
}

void postSemanticWork(App& app) {
  editor::CodeEditor& ed = *app.docs.editor;
  if (!std::exchange(app.semantic_post_due, false)) return;
  // A long text is parsed off the main thread and its colours follow a
  // frame or more later: the worker keeps its own copy of the text, and
  // after an edit is handed only the bytes the edit changed. It starts after
  // the frame that shows the edit, so that the parse takes no core the
  // frame's drawing wants.
  if (!app.docs.tabs.hasActive() || !endsWith(app.docs.tabs.active()->id, ".qorl") || !app.project.index() || !ed.path() ||
      ed.lexed().text_bytes == 0) {
    return;
  }
  editor::TextEditLog::Taken edits = ed.takeTextChanges();
  if (edits.whole || !app.workers.semantic.postEdits(*ed.path(), std::move(edits.edits))) {
    app.workers.semantic.post(*ed.path(), ed.sourceText());
  }
}

void storyAutoScroll(ui::StoryView& story, rendering::Canvas& canvas, PanelLayout& panels) {
  if (auto target = story.takeScrollTarget(canvas, static_cast<float>(panels.rightPanel().height))) {
    story.scroll_target = *target;
    story.auto_scrolling = true;
  }
  // A thumb held on the story page's scrollbar is the writer's to move.
  if (panels.rightPanel().dragging) story.auto_scrolling = false;
  if (!story.auto_scrolling) return;
  // The story page's own offset, also while another page is shown.
  float& scroll = panels.pageScroll(RightPanelView::story);
  // A story that runs fast outpaces the easing: a target further than a
  // panel's height away is taken at once.
  const float reach = static_cast<float>(panels.rightPanel().height);
  const float distance = std::fabs(story.scroll_target - scroll);
  if (distance < 0.5f || (reach > 0.0f && distance > reach)) {
    scroll = story.scroll_target;
    story.auto_scrolling = false;
    story.scroll_target = 0.0f;
  } else {
    scroll += (story.scroll_target - scroll) * 0.1f;
  }
}

}  // namespace app::render

namespace app {

Result<void> App::render() {
  render::prepareFrame(*this);

  rendering::Canvas& frame = *screen.canvas;
  if (frame.inFrame()) return std::unexpected(Error::FrameAlreadyStarted);
  if (auto r = screen.host->beginFrame(); !r) return r;

  const ui::Rect window = window_layout.windowRect();
  const config::Theme& theme = config::activeTheme();
  const bool haveUi = frame.fontAtlas(rendering::FontSlot::ui) != nullptr;

  // 1-2. Panel backgrounds and the left activity bar.
  MIRVEL_TRY(screen.panels.paintBackgrounds(frame));
  MIRVEL_TRY(render::paintLeftActivityBar(frame, window, screen.panels, screen.input, project.isOpen()));

  // 3. Sidebar content, clipped to its inner rectangle; a hidden sidebar
  // (no width) paints nothing, not even its toolbar over the activity bar.
  if (const ui::Panel& p = screen.panels.sidebarPanel(); static_cast<float>(p.width) - 2 * p.border_width > 0) {
    const float b = p.border_width;
    MIRVEL_TRY(render::clip(frame, static_cast<float>(p.x) + b, static_cast<float>(p.y) + b - 1,
                            static_cast<float>(p.width) - 2 * b, static_cast<float>(p.height) - 2 * b));
    MIRVEL_TRY(panel_table::page(screen.panels, PanelId::sidebar).paint(pages_, frame, ui::ViewArea::fromPanel(p), theme));
  }

  // 4-8. The editor panel's page: tab bar, find bar, editor or welcome page,
  // scrollbar.
  {
    MIRVEL_TRY(render::unclipped(frame));
    const ui::Panel& p = screen.panels.editorPanel();
    const float b = p.border_width;
    MIRVEL_TRY(render::clip(frame, static_cast<float>(p.x) + b, static_cast<float>(p.y) + b,
                            static_cast<float>(p.width) - 2 * b, static_cast<float>(p.height) - 2 * b));
    MIRVEL_TRY(panel_table::page(screen.panels, PanelId::editor).paint(pages_, frame, ui::ViewArea::fromPanel(p), theme));
  }

  // 9. The right activity bar and the story panel's automatic scroll.
  MIRVEL_TRY(render::unclipped(frame));
  MIRVEL_TRY(render::paintRightActivityBar(frame, window, screen.panels, screen.input, project.isOpen()));
  if (screen.panels.rightView() == RightPanelView::story) render::storyAutoScroll(screen.views.story, frame, screen.panels);

  // 10. The right panel's page.
  if (panel_table::pageLive(screen.panels, PanelId::right)) {
    const ui::Panel& p = screen.panels.rightPanel();
    const float b = p.border_width;
    const float x = static_cast<float>(p.x) + b;
    const float y = static_cast<float>(p.y) + b - 1;
    const float w = static_cast<float>(p.width) - 2 * b;
    const float h = static_cast<float>(p.height) - 2 * b;
    MIRVEL_TRY(render::clip(frame, x, y, w, h));
    MIRVEL_TRY(panel_table::page(screen.panels, PanelId::right).paint(pages_, frame, ui::ViewArea::fromPanel(p), theme));
    MIRVEL_TRY(render::unclipped(frame));
  }

  // 11-12. Menu bar with its dropdown, status bar.
  MIRVEL_TRY(screen.overlays.menu_bar.paint(frame, window, theme));
  // What the window waits for: an opening project's step cut short being
  // settled, or saves a close or quit waits on.
  const std::optional<std::string> saving = documents.savingMessage();
  const std::string_view note = projects.settling() ? std::string_view("Finishing a change cut short...")
                                : saving           ? std::string_view(*saving)
                                                   : std::string_view();
  MIRVEL_TRY(render::paintStatusBar(frame, window, project, note));

  // 13-21. The floating layers (none without the interface font), each over
  // the whole window.
  if (haveUi) {
    const bool menuOpen = screen.overlays.menu_bar.open_menu.has_value();
    if (screen.overlays.context_menu.open) MIRVEL_TRY(screen.overlays.context_menu.paint(frame, window, theme));
    if (config::Settings::program.shortcut_helper_enabled && screen.overlays.shortcut_helper.visible() && project.isOpen() &&
        !screen.overlays.command_palette.isOpen() && !screen.overlays.dialog.visible && !screen.overlays.settings_dialog.isOpen() &&
        !screen.overlays.context_menu.open && !menuOpen) {
      MIRVEL_TRY(screen.overlays.shortcut_helper.render(frame, window, theme));
    }
    MIRVEL_TRY(docs.editor->diagPeek().paint(frame, window, theme));
    MIRVEL_TRY(screen.overlays.hover_popup.paint(frame, window, theme));
    // The modal layers, the lowest first: the one that takes the keys shows
    // over the others (a question over the settings).
    const std::span<ModalLayer* const> open = bridges.helper.modalLayers().stack().layers();
    for (auto layer = open.rbegin(); layer != open.rend(); ++layer) MIRVEL_TRY((*layer)->paint(frame, window, theme));
    MIRVEL_TRY(screen.overlays.tooltip.paint(frame, window, theme));
  }

  auto shown = screen.host->endFrame();
  render::postSemanticWork(*this);
  return shown;
}

}  // namespace app
