#include "editor/hover_info.h"

#include <new>

namespace editor {

namespace hover_info {

std::string formatHoverFieldLine(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.append("  ").append(text);
  return out;
}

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
      if (has_fade_tween) animator.remove(fade_tween);
      has_fade_tween = false;
      if (auto id = animator.create(anim::Easing::out_quad, kFadeMs)) {
        fade_tween = *id;
        has_fade_tween = true;
        animator.start(*id);
      }
      break;
    }
    case State::shown:
      break;
    case State::hiding:
      if (has_fade_tween) animator.reverse(fade_tween);
      break;
  }
  state = State::shown;
}

}  // namespace editor
