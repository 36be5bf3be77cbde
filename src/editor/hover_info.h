// Hover popup lines that list an object's members, and the diagnostic peek: the
// popup under the cursor line with the texts of the diagnostic at the cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "anim/animator.h"
#include "config/theme.h"
#include "rendering/canvas.h"
#include "ui/rect.h"
#include "utils/result.h"

namespace editor {

namespace hover_info {

// One line of a hover popup; how each kind is drawn belongs to the popup.
struct Line {
  enum Kind : std::uint8_t { code = 0, section_label = 1, secondary = 2 };
  std::string text;
  std::uint8_t kind = code;
};

inline constexpr std::size_t kMaxFieldLines = 6;

// Two spaces, then the text.
std::string formatHoverFieldLine(std::string_view text);
// The first six names as code lines, then "  ... N more" for the rest.
Result<void> appendFields(std::vector<Line>& lines, std::span<const std::string> names);

}  // namespace hover_info

class DiagPeek {
 public:
  enum class State : std::uint8_t { idle = 0, pending = 1, shown = 2, hiding = 3 };
  static constexpr float kFadeMs = 150.0f;

  // The diagnostic shown: its place, its message (shown after its
  // severity, "error: ..."), its note (first text) and its help (second).
  std::size_t line = 0;
  std::size_t column = 0;
  std::size_t end_column = 0;
  std::optional<std::string> message;
  std::optional<std::string> first_text;
  std::optional<std::string> second_text;
  ui::Rect anchor;
  std::uint64_t request_time = 0;  // frame time of a request under the pointer
  anim::TweenId fade_tween = 0;
  bool has_fade_tween = false;
  State state = State::idle;  // advanced by the shell's peek update
  bool pinned = false;        // shown on request
  std::uint8_t severity = 0;
  bool changed = false;

  // Replaces the texts, severity, anchor and identity.
  void setContent(std::uint8_t severity, ui::Rect anchor, std::size_t line, std::size_t column,
                  std::size_t end_column, std::optional<std::string_view> message,
                  std::optional<std::string_view> first, std::optional<std::string_view> second);
  // Shows the diagnostic (nothing without any text): the same one already
  // shown only moves; another one replaces the content and fades in (or the
  // running fade-out turns back).
  void show(std::uint8_t severity, ui::Rect anchor, std::size_t line, std::size_t column, std::size_t end_column,
            std::optional<std::string_view> message, std::optional<std::string_view> first,
            std::optional<std::string_view> second, anim::Animator& animator = anim::Animator::global());
  // Starts fading out a peek that is shown (one still waiting goes at once).
  void dismiss() noexcept {
    changed = true;
    pinned = false;
  }
  bool visibleOrPending() const noexcept { return state == State::pending || state == State::shown; }
  // "error", "warning" or "info".
  static std::string_view severityLabel(std::uint8_t severity) noexcept;

  // Paints the peek while shown or fading, below its anchor (above when it
  // would leave the window): a strip in the severity's colour along its top,
  // then the message after its severity, "help: " and "note: " lines.
  Result<void> paint(rendering::Canvas& canvas, const ui::Rect& window, const config::Theme& theme) const;
};

}  // namespace editor
