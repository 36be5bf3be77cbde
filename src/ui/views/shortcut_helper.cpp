/*
 * Keeps a list of key hints and paints it as a panel above the status bar. Key events set a mode
 * and the set of held modifiers, then a rebuild fills the list either from the binding table and
 * the single-key vim mappings, or from the keys that can follow a pending vim command. Entries
 * hold offsets into one shared text buffer, so every rebuild clears both together and then sorts
 * the entries. Hiding changes only the mode and the visible flag; the held modifiers stay recorded
 * until a later key event or a loss of focus changes them.
 */
#include "ui/views/shortcut_helper.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "config/settings.h"
#include "config/theme.h"
#include "input/key_dispatch.h"
#include "input/key_text.h"
#include "input/press_modifiers.h"
#include "ui/metrics.h"
#include "ui/tooltip.h"

namespace ui {

namespace {

using input::AppAction;
using input::KeySpec;
using rendering::Color;
using rendering::FontSlot;
using rendering::SpriteMode;

// Built-in keys that can follow each pending prefix. rebuildVim copies the rows whose prefix
// equals the current one; the order here does not reach the panel because the list is sorted
// afterwards.
constexpr VimContinuation kContinuations[] = {
    {VimPrefix::g, "g", "Goto File Start"},
    {VimPrefix::g, "j", "Visual Line Down"},
    {VimPrefix::g, "k", "Visual Line Up"},
    {VimPrefix::op_delete, "d", "Delete Line"},
    {VimPrefix::op_delete, "w", "Delete Word Forward"},
    {VimPrefix::op_delete, "b", "Delete Word Back"},
    {VimPrefix::op_delete, "e", "Delete to Word End"},
    {VimPrefix::op_delete, "h", "Delete Left"},
    {VimPrefix::op_delete, "l", "Delete Right"},
    {VimPrefix::op_delete, "$", "Delete to Line End"},
    {VimPrefix::op_delete, "0", "Delete to Line Start"},
    {VimPrefix::op_delete, "^", "Delete to First Non-Blank"},
    {VimPrefix::op_delete, "{", "Delete to Prev Paragraph"},
    {VimPrefix::op_delete, "}", "Delete to Next Paragraph"},
    {VimPrefix::op_change, "c", "Change Line"},
    {VimPrefix::op_change, "w", "Change Word Forward"},
    {VimPrefix::op_change, "b", "Change Word Back"},
    {VimPrefix::op_change, "e", "Change to Word End"},
    {VimPrefix::op_change, "$", "Change to Line End"},
    {VimPrefix::op_change, "0", "Change to Line Start"},
    {VimPrefix::op_change, "{", "Change to Prev Paragraph"},
    {VimPrefix::op_change, "}", "Change to Next Paragraph"},
    {VimPrefix::op_yank, "y", "Yank Line"},
    {VimPrefix::op_yank, "w", "Yank Word Forward"},
    {VimPrefix::op_yank, "b", "Yank Word Back"},
    {VimPrefix::op_yank, "e", "Yank to Word End"},
    {VimPrefix::op_yank, "$", "Yank to Line End"},
    {VimPrefix::op_yank, "0", "Yank to Line Start"},
    {VimPrefix::op_yank, "{", "Yank to Prev Paragraph"},
    {VimPrefix::op_yank, "}", "Yank to Next Paragraph"},
    {VimPrefix::indent, ">", "Indent Line"},
    {VimPrefix::dedent, "<", "Dedent Line"},
};
// Adding or removing a row stops the build until this count is changed with it.
static_assert(std::size(kContinuations) == 32);

// Modifier keys (USB usage numbers); the right-hand keys are the left ones + 4.
constexpr std::uint16_t kLeftCtrl = 224, kLeftShift = 225, kLeftAlt = 226, kLeftSuper = 227, kRightSuper = 231;

// Folds both sides of a modifier into the left-hand code, so callers compare against four
// constants: 230 becomes 226, while 225 stays as it is. Any scancode outside 224 to 231 gives
// nullopt.
std::optional<std::uint16_t> leftModifier(std::uint16_t scancode) noexcept {
  if (scancode < kLeftCtrl || scancode > kRightSuper) return std::nullopt;
  return scancode >= kLeftCtrl + 4 ? static_cast<std::uint16_t>(scancode - 4) : scancode;
}

// An upper-case letter counts as shifted even with the flag clear, so 'P' and a 'p' with shift set
// are treated alike.
bool needsShift(const KeySpec& k) noexcept { return k.shift || (k.ch >= 'A' && k.ch <= 'Z'); }
bool bound(const KeySpec& k) noexcept { return !k.unbound(); }

// The match is exact: a chord that also needs Shift is not listed while Ctrl alone is held. It can
// only raise the "-more" hint.
bool matchesHeld(const KeySpec& k, const ShortcutHelper::Held& h) noexcept {
  return k.gui == h.gui && k.ctrl == h.ctrl && k.alt == h.alt && needsShift(k) == h.shift;
}

// The key a character comes from, for asking the routing function what a
// chord does: the first scancode whose unshifted key spec is that character.
std::optional<std::uint16_t> scancodeOf(std::uint8_t ch) noexcept {
  // Built once, on the first call. 0 marks a character no key produces, which is why the loop
  // stops before scancode 0.
  static const std::array<std::uint16_t, 256> table = [] {
    std::array<std::uint16_t, 256> t{};
    // Counting down lets a lower scancode overwrite a higher one, so the lowest key for a
    // character wins.
    for (std::uint16_t s = 255; s > 0; --s) {
      if (auto spec = input::scancodeToKeySpec(s, false, false, false, false)) t[spec->ch] = s;
    }
    return t;
  }();
  return table[ch] ? std::optional<std::uint16_t>(table[ch]) : std::nullopt;
}

// Whether vim takes the chord of physical Ctrl with these other keys, in the
// current state (vim on, editor focused).
// `ownChords` are the chords vim binds as Control by itself; null while vim
// takes no chord (vim off, or the editor not focused).
bool vimTakesCtrl(std::uint8_t ch, bool shift, bool alt, bool super, const std::span<const std::uint16_t>* ownChords) {
  // A null pointer means vim takes nothing, which is different from a pointer to an empty list of
  // chords.
  if (!ownChords) return false;
  const auto s = scancodeOf(ch);
  if (!s) return false;
  // The chord is replayed as a physical press and put through the same routing function, so the
  // helper's answer follows the routing rules instead of repeating them here.
  const input::PhysicalPress press{.scancode = *s, .shift = shift, .ctrl = true, .alt = alt, .super_ = super};
  const auto mods = input::pressModifiers(press, [&](std::uint16_t code, input::Modifiers) {
    return std::find(ownChords->begin(), ownChords->end(), code) != ownChords->end();
  });
  // Control without the command flag means the press was left to vim; otherwise physical Ctrl acts
  // as the command modifier.
  return mods.ctrl && !mods.gui;
}

// Short-lived view used during one rebuild. It owns neither the host nor the chord list, so both
// must outlive it.
struct Context {
  const HelperHost& host;
  // Set while vim mode is on and the editor is focused.
  const std::span<const std::uint16_t>* vimChords = nullptr;

  bool passesFocus(AppAction a) const {
    switch (input::actionScope(a)) {
      case input::ActionScope::story: return host.storyFocused();
      case input::ActionScope::editor: return host.editorFocused();
      case input::ActionScope::global: return true;
    }
    // Reached only by a scope value outside the enumerators; such an action counts as available.
    return true;
  }
  bool mappingPassesFocus(const HelperMapping& m) const { return !m.action || passesFocus(*m.action); }
  // An application binding whose physical chord vim takes never reaches it.
  bool shadowedByVim(const KeySpec& k) const {
    // The command flag stands for physical Ctrl here and the ctrl flag for physical Super, so
    // k.ctrl is passed in the `super` position.
    return k.gui && vimTakesCtrl(k.ch, k.shift, k.alt, k.ctrl, vimChords);
  }
  // A mapping key as the user presses it: a Control chord vim takes from the
  // physical Ctrl key reads as the command modifier.
  KeySpec pressedAs(const KeySpec& k) const {
    // Super is passed as false because the Control of this chord comes from the physical Ctrl key
    // itself.
    if (k.ctrl && !k.gui && vimTakesCtrl(k.ch, k.shift, k.alt, false, vimChords)) {
      KeySpec p = k;
      p.ctrl = false;
      p.gui = true;
      return p;
    }
    return k;
  }
  // Labels of panel actions come from the host on each rebuild; the rest use the fixed label of
  // the action.
  std::string label(AppAction a) const {
    if (input::actionGroupOf(a) == input::ActionGroup::panels) return host.toggleLabel(a);
    return std::string(input::labelForAppAction(a));
  }
  // A mapping keeps its own label unless it runs a panel action, which is labelled as in the
  // binding table.
  std::string label(const HelperMapping& m) const {
    if (m.action && input::actionGroupOf(*m.action) == input::ActionGroup::panels) return host.toggleLabel(*m.action);
    return std::string(m.label);
  }
};

// Hints go last, then shorter keys come first, then byte order, then the label. For example "b"
// precedes "<C-w>" although '<' is the lower byte, because length is compared before content.
bool entryLess(std::string_view ak, std::string_view al, bool ah, std::string_view bk, std::string_view bl,
               bool bh) noexcept {
  if (ah != bh) return !ah;
  if (ak.size() != bk.size()) return ak.size() < bk.size();
  if (ak != bk) return ak < bk;
  return al < bl;
}

}  // namespace

std::span<const VimContinuation> vimContinuations() noexcept { return kContinuations; }


// Stores the text's position as 32-bit offsets, which stay valid when the buffer grows. On
// overflow or failed allocation begin equals end, so the range reads as empty text.
bool ShortcutHelper::appendText(std::string_view s, std::uint32_t& begin, std::uint32_t& end) noexcept {
  begin = static_cast<std::uint32_t>(text_.size());
  end = begin;
  if (text_.size() + s.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  try {
    text_.append(s);
  } catch (const std::bad_alloc&) {
    return false;
  }
  end = static_cast<std::uint32_t>(text_.size());
  return true;
}

void ShortcutHelper::appendEntry(std::string_view key, std::string_view label, bool hint) {
  HelperEntry e;
  e.hint = hint;
  appendText(key, e.key_begin, e.key_end);
  appendText(label, e.label_begin, e.label_end);
  // Room is made before push_back so that a failed allocation drops this entry instead of
  // throwing. Capacity grows from 0 to 6, then 15, then 28 when reserve gives exactly what is
  // asked.
  if (entries_.size() == entries_.capacity()) {
    try {
      entries_.reserve(entries_.size() + entries_.size() / 2 + 6);
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  entries_.push_back(e);
}

// Refills the list for the current mode, so mode_ and held_ must be set before the call. An empty
// result leaves the mode unchanged but hides the panel.
void ShortcutHelper::rebuild(const HelperHost& host) {
  text_.clear();
  entries_.clear();
  switch (mode_) {
    case Mode::hidden:
      visible_ = false;
      return;
    case Mode::modifier:
      if (held_.gui || held_.ctrl || held_.alt) rebuildModifiers(host);
      break;
    case Mode::vim:
      rebuildVim(host);
      break;
  }
  sortEntries();
  visible_ = !entries_.empty();
}

// Lists the chords that match the held modifiers exactly, and adds a hint when one more modifier
// would reveal others.
void ShortcutHelper::rebuildModifiers(const HelperHost& host) {
  const auto& program = config::Settings::program;
  const HelperVimState vim = host.vimState();
  Context ctx{host};
  // Points into the local `vim`, which therefore has to stay alive as long as ctx is used.
  if (program.vim_mode_enabled && host.editorFocused()) ctx.vimChords = &vim.own_control_chords;
  const input::KeyBindings& table = host.bindings();

  bool moreShift = false;
  bool moreAlt = false;
  // Notes a chord that is exactly one modifier away. With Ctrl held, Ctrl+Shift+P sets moreShift
  // and Ctrl+Alt+P sets moreAlt, but Ctrl+Alt+Shift+P sets neither until Alt or Shift is also
  // down.
  auto noteMore = [&](const KeySpec& k) {
    if (k.gui == held_.gui && k.ctrl == held_.ctrl && k.alt == held_.alt && needsShift(k) && !held_.shift) {
      moreShift = true;
    }
    if (k.gui == held_.gui && k.ctrl == held_.ctrl && k.alt && !held_.alt && needsShift(k) == held_.shift) {
      moreAlt = true;
    }
  };

  // The row index is the action's numeric value, and helper_hidden uses the same index.
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const auto action = static_cast<AppAction>(i);
    const KeySpec& k = table.rows[i].key;
    if (!bound(k) || !ctx.passesFocus(action) || table.helper_hidden[i] || ctx.shadowedByVim(k)) continue;
    // Comes after the filters, so hidden or unreachable actions raise no hint, and before the
    // match test, because a chord needing another modifier fails that test.
    noteMore(k);
    if (!matchesHeld(k, held_)) continue;
    const auto chord = input::chordText(k);
    if (!chord || chord->size() > kMaxChordBytes) continue;
    appendEntry(*chord, ctx.label(action), false);
  }

  if (program.vim_mode_enabled && vim.keymap_loaded) {
    for (const HelperMapping& m : vim.mappings) {
      // Only single-key mappings belong here; longer ones are shown by rebuildVim once their first
      // keys are buffered.
      if (m.count != 1) continue;
      const KeySpec& original = m.keys[0];
      // A mapping on a plain or merely shifted key cannot match, since this list needs Ctrl, Super
      // or Alt held.
      if (!original.ctrl && !original.gui && !original.alt) continue;
      if (!ctx.mappingPassesFocus(m)) continue;
      const KeySpec pressed = ctx.pressedAs(original);
      noteMore(pressed);
      if (pressed != original) noteMore(original);
      // The chord is shown in whichever form fits the keys now held, the physically pressed form
      // first, so a mapping gives at most one entry.
      const KeySpec* shown = matchesHeld(pressed, held_) ? &pressed : matchesHeld(original, held_) ? &original : nullptr;
      if (!shown) continue;
      const auto chord = input::chordText(*shown);
      if (!chord || chord->size() > kMaxChordBytes) continue;
      appendEntry(*chord, ctx.label(m), false);
    }
  }

  if (moreShift) appendEntry(input::kShiftName, "-more", true);
  if (moreAlt) appendEntry(input::kAltName, "-more", true);
}

// Collects what may follow the keys already typed: built-in continuations of the pending prefix,
// and keymap entries that begin with the buffered keys. Both sources can contribute to the same
// list.
void ShortcutHelper::rebuildVim(const HelperHost& host) {
  const HelperVimState vim = host.vimState();
  if (vim.prefix != VimPrefix::none) {
    for (const VimContinuation& c : kContinuations) {
      if (c.prefix == vim.prefix) appendEntry(c.key, c.label, false);
    }
  }
  const std::size_t p = vim.buffered.size();
  if (!vim.keymap_loaded || p == 0) return;
  std::uint8_t scope = 0;
  switch (vim.mode) {
    case HelperVimMode::normal:
      scope = HelperMapping::kNormal;
      break;
    case HelperVimMode::visual:
      scope = HelperMapping::kVisual;
      break;
    case HelperVimMode::insert:
      scope = HelperMapping::kInsert;
      break;
    case HelperVimMode::other:
      return;
  }
  for (const HelperMapping& m : vim.mappings) {
    const std::size_t count = std::min<std::size_t>(m.count, m.keys.size());
    // A mapping as long as the buffer or shorter has no keys left to show. This test also keeps
    // the prefix comparison below inside m.keys.
    if (count <= p || !(m.modes & scope)) continue;
    if (!std::equal(vim.buffered.begin(), vim.buffered.end(), m.keys.begin())) continue;
    // The remaining keys in the keymap file's notation, one blank apart.
    std::size_t len = 0;
    bool ok = true;
    // A piece that does not fit is left out whole and clears ok, which makes the caller discard
    // the mapping instead of showing a cut-off key sequence.
    auto put = [&](std::string_view s) {
      if (len + s.size() > kMaxNotationBytes) {
        ok = false;
        return;
      }
      std::copy(s.begin(), s.end(), notation_.begin() + static_cast<std::ptrdiff_t>(len));
      len += s.size();
    };
    // Starts after the buffered keys. With one key buffered and two remaining, Ctrl+w then j is
    // written as "<C-w> j".
    for (std::size_t i = p; i < count && ok; ++i) {
      const KeySpec& k = m.keys[i];
      if (i > p) put(" ");
      const bool letter = (k.ch >= 'a' && k.ch <= 'z') || (k.ch >= 'A' && k.ch <= 'Z');
      char buf[8];
      std::string_view keyText;
      // Letters bypass displayChar so their case is kept, which is how a shifted letter stays
      // distinguishable.
      if (letter) {
        buf[0] = static_cast<char>(k.ch);
        keyText = std::string_view(buf, 1);
      } else if (auto d = input::displayChar(k.ch, buf)) {
        keyText = *d;
      } else {
        ok = false;
        break;
      }
      if (k.ctrl || k.gui || k.alt) {
        put("<");
        if (k.ctrl) put("C-");
        if (k.gui) put("D-");
        if (k.alt) put("A-");
        put(keyText);
        put(">");
      } else {
        put(keyText);
      }
    }
    if (!ok) continue;
    appendEntry(std::string_view(notation_.data(), len), m.label, false);
  }
}

void ShortcutHelper::sortEntries() {
  // Insertion sort: stable, in place, and the lists are short.
  for (std::size_t i = 1; i < entries_.size(); ++i) {
    // Taken by value because the shifting below overwrites its slot.
    const HelperEntry e = entries_[i];
    std::size_t j = i;
    while (j > 0) {
      const HelperEntry& prev = entries_[j - 1];
      // Stops at an entry that is equal or smaller, so equal entries keep the order in which they
      // were added.
      if (!entryLess(keyText(e), labelText(e), e.hint, keyText(prev), labelText(prev), prev.hint)) break;
      entries_[j] = prev;
      --j;
    }
    entries_[j] = e;
  }
}

// Leaves held_ and the old entries in place; focusLost is the variant that also forgets the
// modifiers.
void ShortcutHelper::hide() noexcept {
  mode_ = Mode::hidden;
  visible_ = false;
}

void ShortcutHelper::rebuildOrHide(const HelperHost& host) {
  if (held_.gui || held_.ctrl || held_.alt) {
    rebuild(host);
  } else {
    hide();
  }
}

// Ctrl, Super or Alt opens the modifier list, even over a vim list. Shift only refines a modifier
// list that is already showing, so typing a shifted key such as "$" leaves a vim list up.
void ShortcutHelper::trackKeyDown(const HelperHost& host, std::uint16_t scancode, input::Modifiers mods,
                                  bool repeat) {
  if (!config::Settings::program.shortcut_helper_enabled || host.modalOpen()) {
    hide();
    return;
  }
  // Auto-repeat of a held modifier would only rebuild the same list.
  if (repeat) return;
  const auto mod = leftModifier(scancode);
  auto enterModifierMode = [&] {
    mode_ = Mode::modifier;
    rebuild(host);
  };
  if (mod == kLeftCtrl) {  // the command modifier
    // The pressed key's own flag is set explicitly and the others come from mods, so held_ is
    // replaced whole and stale flags vanish. Shift pressed before Ctrl is picked up here as well.
    held_ = {.gui = true, .ctrl = mods.ctrl, .alt = mods.alt, .shift = mods.shift};
    enterModifierMode();
  } else if (mod == kLeftSuper) {
    held_ = {.gui = mods.gui, .ctrl = true, .alt = mods.alt, .shift = mods.shift};
    enterModifierMode();
  } else if (mod == kLeftAlt) {
    held_ = {.gui = mods.gui, .ctrl = mods.ctrl, .alt = true, .shift = mods.shift};
    enterModifierMode();
  } else if (mod == kLeftShift) {
    if (mode_ == Mode::modifier) {
      held_.shift = true;
      rebuild(host);
    }
  } else if (mode_ == Mode::modifier) {
    // An ordinary key may have changed focus or a panel's state, so the filters and labels are
    // evaluated again.
    rebuildOrHide(host);
  }
}

// Clears the released modifier. The list shrinks or grows to fit what is still held and disappears
// with the last of Ctrl, Super and Alt.
void ShortcutHelper::trackKeyUp(const HelperHost& host, std::uint16_t scancode) {
  if (!config::Settings::program.shortcut_helper_enabled || host.modalOpen()) {
    hide();
    return;
  }
  const auto mod = leftModifier(scancode);
  if (!mod) return;
  if (*mod == kLeftShift) {
    held_.shift = false;
    if (mode_ == Mode::modifier) rebuild(host);
    return;
  }
  // Same crossing as on key down: physical Ctrl is the command flag and physical Super is the ctrl
  // flag.
  if (*mod == kLeftCtrl) held_.gui = false;
  if (*mod == kLeftSuper) held_.ctrl = false;
  if (*mod == kLeftAlt) held_.alt = false;
  if (mode_ == Mode::modifier) rebuildOrHide(host);
}

void ShortcutHelper::focusLost() noexcept {
  hide();
  held_ = {};
}

// Refreshes the list while a modifier is held and hides it otherwise, including a vim list; a
// later vimStep brings that back if a command is still pending. In hidden mode the rebuild yields
// nothing, so this never opens the panel by itself.
void ShortcutHelper::afterChord(const HelperHost& host) {
  if (!config::Settings::program.shortcut_helper_enabled) {
    hide();
    return;
  }
  rebuildOrHide(host);
}

void ShortcutHelper::vimStep(const HelperHost& host) {
  const auto& program = config::Settings::program;
  if (!program.shortcut_helper_enabled || !program.vim_mode_enabled) {
    if (mode_ == Mode::vim) hide();
    return;
  }
  const HelperVimState vim = host.vimState();
  const bool pending = vim.prefix != VimPrefix::none || (vim.keymap_loaded && !vim.buffered.empty());
  // A modifier list takes precedence: a pending vim command does not replace it.
  if (pending && mode_ != Mode::modifier) {
    mode_ = Mode::vim;
    rebuild(host);
  } else if (mode_ == Mode::vim) {
    hide();
  }
}

// Sums the widest key and the widest label, a 24 gap between the columns and 12 of padding on each
// side. Keys of 40 and labels of 150 give 238 before clamping.
float ShortcutHelper::panelWidth(const rendering::Canvas& canvas) const noexcept {
  float keys = 0.0f;
  float labels = 0.0f;
  for (const HelperEntry& e : entries_) {
    keys = std::max(keys, canvas.measureText(FontSlot::ui, keyText(e)));
    labels = std::max(labels, canvas.measureText(FontSlot::ui, labelText(e)));
  }
  return std::clamp(keys + 24.0f + labels + 24.0f, kMinWidth, kMaxWidth);
}

// Checks the entries but not visible_, and hide() leaves entries behind, so callers must decide on
// visibility first. Without entries or a font atlas it succeeds without drawing.
Result<void> ShortcutHelper::render(rendering::Canvas& canvas, const Rect& window, const config::Theme& theme) const {
  const rendering::font::Atlas* atlas = canvas.fontAtlas(FontSlot::ui);
  if (entries_.empty() || !atlas) return {};
  const Rect bounds = windowBounds(window);
  const auto& c = theme.controls;
  const float h = atlas->lineHeight() + 8.0f;
  const float w = panelWidth(canvas);
  // Each row is the line height plus 8, with 12 of padding above and below: three rows at a line
  // height of 16 give 3 * 24 + 24 = 96.
  const float p = static_cast<float>(entries_.size()) * h + 24.0f;
  // Clear of the right activity bar and above the status bar.
  const float x = bounds.width - w - metrics::kActivityBarWidth;
  const float y = bounds.height - p - metrics::kStatusBarHeight;
  // The shadow is drawn before the panel and reaches 8 past each side, 6 above and 10 below, so it
  // appears to fall downwards.
  if (auto r = canvas.drawShape(SpriteMode::soft, Color{0, 0, 0, 0.15f}, x - 8, y - 6, w + 16, p + 16, 6, 8, 1.78f);
      !r) {
    return r;
  }
  if (auto r = canvas.drawShape(SpriteMode::rounded, c.bg, x, y, w, p, 6, 0, 1.8f); !r) return r;
  if (auto r = canvas.drawShape(SpriteMode::rounded, c.border, x, y, w, p, 6, 1, 1.85f); !r) return r;
  float rowY = y + 12.0f;
  for (const HelperEntry& e : entries_) {
    const Color color = e.hint ? withAlpha(c.fg, 0.6f) : c.fg;
    if (auto r = canvas.drawText(FontSlot::ui, keyText(e), color, x + 12.0f, rowY); !r) return r;
    const std::string_view label = labelText(e);
    // Labels are right-aligned to the inner padding, while keys start at the left one.
    const float labelX = x + w - 12.0f - canvas.measureText(FontSlot::ui, label);
    if (auto r = canvas.drawText(FontSlot::ui, label, color, labelX, rowY); !r) return r;
    rowY += h;
  }
  return {};
}

}  // namespace ui
