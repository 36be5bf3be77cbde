// What floats over the editor's text: the hover popup for the name or the
// misspelt word under the pointer, the diagnostic peek under the pointer or at
// the cursor, and the spelling quick fix. The popups' delay, fade and dismissal
// run in the per-frame update; here is what they show and where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/hover_popup.h"
#include "app/input_state.h"
#include "editor/hover_info.h"
#include "rendering/canvas.h"
#include "ui/rect.h"

namespace analysis {
class SpellCheck;
}
namespace editor {
class CodeEditor;
}

namespace app {

class PanelLayout;
class ProjectModel;
class WindowLayout;

namespace diagnostics_hover {

// What the popups and the peek work with: the editor and its text area under
// the tab strip and the find bar (with the editor panel's scroll), the canvas
// whose code font measures the text, the pointer, the popup, the project's
// index and spell check (none until it is built) and the frame's time.
struct Context {
  editor::CodeEditor& editor;
  const rendering::Canvas& canvas;
  ui::Rect text_area;
  float scroll = 0.0f;
  const InputState& pointer;
  HoverPopup& popup;
  const ProjectModel& project;
  const analysis::SpellCheck* spell_check = nullptr;
  std::uint64_t now_ms = 0;
};

// Pointer motion over the editor's text (at the pointer's last position): the
// diagnostic under the pointer becomes the peek's request.
void requestDiagPeekHover(const Context& ctx);
// Pointer motion over the editor's text: what the name or misspelt word under
// the pointer is, or the popup's dismissal when there is nothing to tell.
void requestHoverPopup(const Context& ctx);
// Takes `lines` for the text [start, end) of `line` (whose text is
// `lineText`): anchors the popup under it and moves its timed state.
void showHoverAtSpan(const Context& ctx, std::string_view lineText, std::vector<editor::hover_info::Line> lines,
                     std::size_t line, std::size_t start, std::size_t end);
// The quick-fix command: spelling replacements and "Ignore" in the completion
// list for a misspelt word at the cursor, else the peek at the cursor.
void handleQuickFix(const Context& ctx);
// Shows the diagnostic at the cursor at once, pinned.
void showDiagPeekAtCursor(const Context& ctx);

}  // namespace diagnostics_hover

// The records the popups and the peek work with, held once: `context()`
// gives them with the editor's text area, the panel's scroll and the
// frame's time as they stand.
class DiagnosticsHover {
 public:
  struct Parts {
    std::unique_ptr<editor::CodeEditor>& editor;
    std::unique_ptr<rendering::Canvas>& canvas;
    const WindowLayout& layout;  // the editor's text area and panel
    const PanelLayout& panels;
    const InputState& pointer;
    HoverPopup& popup;
    const ProjectModel& project;  // its spell checker: none until it is built
    const std::uint64_t& now_ms;  // the frame's time
  };
  explicit DiagnosticsHover(Parts parts) : parts_(parts) {}
  DiagnosticsHover(const DiagnosticsHover&) = delete;
  DiagnosticsHover& operator=(const DiagnosticsHover&) = delete;

  // Needs the editor and the canvas.
  diagnostics_hover::Context context() const;

 private:
  Parts parts_;
};
}  // namespace app
