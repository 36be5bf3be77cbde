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
Result<void> middleItem(const Display& d, Painted::StatusTargets& items, rendering::Canvas& canvas, float left,
                        float room, float bar_y, float text_y);

}  // namespace

Result<void> statusBar(const Display& d, rendering::Canvas& canvas, std::optional<Painted::StatusTargets>& targets) {
  // Assigned, not emplaced: the targets' member initialisers sit inside the
  // record that holds them, and one compiler will not default-construct them
  // in place from there.
  targets = Painted::StatusTargets{};
  Painted::StatusTargets& items = *targets;
  const config::Theme& th = d.theme;
  const Rect& rect = d.frame.rect;
  const float bar_y = rect.y + rect.height - ui::metrics::kStatusBarHeight;
  MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(th.editor.status_bar_bg, rect.x, bar_y, rect.width,
                                                         ui::metrics::kStatusBarHeight, 1.0f)));
  const rendering::font::Atlas* ui = canvas.fontAtlas(FontSlot::ui);
  if (!ui) return {};
  const float text_y = bar_y + (ui::metrics::kStatusBarHeight - ui->lineHeight()) / 2;
  const Color text_color = th.editor.status_bar_text;

  const core::Position cursor = d.cursor;
  FixedText<64> position;
  position << "Ln " << (cursor.line + 1) << ", Col " << (cursor.col + 1);
  MIRVEL_TRY(canvas.drawText(FontSlot::ui, position.view(), text_color, rect.x + kTextInset, text_y));
  float run = rect.x + kTextInset + canvas.measureText(FontSlot::ui, position.view()) + kGap;

  if (config::Settings::program.vim_mode_enabled) {
    FixedText<1 + sizeof(d.vim.command_line)> mode;
    if (d.vim.mode == vim::Mode::command || d.vim.mode == vim::Mode::search) {
      mode << (d.vim.mode == vim::Mode::command ? ":" : "/") << d.vim.commandLine();
    } else {
      mode << modeWord(d.vim.mode);
    }
    MIRVEL_TRY(canvas.drawText(FontSlot::ui, mode.view(), text_color, run, text_y));
    run += canvas.measureText(FontSlot::ui, mode.view()) + kGap;
  }

  // The counts, shortened to the line count and then left out where the
  // bar is too narrow for them beside the position and the mode.
  FixedText<96> counts;
  counts << d.buffer.lineCount() << " lines  " << d.status.counts.words << " words  " << d.status.counts.chars
         << " chars";
  const float right_edge = rect.x + rect.width - kTextInset;
  FixedText<32> lines_only;
  lines_only << d.buffer.lineCount() << " lines";
  std::string_view shown = d.shown.loading ? std::string_view("Loading...") : counts.view();
  float counts_x = right_edge - canvas.measureText(FontSlot::ui, shown);
  if (counts_x < run && !d.shown.loading) {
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
  MIRVEL_TRY(middleItem(d, items, canvas, left, room, bar_y, text_y));
  return canvas.popScissor(*saved);
}

namespace {

Result<void> middleItem(const Display& d, Painted::StatusTargets& items, rendering::Canvas& canvas, float left,
                        float room, float bar_y, float text_y) {
  const config::Theme& th = d.theme;
  const core::Position cursor = d.cursor;
  // The first error of the keymap file's last load, while it is in force.
  if (const auto& err = d.keymap.last_error; d.keymap.loaded && err.present) {
    FixedText<kKeymapErrorMax> text;
    text << ".mirvelvimrc:" << err.line << ": " << err.message;
    const std::string_view shown = text.overflowed() ? std::string_view(".mirvelvimrc: parse error") : text.view();
    MIRVEL_TRY(canvas.drawText(FontSlot::ui, shown, th.diagnostics.error_underline, left, text_y));
    const float end = std::min(left + canvas.measureText(FontSlot::ui, shown), left + room);
    items.keymap = {err.line, left, end, bar_y, ui::metrics::kStatusBarHeight, true};
    return {};
  }
  if (!d.status.message.empty()) {
    return canvas.drawText(FontSlot::ui, d.status.message, th.diagnostics.error_underline, left, text_y);
  }
  const analysis::Diagnostics::Diagnostic* diag = nullptr;
  if (d.shown.diagnostics && d.path) {
    if (const auto* list = d.shown.diagnostics->find(*d.path)) {
      for (const auto& on_line : *list) {
        if (on_line.line == cursor.line) {
          diag = &on_line;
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
  items.diag = {diag->message, left, std::min(icon_x + kCopyIcon, left + room), bar_y, ui::metrics::kStatusBarHeight,
                true};
  return {};
}

}  // namespace

}  // namespace editor::render::aids
