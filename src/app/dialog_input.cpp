/*
 * Turns the events an open modal dialog receives into edits of its record and, at the end, one
 * answer. handle picks a handler by the dialog's layout, and the handler maps pointer positions to
 * links, buttons, rows or text offsets through the hit tests further down. Those tests rebuild
 * positions from the dialog's rectangle and the UI font's line height, so their offsets must match
 * what the frame paints. Answers go through answer, which stores the result in the context's slot
 * and closes the dialog; App::checkDialogResult takes it from there once it is marked ready.
 */
#include "app/dialog_input.h"

#include <algorithm>
#include <cmath>

#include "platform/host.h"
#include "input/keys.h"

namespace app::dialog_input {
namespace {

using rendering::FontSlot;
using Layout = ui::Dialog::Layout;
constexpr std::uint16_t kKeypadEnter = 88;

// Without a UI font atlas the height is 0, so callers still get usable arithmetic: list rows then
// come out 8 units tall rather than dividing by zero.
float lineSkip(const rendering::Canvas& canvas) {
  const auto* atlas = canvas.fontAtlas(FontSlot::ui);
  return atlas ? atlas->lineHeight() : 0.0f;
}

// Clears the hover, selection and drag state along with hiding, so that none of it carries over to
// the next dialog shown from the same record. It leaves no answer by itself.
void closeDialog(ui::Dialog& dialog) {
  dialog.hide();
  dialog.hovered_button.reset();
  dialog.hovered_row.reset();
  dialog.selected_row.reset();
  dialog.input.mouse_selecting = false;
}

void answer(const Context& ctx, DialogResult result) {
  result.ready = true;
  ctx.dialog_result = std::move(result);
  closeDialog(ctx.dialog);
}

// A cancel is an answer too: a default result marked ready, so whoever asked the question still
// gets to hear of it.
void cancel(const Context& ctx) { answer(ctx, DialogResult{}); }

void answerButton(const Context& ctx, ui::DialogButton button) {
  DialogResult r;
  r.kind = DialogResult::Kind::button;
  r.button = button;
  answer(ctx, std::move(r));
}

void answerRow(const Context& ctx, std::size_t row) {
  DialogResult r;
  r.kind = DialogResult::Kind::row;
  r.row = row;
  answer(ctx, std::move(r));
}

void answerText(const Context& ctx) {
  // An empty field cannot be submitted: Return and OK do nothing and the dialog stays open.
  if (ctx.dialog.input.text.empty()) return;
  DialogResult r;
  r.kind = DialogResult::Kind::text;
  r.text = ctx.dialog.input.text;
  answer(ctx, std::move(r));
}

void setCursor(const Context& ctx, bool pointer) {
  const platform::CursorKind kind = pointer ? platform::CursorKind::hand : platform::CursorKind::arrow;
  // The host is called only when the shape changes, since this runs on every pointer motion. The
  // new kind is recorded even when there is no host.
  if (kind == ctx.current_cursor) return;
  ctx.current_cursor = kind;
  if (ctx.host) (void)ctx.host->setCursor(kind);
}

// An event that carries no scancode equals neither value, so it counts as neither Return nor
// Escape.
bool isEnter(const Event& e) { return e.scancode == input::scancode::return_ || e.scancode == kKeypadEnter; }
bool isEscape(const Event& e) { return e.scancode == input::scancode::escape; }

void handleMessage(const Context& ctx, const Event& e, const ui::Rect& window) {
  ui::Dialog& d = ctx.dialog;
  switch (e.type) {
    case EventType::mouse_motion:
      setCursor(ctx, linkAt(d, window, *ctx.canvas, e.x, e.y).has_value());
      break;
    case EventType::mouse_down:
      if (linkAt(d, window, *ctx.canvas, e.x, e.y)) {
        // A click on any link opens the first link line.
        for (const auto& line : d.lines) {
          if (line.style != 2) continue;
          if (ctx.host) (void)ctx.host->openUrl(line.text);
          break;
        }
      }
      // Any click closes the message, whether or not it hit a link, and so does any key below.
      cancel(ctx);
      break;
    case EventType::key_down:
      cancel(ctx);
      break;
    default:
      break;
  }
}

void handleConfirmation(const Context& ctx, const Event& e, const ui::Rect& window) {
  ui::Dialog& d = ctx.dialog;
  switch (e.type) {
    case EventType::mouse_motion:
      d.hovered_button = d.hitTestButton(window, *ctx.canvas, e.x, e.y);
      setCursor(ctx, d.hovered_button.has_value());
      break;
    case EventType::mouse_down:
      if (auto b = d.hitTestButton(window, *ctx.canvas, e.x, e.y)) answerButton(ctx, *b);
      break;
    case EventType::key_down:
      if (isEnter(e)) {
        // value_or evaluates front() even when enter_button is set, so the empty case has to be
        // split off first. It closes the dialog without leaving a result.
        if (d.buttons.empty()) {
          closeDialog(d);
        } else {
          answerButton(ctx, d.enter_button.value_or(d.buttons.front()));
        }
      } else if (isEscape(e)) {
        cancel(ctx);
      }
      break;
    default:
      break;
  }
}

void handlePrompt(const Context& ctx, const Event& e, const ui::Rect& window) {
  ui::Dialog& d = ctx.dialog;
  ui::TextInput& input = d.input;
  const ui::Rect field = fieldRect(d, window, *ctx.canvas);
  switch (e.type) {
    case EventType::key_down:
      if (isEnter(e)) {
        answerText(ctx);
      } else if (isEscape(e)) {
        // Return and Escape are taken before the text input sees the key. Other keys need the
        // host, whose clipboard the input works with.
        cancel(ctx);
      } else if (e.scancode && ctx.host) {
        (void)input.handleKeyDown(*e.scancode, e.mods, ctx.host->clipboard());
      }
      break;
    case EventType::text_input: {
      std::string bytes;
      for (const char c : e.text) {
        // The field holds a single line, so line breaks in incoming text are dropped and the rest
        // is joined: "a\nb" is inserted as "ab".
        if (c != '\r' && c != '\n') bytes += c;
      }
      input.insert(bytes);
      input.has_anchor = false;
      break;
    }
    case EventType::mouse_down: {
      if (auto b = d.hitTestButton(window, *ctx.canvas, e.x, e.y)) {
        if (*b == ui::DialogButton::ok) answerText(ctx);
        else if (*b == ui::DialogButton::cancel) cancel(ctx);
        // A press on a button ends here whatever the button is, so it never also moves the text
        // cursor.
        break;
      }
      if (field.width > 0.0f && e.x >= field.x && e.x < field.x + field.width && e.y >= field.y &&
          e.y < field.y + field.height) {
        input.cursor = fieldOffsetAt(d, *ctx.canvas, e.x, field.x);
        // A press starts an empty selection at the cursor; motion then moves only the cursor while
        // the anchor stays. If both are still equal on release, mouse_up drops the anchor and the
        // press was a plain click.
        input.anchor = input.cursor;
        input.has_anchor = true;
        input.mouse_selecting = true;
      }
      break;
    }
    case EventType::mouse_motion:
      d.hovered_button = d.hitTestButton(window, *ctx.canvas, e.x, e.y);
      // A drag may leave the field: left of it the offset becomes 0, and past the text's end it
      // becomes the text's length.
      if (input.mouse_selecting) input.cursor = fieldOffsetAt(d, *ctx.canvas, e.x, field.x);
      setCursor(ctx, d.hovered_button.has_value());
      break;
    case EventType::mouse_up:
      input.mouse_selecting = false;
      if (input.has_anchor && input.anchor == input.cursor) input.has_anchor = false;
      break;
    default:
      break;
  }
}

void handleList(const Context& ctx, const Event& e, const ui::Rect& window) {
  ui::Dialog& d = ctx.dialog;
  switch (e.type) {
    case EventType::mouse_down:
      // Rows are tested before buttons, so a row wins where the two overlap.
      if (auto row = listRowAt(d, window, *ctx.canvas, e.x, e.y)) {
        answerRow(ctx, *row);
      } else if (auto b = d.hitTestButton(window, *ctx.canvas, e.x, e.y)) {
        answerButton(ctx, *b);
      }
      break;
    case EventType::mouse_motion:
      d.hovered_row = listRowAt(d, window, *ctx.canvas, e.x, e.y);
      d.hovered_button = d.hitTestButton(window, *ctx.canvas, e.x, e.y);
      setCursor(ctx, d.hovered_row.has_value() || d.hovered_button.has_value());
      break;
    case EventType::key_down:
      if (isEscape(e)) cancel(ctx);
      break;
    default:
      break;
  }
}

void handleLocationList(const Context& ctx, const Event& e, const ui::Rect& window) {
  ui::Dialog& d = ctx.dialog;
  const std::size_t count = d.rows.size();
  switch (e.type) {
    case EventType::mouse_motion: {
      const auto row = locationRowAt(d, window, *ctx.canvas, e.x, e.y);
      if (row) {
        // locationRowAt counts from the first visible row, while selected_row and the answer's row
        // index the whole list. With first_visible_row 5, visible row 2 is row 7.
        const std::size_t index = d.first_visible_row + *row;
        if (d.selected_row != index) {
          d.selected_row = index;
          // Set only when the selection really changes; App::checkDialogResult sees it and
          // refreshes the preview lines. Leaving the rows keeps the last selection.
          d.preview_stale = true;
        }
      }
      setCursor(ctx, row.has_value());
      break;
    }
    case EventType::mouse_down:
      if (auto row = locationRowAt(d, window, *ctx.canvas, e.x, e.y)) answerRow(ctx, d.first_visible_row + *row);
      break;
    case EventType::key_down:
      if (e.scancode == input::scancode::down) {
        // Adding to the selection instead of subtracting from count keeps an empty list from
        // wrapping around. With nothing selected, the arrows and Return do nothing.
        if (d.selected_row && *d.selected_row + 1 < count) {
          d.selected_row = *d.selected_row + 1;
          if (*d.selected_row >= d.first_visible_row + ui::Dialog::kLocationRows) {
            // Scrolls just far enough to make the selection the last visible row. If ten rows were
            // visible from row 0, moving to row 10 would make row 1 the first.
            d.first_visible_row = *d.selected_row - (ui::Dialog::kLocationRows - 1);
          }
          d.preview_stale = true;
        }
      } else if (e.scancode == input::scancode::up) {
        if (d.selected_row && *d.selected_row > 0) {
          d.selected_row = *d.selected_row - 1;
          if (*d.selected_row < d.first_visible_row) d.first_visible_row = *d.selected_row;
          d.preview_stale = true;
        }
      } else if (isEnter(e)) {
        if (d.selected_row) answerRow(ctx, *d.selected_row);
      } else if (isEscape(e)) {
        cancel(ctx);
      }
      break;
    default:
      break;
  }
}

}  // namespace

std::optional<std::size_t> linkAt(const ui::Dialog& dialog, const ui::Rect& window, const rendering::Canvas& canvas,
                                  float x, float y) {
  if (dialog.layout != Layout::lines || !canvas.fontAtlas(FontSlot::ui)) return std::nullopt;
  const ui::Rect box = dialog.rect(canvas, window);
  const float skip = lineSkip(canvas);
  const float step = skip + 4.0f;
  for (std::size_t i = 0; i < dialog.lines.size(); ++i) {
    const auto& line = dialog.lines[i];
    if (line.style != 2) continue;
    const float width = canvas.measureText(FontSlot::ui, line.text);
    const float left = box.x + (box.width - width) / 2;
    const float top = box.y + 32.0f + static_cast<float>(i) * step;
    if (x >= left && x < left + width && y >= top && y < top + skip) return i;
  }
  return std::nullopt;
}

ui::Rect fieldRect(const ui::Dialog& dialog, const ui::Rect& window, const rendering::Canvas& canvas) {
  const ui::Rect box = dialog.rect(canvas, window);
  // A dialog without a box gives an empty field, which handlePrompt's width check keeps from being
  // clicked.
  if (box.width <= 0.0f) return {};
  return {box.x + 32.0f, box.y + 32.0f + lineSkip(canvas) + 4.0f + 8.0f, 300.0f, 28.0f};
}

std::size_t fieldOffsetAt(const ui::Dialog& dialog, const rendering::Canvas& canvas, float x, float fieldX) {
  const std::string_view text = dialog.input.text;
  const float local = x - fieldX - 4.0f;
  if (local <= 0.0f) return 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t j = ui::nextBoundary(text, i);
    const float before = canvas.measureText(FontSlot::ui, text.substr(0, i));
    const float after = canvas.measureText(FontSlot::ui, text.substr(0, j));
    // Prefixes are measured whole, and the first character whose middle lies right of x decides.
    // With characters 10 wide, 14 gives offset 1 (the middle of the second is 15) and 16 gives 2.
    if (local < (before + after) / 2) return i;
    i = j;
  }
  return text.size();
}

std::optional<std::size_t> listRowAt(const ui::Dialog& dialog, const ui::Rect& window,
                                     const rendering::Canvas& canvas, float x, float y) {
  if (dialog.layout != Layout::list) return std::nullopt;
  const ui::Rect box = dialog.listDialogRect(canvas, window);
  if (box.width <= 0.0f) return std::nullopt;
  const float skip = lineSkip(canvas);
  const float top = box.y + 32.0f + skip + 4.0f + 4.0f + 8.0f;
  // Points above the rows must be turned away before the division, as converting a negative float
  // to an unsigned index is undefined.
  if (x < box.x + 4.0f || x >= box.x + box.width - 4.0f || y < top) return std::nullopt;
  // With a line height of 16, rows start 64 below the box's top and are 24 tall, so a point 100
  // below it gives 36 / 24 = 1.5, which is row 1.
  const auto row = static_cast<std::size_t>(std::floor((y - top) / (skip + 8.0f)));
  if (row >= dialog.rows.size()) return std::nullopt;
  return row;
}

std::optional<std::size_t> locationRowAt(const ui::Dialog& dialog, const ui::Rect& window,
                                         const rendering::Canvas& canvas, float x, float y) {
  if (dialog.layout != Layout::location_list) return std::nullopt;
  const ui::Rect box = dialog.rect(canvas, window);
  if (box.width <= 0.0f) return std::nullopt;
  const float skip = lineSkip(canvas);
  // The rows as the frame paints them: under the title and its rule.
  const float top = box.y + 32.0f + skip + 4.0f + 4.0f + 8.0f;
  if (x < box.x + 4.0f || x >= box.x + box.width - 4.0f || y < top) return std::nullopt;
  const auto row = static_cast<std::size_t>(std::floor((y - top) / (skip + 8.0f)));
  // Clamped so that the subtraction below cannot wrap when the scroll position lies past the end
  // of the rows. Near the end only the rows that remain can be hit.
  const std::size_t first = std::min(dialog.first_visible_row, dialog.rows.size());
  if (row >= std::min(dialog.rows.size() - first, ui::Dialog::kLocationRows)) return std::nullopt;
  return row;
}

void handle(const Context& ctx, const Event& event) {
  // The handlers dereference the canvas without checking, so they rely on this return.
  if (!ctx.canvas) return;
  const ui::Rect window = ctx.window;
  switch (ctx.dialog.layout) {
    // The lines layout closes on any click or key, while the message layout waits for one of its
    // buttons, Return or Escape.
    case Layout::lines:
      handleMessage(ctx, event, window);
      break;
    case Layout::message:
      handleConfirmation(ctx, event, window);
      break;
    case Layout::prompt:
      handlePrompt(ctx, event, window);
      break;
    case Layout::list:
      handleList(ctx, event, window);
      break;
    case Layout::location_list:
      handleLocationList(ctx, event, window);
      break;
  }
}

}  // namespace app::dialog_input
