// Hosts for the settings dialog and the shortcut helper in tests: the
// dialog's host records every change it is asked to make, in order; the
// helper's host answers with fields the test sets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/theme.h"
#include "input/key_bindings.h"
#include "platform/clipboard.h"
#include "ui/views/settings_dialog.h"
#include "ui/views/shortcut_helper.h"

namespace viewtest {

using rendering::FontSlot;
using input::AppAction;
using input::KeySpec;
using ui::HelperMapping;
using ui::VimPrefix;

// Setters that have a matching getter store the new value, so later reads see it, and then add
// text to calls, whose order a test can compare. setVimMode, spellCheckChanged and projectRenamed
// keep nothing but that text.
struct RecordingSettingsHost : ui::SettingsHost {
  std::string root;
  input::KeyBindings table;
  float code = 14;
  float uiSize = 15;
  bool mini = true;
  bool sticky = true;
  ui::PanelWidths widths{true, 250, 250, true, 400, 400};
  // Empty by default, and an empty optional equals no slot, so rebuilds succeed until a test names
  // the slot that must fail.
  std::optional<FontSlot> failing;
  std::vector<std::string> calls;
  platform::MemoryClipboard clip;

  void record(std::string s) { calls.push_back(std::move(s)); }
  // Drops the fraction: 14.9 is logged as "14", so two different sizes can leave the same text.
  // The exact value is in code, uiSize or widths.
  static std::string num(float v) { return std::to_string(static_cast<int>(v)); }

  std::string_view projectRoot() const override { return root; }
  input::KeyBindings& bindings() override { return table; }
  float codeFontSize() const override { return code; }
  float uiFontSize() const override { return uiSize; }
  void setCodeFontSize(float s) override {
    code = s;
    record("code size " + num(s));
  }
  void setUiFontSize(float s) override {
    uiSize = s;
    record("ui size " + num(s));
  }
  Result<void> rebuildFontSlot(FontSlot slot, float size) override {
    // Logged before the failure check, so an attempt that returns AtlasFull still shows in calls.
    record("atlas " + std::string(rendering::kFontSlotNames[static_cast<std::size_t>(slot)]) + " " + num(size));
    if (failing == slot) return std::unexpected(Error::AtlasFull);
    return {};
  }
  void themeApplied() override { record("theme " + config::activeTheme().name); }
  bool minimap() const override { return mini; }
  bool stickyScroll() const override { return sticky; }
  void setMinimap(bool on) override {
    mini = on;
    record(on ? "minimap on" : "minimap off");
  }
  void setStickyScroll(bool on) override {
    sticky = on;
    record(on ? "sticky on" : "sticky off");
  }
  void setVimMode(bool on) override { record(on ? "vim on" : "vim off"); }
  void spellCheckChanged() override { record("spell check"); }
  ui::PanelWidths panelWidths() const override { return widths; }
  void setSidebarWidth(float w) override {
    widths.sidebar_width = w;
    record("sidebar " + num(w));
  }
  void setRememberedSidebarWidth(float w) override {
    // Compares before storing, because afterwards the two values would be equal and nothing would
    // be logged. Remembering 250 over the initial 250 adds no line; 300 adds "remember sidebar
    // 300".
    if (w != widths.sidebar_remembered) record("remember sidebar " + num(w));
    widths.sidebar_remembered = w;
  }
  void setStoryPanelWidth(float w) override {
    widths.right_width = w;
    record("story " + num(w));
  }
  void setRememberedStoryPanelWidth(float w) override {
    if (w != widths.right_remembered) record("remember story " + num(w));
    widths.right_remembered = w;
  }
  void projectRenamed(std::string_view name) override { record("renamed " + std::string(name)); }
  void persistSettings() override { record("persist"); }
  void setHandCursor(bool hand) override { record(hand ? "hand" : "arrow"); }
  platform::Clipboard& clipboard() override { return clip; }
};

// Tests change these fields between key events. The getters read them at the time of the call, so
// a change counts from the next time the helper asks.
struct FakeHelperHost : ui::HelperHost {
  input::KeyBindings table;
  bool editor = true;
  bool story = false;
  bool modal = false;
  ui::HelperVimMode mode = ui::HelperVimMode::normal;
  VimPrefix prefix = VimPrefix::none;
  bool keymapLoaded = false;
  std::vector<HelperMapping> mappings;
  std::vector<KeySpec> buffered;
  // The Ctrl chords vim binds by itself: Control+R (scancode 21), its redo.
  std::vector<std::uint16_t> controlChords{21};
  std::string longToggle;

  const input::KeyBindings& bindings() const override { return table; }
  // A non-empty longToggle replaces the label of every action. Otherwise the files panel gets a
  // text of its own, which shows that a row's label came from the host.
  std::string toggleLabel(AppAction a) const override {
    if (!longToggle.empty()) return longToggle;
    return a == AppAction::toggle_files_panel ? "Close Files" : "Open Panel";
  }
  bool editorFocused() const override { return editor; }
  bool storyFocused() const override { return story; }
  bool modalOpen() const override { return modal; }
  ui::HelperVimState vimState() const override {
    // Filled by position, so the order here must follow the members of HelperVimState.
    return {mode, prefix, keymapLoaded, mappings, buffered, controlChords};
  }
};

}  // namespace viewtest
