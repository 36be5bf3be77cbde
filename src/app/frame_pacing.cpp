// When the window needs drawing without input: what animates or runs (drawn
// every frame), and the times at which something falls due (the caret's
// blink, delayed popups, periodic checks). The frame loop waits for events
// up to the nearest of those times instead of drawing unchanged frames.
#include <algorithm>

#include "app/app.h"
#include "ui/cursor.h"

namespace app {

namespace {

using timing::kOverlayDelayMs;
constexpr std::uint64_t kIndexingTickMs = 100;   // the "Indexing: n/total" counter
constexpr std::uint64_t kWelcomeClockMs = 60'000;  // the recent list's "minutes ago"
using timing::kExternalPollMs;
using timing::kTreeRescanMs;

// Keeps the earlier of `best` and `t`. A time not after `now` is left out:
// the update at `now` has already done what fell due then (a peek that found
// no diagnostic keeps waiting for the cursor to move).
void earliest(std::optional<std::uint64_t>& best, std::uint64_t t, std::uint64_t now) noexcept {
  if (t > now && (!best || t < *best)) best = t;
}

}  // namespace

bool App::needsFrame() const noexcept {
  if (screen.views.story.needsFrame()) return true;
  // The story page eases towards the end of a story that grew: each frame
  // moves it, so it arrives without waiting for input, and no easing is left
  // pending to pull the page back when the writer next scrolls.
  if (screen.panels.rightView() == RightPanelView::story && (screen.views.story.auto_scrolling || screen.views.story.changed)) return true;
  if (screen.views.test.state == ui::TestView::State::running) return true;
  if (screen.panels.sidebar().sliding || screen.panels.right().sliding) return true;
  // A command left by a step after the pending-command step runs in the
  // next update.
  if (screen.commands.command()) return true;
  // Every tween but the caret's blink moves each frame; the blink changes
  // only twice a second (nextDrawMs).
  const anim::TweenId caret = docs.editor ? docs.editor->caretTween().value_or(0) : 0;
  return anim::Animator::global().anyRunningExcept(caret);
}

std::optional<std::uint64_t> App::nextBlinkMs() const noexcept {
  std::optional<std::uint64_t> at;
  const std::uint64_t now = screen.frame_time_ms;
  // The caret: shown for the first half of its blink, hidden for the
  // second; drawn once at each change (the short fades between are left out).
  const std::optional<anim::TweenId> caret = docs.editor ? docs.editor->caretTween() : std::nullopt;
  if (!caret || !docs.tabs.hasActive()) return at;
  if (const anim::Tween* t = anim::Animator::global().find(*caret);
      t && t->state == anim::TweenState::running && t->duration > 0.0f) {
    const float half = ui::Cursor::kBlinkMs / 2.0f;
    const float next = t->elapsed < half ? half : t->duration;
    earliest(at, now + static_cast<std::uint64_t>(std::max(next - t->elapsed, 1.0f) + 0.999f), now);
  }
  return at;
}

std::optional<std::uint64_t> App::nextDrawMs() const noexcept {
  std::optional<std::uint64_t> at = nextOtherDrawMs();
  if (const auto blink = nextBlinkMs()) earliest(at, *blink, screen.frame_time_ms);
  return at;
}

std::optional<std::uint64_t> App::nextOtherDrawMs() const noexcept {
  std::optional<std::uint64_t> at;
  const std::uint64_t now = screen.frame_time_ms;
  if (docs.editor) at = docs.editor->nextTickMs(now);
  if (screen.overlays.tooltip.state == ui::Tooltip::State::pending) earliest(at, screen.overlays.tooltip.request_time + kOverlayDelayMs, now);
  if (screen.overlays.hover_popup.state == HoverPopup::State::pending) {
    earliest(at, screen.overlays.hover_popup.request_time + kOverlayDelayMs, now);
  }
  if (project.indexing()) earliest(at, now + kIndexingTickMs, now);
  if (!project.isOpen() && !docs.tabs.hasActive()) earliest(at, (now / kWelcomeClockMs + 1) * kWelcomeClockMs, now);
  return at;
}

std::optional<std::uint64_t> App::nextPollMs() const noexcept {
  std::optional<std::uint64_t> at;
  // A check already due (the clock went back) runs on the next wake-up.
  const std::uint64_t now = screen.frame_time_ms;
  if (project.isOpen()) earliest(at, std::max(project.lastExternalPollMs() + kExternalPollMs, now + 1), now);
  if (!screen.views.file_tree.rootPath().empty()) {
    earliest(at, std::max(project.lastTreeRescanMs() + kTreeRescanMs, now + 1), now);
  }
  return at;
}

}  // namespace app
