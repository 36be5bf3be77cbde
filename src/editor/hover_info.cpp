/*
 * Builds the member lines of a hover popup, and fills, shows and paints the popup for the
 * diagnostic at the cursor. A call to show() compares the request with the stored place and
 * message, and then either moves the anchor or copies new texts through setContent() and picks the
 * fade from the current state. The paint step only reads what was stored: it turns the texts into
 * at most three lines, sizes a box around them, and scales every colour's alpha by the fade
 * tween's value.
 */
#include "editor/hover_info.h"

#include <algorithm>
#include <new>

#include "ui/popup.h"

namespace editor {

namespace hover_info {

std::string formatHoverFieldLine(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.append("  ").append(text);
  return out;
}

// Exactly six names give six lines and no summary; eight give six lines and "  ... 2 more". When
// memory runs out, the lines already appended stay in the list, so a caller that gets the error
// may hold a partial one.
Result<void> appendFields(std::vector<Line>& lines, std::span<const std::string> names) {
  try {
    const std::size_t shown = names.size() < kMaxFieldLines ? names.size() : kMaxFieldLines;
    for (std::size_t i = 0; i < shown; ++i) lines.push_back({formatHoverFieldLine(names[i]), Line::code});
    if (names.size() > kMaxFieldLines) {
      lines.push_back({"  ... " + std::to_string(names.size() - kMaxFieldLines) + " more", Line::secondary});
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  return {};
}

}  // namespace hover_info

std::string_view DiagPeek::severityLabel(std::uint8_t severity) noexcept {
  switch (severity) {
    case 0: return "info";
    case 1: return "warning";
    default: return "error";
  }
}

// The old texts are dropped before the new ones are copied, so the views passed in must not point
// into this peek's own strings. Each copy has its own try: a text that cannot be allocated is left
// out, while the others and the place are still stored.
void DiagPeek::setContent(std::uint8_t sev, ui::Rect rect, std::size_t l, std::size_t col, std::size_t end_col,
                          std::optional<std::string_view> msg, std::optional<std::string_view> first,
                          std::optional<std::string_view> second) {
  message.reset();
  first_text.reset();
  second_text.reset();
  try {
    if (msg) message.emplace(*msg);
  } catch (const std::bad_alloc&) {
    message.reset();
  }
  try {
    if (first) first_text.emplace(*first);
  } catch (const std::bad_alloc&) {
    first_text.reset();
  }
  try {
    if (second) second_text.emplace(*second);
  } catch (const std::bad_alloc&) {
    second_text.reset();
  }
  severity = sev;
  anchor = rect;
  line = l;
  column = col;
  end_column = end_col;
}

void DiagPeek::show(std::uint8_t sev, ui::Rect rect, std::size_t l, std::size_t col, std::size_t end_col,
                    std::optional<std::string_view> msg, std::optional<std::string_view> first,
                    std::optional<std::string_view> second, anim::Animator& animator) {
  if (!msg && !first && !second) return;
  // Set before the comparison below, so that asking again for the same diagnostic also cancels an
  // earlier dismiss().
  changed = false;
  pinned = true;
  const bool same = l == line && col == column && end_col == end_column &&
                    (msg ? message == *msg : !message);
  if (same && (state == State::pending || state == State::shown)) {
    anchor = rect;
    return;
  }
  setContent(sev, rect, l, col, end_col, msg, first, second);
  switch (state) {
    case State::idle:
    case State::pending: {
      // The old tween is removed before its id is overwritten, since afterwards nothing here could
      // name it. If no new one can be created, has_fade_tween stays false and paint() draws at
      // full alpha, so the peek appears without a fade.
      if (has_fade_tween) animator.remove(fade_tween);
      has_fade_tween = false;
      if (auto id = animator.create(anim::Easing::out_quad, kFadeMs)) {
        fade_tween = *id;
        has_fade_tween = true;
        animator.start(*id);
      }
      break;
    }
    // Already visible: the new content replaces the old in place, without a second fade.
    case State::shown:
      break;
    case State::hiding:
      if (has_fade_tween) animator.reverse(fade_tween);
      break;
  }
  state = State::shown;
}

Result<void> DiagPeek::paint(rendering::Canvas& canvas, const ui::Rect& window, const config::Theme& theme) const {
  const float W = window.width;
  const float H = window.height;
  using rendering::FontSlot;
  using rendering::color::withAlpha;
  if (state != State::shown && state != State::hiding) return {};
  // The diagnostic's message after its severity, then its help and its note.
  const std::optional<std::string>& help = second_text;
  const std::optional<std::string>& note = first_text;
  if (!message && !help && !note) return {};
  const float a = has_fade_tween ? anim::Animator::global().getValue(fade_tween).value_or(1.0f) : 1.0f;
  if (a <= 0.01f) return {};
  const auto* ui = canvas.fontAtlas(FontSlot::ui);
  const float lh = ui ? ui->lineHeight() : 0.0f;
  std::string lines[3];
  float alphas[3] = {a, a, a};
  std::size_t n = 0;
  if (message) lines[n++] = std::string(severityLabel(severity)) + ": " + *message;
  if (help) lines[n++] = "help: " + *help;
  if (note) {
    alphas[n] = 0.7f * a;
    lines[n++] = "note: " + *note;
  }
  float widest = 0.0f;
  for (std::size_t i = 0; i < n; ++i) widest = std::max(widest, canvas.measureText(FontSlot::ui, lines[i]));
  const float width = widest + 20;
  // At least one text exists here, so n - 1 cannot wrap. Two lines with lh 16 give 32 + 14 + 2 =
  // 48: text starts at 8 and 26 and ends at 42, leaving 6 below.
  const float height = static_cast<float>(n) * lh + 14 + 2 * static_cast<float>(n - 1);
  const ui::Rect r = ui::placePopup(anchor.x, anchor.y, anchor.height, width, height, W, H);
  if (width > 0.0f && height > 0.0f) {
    if (auto e = canvas.drawRoundedRect(withAlpha(theme.menu_bar.bg, 0.97f * a), r.x, r.y, width, height, 0.0f, 2.6f);
        !e) {
      return e;
    }
  }
  if (auto e = canvas.drawBorder(withAlpha(theme.menu_bar.border, a), r.x, r.y, width, height, 2.61f, 1.0f); !e) {
    return e;
  }
  // Any severity other than 0 and 1 keeps the error colour, matching the default of
  // severityLabel().
  rendering::Color mark = theme.diagnostics.error_underline;
  if (severity == 1) mark = theme.diagnostics.warning_underline;
  if (severity == 0) mark = theme.diagnostics.info_underline;
  if (width > 0.0f) {
    if (auto e = canvas.drawRoundedRect(withAlpha(mark, a), r.x, r.y, width, 2, 0.0f, 2.62f); !e) return e;
  }
  float ty = r.y + 8;
  for (std::size_t i = 0; i < n; ++i, ty += lh + 2) {
    if (auto e = canvas.drawText(FontSlot::ui, lines[i], withAlpha(theme.menu_bar.text, alphas[i]), r.x + 10, ty); !e) {
      return e;
    }
  }
  return {};
}

}  // namespace editor
