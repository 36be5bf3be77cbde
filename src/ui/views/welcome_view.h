// The welcome page: fills the editor area while no project is open. It shows
// the product's name and tagline, three start buttons and the recent projects
// as cards (name, description, path, relative age, a remove button).
//
// One layout function computes every rectangle from the content rectangle,
// the scroll offset and the two font line heights; painting, hit testing and
// the content height all use it. Without the fonts, hit tests and the content
// height count the interface line as 16 points and the title line as 32.
//
// The content rectangle every call takes is the editor area less the panel's
// padding.
//
// A press returns a `WelcomeAction` that the shell carries out (new project,
// the folder picker, the tour, opening a card's project); the remove button
// is handled here: the entry leaves recents.json and the list is read again.
// The wall clock for the ages is passed in, read once per frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rendering/canvas.h"
#include "ui/tooltip.h"
#include "ui/views/view_area.h"
#include "utils/result.h"

namespace config {
struct Theme;
}

namespace ui {

// One recent project as the page shows it. Owns its texts.
struct WelcomeEntry {
  std::string name;         // as stored in recents.json
  std::string description;  // from the project's project.json, possibly empty
  std::string path;         // the project folder
  std::int64_t last_opened = 0;  // Unix seconds
  bool missing = false;          // project.json yields no name

  bool operator==(const WelcomeEntry&) const = default;
};

enum class WelcomeHitKind : std::uint8_t { none, new_project, open_project, take_tour, card, remove };

struct WelcomeHit {
  std::size_t index = 0;  // the entry, for card and remove
  WelcomeHitKind kind = WelcomeHitKind::none;

  bool operator==(const WelcomeHit&) const = default;
};

// What a press asks of the shell: new_project, open_project (the folder
// picker), take_tour, or card (open `path`). remove has been done already.
struct WelcomeAction {
  WelcomeHitKind kind = WelcomeHitKind::none;
  std::string path;  // card and remove: a copy of the entry's path

  bool operator==(const WelcomeAction&) const = default;
};

// The two line heights the layout depends on; none for a font not loaded.
struct WelcomeMetrics {
  std::optional<float> line;   // interface font
  std::optional<float> title;  // title font

  static WelcomeMetrics from(const rendering::Canvas& canvas) noexcept;
  float lineOrFallback() const noexcept { return line.value_or(16.0f); }
  float titleOrFallback() const noexcept { return title.value_or(32.0f); }
};

// The relative age of an entry: "just now", "5m ago", "3h ago", "2d ago",
// "1w ago"; empty when it was never opened (0 or less) or lies in the future.
struct AgeText {
  std::array<char, 32> bytes{};
  std::uint8_t length = 0;
  std::string_view view() const noexcept { return {bytes.data(), length}; }
};
AgeText relativeAge(std::int64_t nowUnix, std::int64_t lastOpened) noexcept;

class WelcomeView {
 public:
  static constexpr float kColumnMax = 640.0f;
  static constexpr float kColumnMargin = 96.0f;
  static constexpr float kButtonOutset = 14.0f;
  static constexpr float kButtonHeight = 32.0f;
  static constexpr float kButtonStep = 36.0f;
  static constexpr float kCardGap = 8.0f;
  static constexpr float kRemoveSize = 20.0f;
  // The remove button's left edge, in from the card's right edge.
  static constexpr float kRemoveInset = 32.0f;
  static constexpr float kBottomMargin = 48.0f;

  // Every position of one frame; card tops follow the entries.
  struct Layout {
    float column = 0.0f;   // C
    float x0 = 0.0f;       // column left
    float title = 0.0f;    // t0
    float tagline = 0.0f;  // t1
    float start = 0.0f;    // t2
    float buttons = 0.0f;  // b0, the first button's top
    float recent = 0.0f;   // r0
    float cards = 0.0f;    // c0, the first card's top
    float line = 0.0f;     // L used
  };
  static Layout layout(const Rect& content, float scroll, const WelcomeMetrics& metrics) noexcept;
  static float cardHeight(bool hasDescription, float line) noexcept;

  // Reads recents.json again, with each project's project.json.
  void reload();
  bool loaded() const noexcept { return loaded_; }
  // Project closed: the list is read again the next time the page shows.
  void markStale() noexcept { loaded_ = false; }

  WelcomeHit hitTest(const Rect& content, const WelcomeMetrics& metrics, float x, float y,
                     float scroll) const noexcept;
  // The handlers hit the page as it is painted over the area: its bounds at
  // its scroll.
  void handleMouseMove(const ViewArea& area, const WelcomeMetrics& metrics, float x, float y) {
    hover_ = hitTest(area.bounds, metrics, x, y, area.scroll);
  }
  // The press's action for the shell. A remove button press removes the
  // project from the recent list, reloads and pulls `scroll` back to at most
  // the new content height less the area's height. A stale index does nothing.
  WelcomeAction handleMouseDown(const ViewArea& area, const WelcomeMetrics& metrics, float x, float y);
  // The whole page's height, for scrolling.
  float contentHeight(const Rect& content, const WelcomeMetrics& metrics) const noexcept;
  // The wheel's step: three interface lines (14 points a line without the font).
  static float wheelStep(const WelcomeMetrics& metrics) noexcept { return 3.0f * metrics.line.value_or(14.0f); }

  // The clock the recent projects' ages count from, in Unix seconds; the
  // shell sets it before each paint.
  std::int64_t now_unix = 0;
  // The page's scroll offset in the editor panel (kept apart from the editor's).
  float scroll = 0.0f;
  // Paints the page into the area's rectangle at its scroll; nothing without
  // the interface or the title font.
  Result<void> paint(rendering::Canvas& canvas, const ViewArea& area, const config::Theme& theme) const;
  // One line in the interface font cut with "..." to `maxWidth`; returns the
  // width drawn. The cut counts bytes and may split a UTF-8 sequence (each
  // stray byte draws "?").
  static Result<float> drawTruncatedText(rendering::Canvas& canvas, std::string_view text, rendering::Color color,
                                         float x, float y, float maxWidth);

  const std::vector<WelcomeEntry>& entries() const noexcept { return entries_; }
  const WelcomeHit& hover() const noexcept { return hover_; }

 private:
  std::vector<WelcomeEntry> entries_;
  WelcomeHit hover_;
  bool loaded_ = false;
};

}  // namespace ui
