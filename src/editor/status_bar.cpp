// The editor's status bar: the cursor position, the vim mode or the command
// being typed, one middle item (the keymap file's error, the vim status
// message or the cursor line's diagnostic with a copy button) and the
// buffer's counts. Texts are formatted into fixed buffers.
#include <algorithm>
#include <string_view>

#include "editor/render.h"
#include "editor/render_detail.h"

namespace editor::render::aids {

namespace {

using detail::FixedText;
using rendering::FontSlot;

constexpr float kTextInset = 10.0f;
constexpr float kGap = 10.0f;
constexpr float kMinMiddle = 50.0f;
constexpr float kCopyButton = 22.0f;  // the copy icon and its gap
constexpr float kCopyIcon = 16.0f;
constexpr float kCopyGap = 6.0f;
constexpr float kCopyIconAlpha = 0.6f;
constexpr std::size_t kKeymapErrorMax = 320;

constexpr std::array<std::string_view, 5> kModeWords = {"NORMAL", "INSERT", "REPLACE", "VISUAL", "V-LINE"};

std::string_view modeWord(vim::Mode m) noexcept {
  switch (m) {
    case vim::Mode::normal: return kModeWords[0];
    case vim::Mode::insert: return kModeWords[1];
    case vim::Mode::replace: return kModeWords[2];
    case vim::Mode::visual: return kModeWords[3];
    case vim::Mode::visual_line: return kModeWords[4];
    case vim::Mode::command:
    case vim::Mode::search: return {};
  }
  return {};
}

// The one middle item: the keymap file's error, the status message or the
// cursor line's diagnostic, from `left` within `room`.
Result<void> middleItem(CodeEditor& ed, StatusItems& items, rendering::Canvas& canvas, float left, float room,
                        float bar_y, float text_y);

}  // namespace

void updateCounts(CodeEditor& ed) { ed.updateCounts(); }

Result<void> statusBar(CodeEditor& ed, rendering::Canvas& canvas, const Frame& f, StatusItems& items) {
  items.clear();
  const config::Theme& th = config::activeTheme();
  const Rect& rect = f.rect;
  const float bar_y = rect.y + rect.height - ui::metrics::kStatusBarHeight;
  MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(th.editor.status_bar_bg, rect.x, bar_y, rect.width,
                                                         ui::metrics::kStatusBarHeight, 1.0f)));
  if (ed.status().counts.dirty) ed.updateCounts();
  const rendering::font::Atlas* ui = canvas.fontAtlas(FontSlot::ui);
  if (!ui) return {};
  const float text_y = bar_y + (ui::metrics::kStatusBarHeight - ui->lineHeight()) / 2;
  const Color text_color = th.editor.status_bar_text;

  const core::Position cursor = ed.buffer().primary().position();
  FixedText<64> position;
  position << "Ln " << (cursor.line + 1) << ", Col " << (cursor.col + 1);
  MIRVEL_TRY(canvas.drawText(FontSlot::ui, position.view(), text_color, rect.x + kTextInset, text_y));
  float run = rect.x + kTextInset + canvas.measureText(FontSlot::ui, position.view()) + kGap;

  if (config::Settings::program.vim_mode_enabled) {
    FixedText<1 + sizeof(ed.vimState().command_line)> mode;
    if (ed.vimState().mode == vim::Mode::command || ed.vimState().mode == vim::Mode::search) {
      mode << (ed.vimState().mode == vim::Mode::command ? ":" : "/") << ed.vimState().commandLine();
    } else {
      mode << modeWord(ed.vimState().mode);
    }
    MIRVEL_TRY(canvas.drawText(FontSlot::ui, mode.view(), text_color, run, text_y));
    run += canvas.measureText(FontSlot::ui, mode.view()) + kGap;
  }

  // The counts, shortened to the line count and then left out where the
  // bar is too narrow for them beside the position and the mode.
  FixedText<96> counts;
  counts << ed.buffer().lineCount() << " lines  " << ed.status().counts.words << " words  " << ed.status().counts.chars
         << " chars";
  const float right_edge = rect.x + rect.width - kTextInset;
  FixedText<32> lines_only;
  lines_only << ed.buffer().lineCount() << " lines";
  std::string_view shown = ed.shown().loading ? std::string_view("Loading...") : counts.view();
  float counts_x = right_edge - canvas.measureText(FontSlot::ui, shown);
  if (counts_x < run && !ed.shown().loading) {
    shown = lines_only.view();
    counts_x = right_edge - canvas.measureText(FontSlot::ui, shown);
  }
  if (counts_x >= run) {
    MIRVEL_TRY(canvas.drawText(FontSlot::ui, shown, text_color, counts_x, text_y));
  } else {
    counts_x = right_edge + kTextInset;
  }

  const float left = run + kGap;
  const float room = counts_x - kGap - left;
  if (room <= kMinMiddle) return {};
  // The middle item is cut at the counts.
  const rendering::ScissorRect middle{static_cast<std::int32_t>(left), static_cast<std::int32_t>(bar_y),
                                      static_cast<std::int32_t>(room),
                                      static_cast<std::int32_t>(ui::metrics::kStatusBarHeight)};
  auto saved = canvas.pushScissor(middle);
  if (!saved) return std::unexpected(saved.error());
  MIRVEL_TRY(middleItem(ed, items, canvas, left, room, bar_y, text_y));
  return canvas.popScissor(*saved);
}

namespace {

Result<void> middleItem(CodeEditor& ed, StatusItems& items, rendering::Canvas& canvas, float left, float room,
                        float bar_y, float text_y) {
  const config::Theme& th = config::activeTheme();
  const core::Position cursor = ed.buffer().primary().position();
  // The first error of the keymap file's last load, while it is in force.
  if (const auto& err = ed.vimKeys().keymap.last_error; ed.vimKeys().keymap.loaded && err.present) {
    FixedText<kKeymapErrorMax> text;
    text << ".mirvelvimrc:" << err.line << ": " << err.message;
    const std::string_view shown = text.overflowed() ? std::string_view(".mirvelvimrc: parse error") : text.view();
    MIRVEL_TRY(canvas.drawText(FontSlot::ui, shown, th.diagnostics.error_underline, left, text_y));
    const float end = std::min(left + canvas.measureText(FontSlot::ui, shown), left + room);
    items.placeKeymap(err.line, left, end, bar_y, ui::metrics::kStatusBarHeight);
    return {};
  }
  if (!ed.status().message.empty()) {
    return canvas.drawText(FontSlot::ui, ed.status().message, th.diagnostics.error_underline, left, text_y);
  }
  const analysis::Diagnostics::Diagnostic* diag = nullptr;
  if (ed.shown().diagnostics && ed.path()) {
    if (const auto* list = ed.shown().diagnostics->find(*ed.path())) {
      for (const auto& d : *list) {
        if (d.line == cursor.line) {
          diag = &d;
          break;
        }
      }
    }
  }
  if (!diag || room - kCopyButton <= kMinMiddle) return {};
  const Color color = detail::severityColor(diag->severity);
  MIRVEL_TRY(canvas.drawText(FontSlot::ui, diag->message, color, left, text_y));
  const float icon_x = left + canvas.measureText(FontSlot::ui, diag->message) + kCopyGap;
  MIRVEL_TRY(canvas.drawImage(rendering::Icon::copy, withAlpha(color, kCopyIconAlpha), icon_x, bar_y + 4,
                              kCopyIcon, kCopyIcon, 0.0f));
  items.placeDiag(diag->message, left, std::min(icon_x + kCopyIcon, left + room), bar_y, ui::metrics::kStatusBarHeight);
  return {};
}

}  // namespace

}  // namespace editor::render::aids

namespace editor {

void CodeEditor::updateCounts() {
  line_counts.update(buffer_->lines());
  word_count = line_counts.words();
  char_count = line_counts.chars();
  counts_dirty = false;
}

void StatusItems::placeDiag(std::string_view text, float x_start, float x_end, float y, float height) {
  StatusDiagItem& item = diag;
  if (item.text != text) item.text.assign(text);  // owned; reused while the message stays
  item.x_start = x_start;
  item.x_end = x_end;
  item.y = y;
  item.height = height;
  item.present = true;
}

}  // namespace editor
