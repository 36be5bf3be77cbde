// The one modal dialog over the window: a message, a text prompt, a list, a
// location list with a source preview, or plain lines. `Dialog` holds what is
// drawn and hit-tested; `dialogs::ActiveDialog` holds what the answer is about.
// The dialog owns its texts, so nothing it shows can be freed under it.
//
// Geometry, with L the interface line height and h = L + 4: message and prompt
// dialogs are 364 wide and centred; a message is h + 108 high, a prompt h + 152
// (a 28-high field and a 16 gap more). A message may name what it is about in
// lines under its title: each adds h, and the dialog widens to the widest of
// them and the title + 64. A list is max(widest row + 64, 350) wide
// (a row: label, plus detail + 20; the title counts as a row) and
// 64 + h + 12 + n x (L + 8) high, plus 40 with buttons. Buttons are as wide as
// their label + 28, 28 high and 12 apart, the row centred in the dialog.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/theme.h"
#include "rendering/canvas.h"
#include "ui/controls.h"
#include "ui/modal_stack.h"
#include "ui/text_input.h"
#include "ui/rect.h"
#include "utils/result.h"

namespace ui {

enum class DialogButton : std::uint8_t {
  yes = 0,
  no = 1,
  ok = 2,
  cancel = 3,
  new_project = 4,
  open_project = 5,
  save = 6,
  close_without_saving = 7,
  reload_from_disk = 8,
  save_to_disk = 9,
  download = 10,
  skip_this_version = 11,
  remind_me_later = 12,
  overwrite = 13,
};
inline constexpr std::size_t kDialogButtonCount = 14;

std::string_view dialogButtonLabel(DialogButton button) noexcept;
controls::Button::Style dialogButtonStyle(DialogButton button) noexcept;

struct Dialog {
  // 0 to 3 as both the widget and the shell number them; the location list (4)
  // is filled by the shell.
  enum class Layout : std::uint8_t { lines = 0, message = 1, prompt = 2, list = 3, location_list = 4 };

  struct Line {
    std::string text;
    std::uint8_t style = 0;  // 2 bits, the shell's line styles
    bool emphasis = false;   // headings
  };
  struct Row {
    std::string label;
    std::string detail;  // empty for none
  };

  static constexpr float kMessageWidth = 364.0f;
  static constexpr float kMinListWidth = 350.0f;
  static constexpr float kButtonHeight = 28.0f;
  static constexpr float kButtonGap = 12.0f;
  static constexpr float kButtonPadding = 28.0f;
  static constexpr std::size_t kPreviewLines = 5;
  static constexpr std::size_t kLocationRows = 10;  // rows a location list shows at once
  static constexpr float kLocationWidth = 450.0f;

  // Whether the dialog shows; changed only through `show` and `hide`, which
  // push it on the window's modal stack and pop it.
  bool visible = false;
  Layout layout = Layout::message;
  std::string title;  // the prompt or heading
  std::vector<DialogButton> buttons;
  std::vector<Line> lines;
  std::vector<Row> rows;
  TextInput input;  // the prompt's field
  std::optional<std::size_t> hovered_row;
  std::optional<std::size_t> selected_row;
  std::size_t first_visible_row = 0;
  bool preview_stale = false;
  std::array<std::string, kPreviewLines> preview;
  std::size_t preview_first_line = 0;  // 0-based line of preview[0]
  std::size_t preview_count = 0;
  std::optional<std::size_t> preview_highlight;  // index into preview
  std::optional<DialogButton> hovered_button;
  // The answer Return gives in a message with buttons; none: the first button.
  // It is drawn as the primary button, and no other is.
  std::optional<DialogButton> enter_button;

  // Empties everything (texts, rows, input, preview, hover) and hides the dialog.
  void reset();
  // Shows the dialog as it is filled, over the window: the one way it opens.
  void show() noexcept;
  // How many times it was shown: a step that shows it outside input (a
  // result a thread handed over) asks for a frame by it.
  std::uint64_t shows = 0;
  // Hides it, keeping what it holds.
  void hide() noexcept;
  // Its seat on the window's modal stack.
  ModalSeat seat;
  // A fresh prompt: `title` above an empty text field, OK and Cancel.
  void openPrompt(std::string_view prompt);
  // How a button of this dialog is drawn: its kind's style, except that with
  // an `enter_button` only that one looks primary.
  controls::Button::Style buttonStyle(DialogButton button) const noexcept;

  // The dialog's rectangle for its layout, centred in the window (painting and
  // hit tests share it); zero without the interface font. Lines: the widest
  // line + 64 wide, n x h + 60 high. Location list: 450 wide, h + 12 +
  // min(rows, 10) x (L + 8) + 17 + 5h + 64 high, room for five preview lines
  // whatever the preview holds.
  Rect rect(const rendering::Canvas& canvas, const Rect& window) const noexcept;
  Rect listDialogRect(const rendering::Canvas& canvas, const Rect& window) const noexcept;
  // The top of the button row for the layout (given the dialog's top).
  float buttonRowTop(const rendering::Canvas& canvas, float dialogTop) const noexcept;
  // The width of the button row.
  float buttonRowWidth(const rendering::Canvas& canvas) const noexcept;

  // The buttons centred in [x, x + width] at top y, at z 2.2.
  Result<void> renderButtons(rendering::Canvas& canvas, float x, float width, float y) const;
  // Paints the dialog in its layout over a window of the given size, which a
  // veil darkens beneath it.
  Result<void> paint(rendering::Canvas& canvas, const Rect& window, const config::Theme& theme) const;
  // The button under the pointer in the dialog's own layout.
  std::optional<DialogButton> hitTestButton(const Rect& window, const rendering::Canvas& canvas, float x,
                                            float y) const noexcept;
};

// Shadow (z 2.05), body (2.1) and ring (2.15) of a dialog.
Result<void> drawDialogChrome(rendering::Canvas& canvas, const Rect& rect, const config::Theme& theme);

}  // namespace ui
