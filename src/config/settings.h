// The user's settings file, "settings.json" in the per-user folder, and the
// program-wide settings that the editor, renderer, analysis and save
// pipeline read directly.
//
// The file is read once at start-up and written whole whenever the shell
// persists its settings. Reading starts from the defaults: unknown keys are
// skipped, a value of the wrong type is ignored (its default stays, with a
// warning), and a number outside the range the settings dialog allows is
// clamped into it (with a warning). A file that is not valid JSON, or
// repeats a key, gives the defaults and is kept aside as "settings.json.bad".
//
// At start-up the shell hands the record to Settings::applyToProgram and
// the key binding table (config::applyKeyOverrides); to save,
// it fills a record from its own state, Settings::gatherFromProgram and
// config::gatherKeyOverrides, then calls Settings::saveUserSettings.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/json.h"
#include "utils/result.h"

namespace config {

enum class DiagnosticPeekAutoShow : std::uint8_t { off = 0, error_only = 1, warn_and_error = 2 };

// "off", "error_only", "warn_and_error".
std::string_view diagnosticPeekAutoShowName(DiagnosticPeekAutoShow value);

// The user's change to one row of the key binding table.
struct HotkeyOverride {
  std::string action;  // an application action's name
  std::uint8_t ch = 0;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool gui = false;

  bool operator==(const HotkeyOverride&) const = default;
};

// The user's change to the shortcut helper's list.
struct HelperVisibilityOverride {
  std::string action;
  bool hidden = false;

  bool operator==(const HelperVisibilityOverride&) const = default;
};

// The contents of settings.json, in the order of its keys.
struct UserSettings {
  std::uint32_t window_width = 1920;
  std::uint32_t window_height = 1080;
  std::string theme_name = "Nord";
  float sidebar_width = 250;
  std::uint8_t font_size = 14;
  std::uint8_t ui_font_size = 15;
  std::uint8_t tab_width = 4;
  bool minimap_enabled = true;
  bool sticky_scroll_enabled = true;
  DiagnosticPeekAutoShow diagnostic_peek_auto_show = DiagnosticPeekAutoShow::error_only;
  bool format_on_save = true;
  bool stamp_ids_on_save = false;
  bool vim_mode_enabled = false;
  bool skip_collapsed_ids = false;
  bool highlight_cursor_line = false;
  bool highlight_cursor_line_number = false;
  bool shortcut_helper_enabled = false;
  bool spell_check_enabled = true;
  bool update_check_enabled = true;
  std::string update_skipped_version;
  std::int64_t update_last_check_unix = 0;
  std::vector<HotkeyOverride> hotkey_overrides;
  std::vector<HelperVisibilityOverride> helper_visibility_overrides;

  bool operator==(const UserSettings&) const = default;
};

// The ranges the settings dialog keeps its values in; values read from the
// file are clamped to them.
namespace limits {
inline constexpr int kMinFontSize = 8, kMaxFontSize = 32;
inline constexpr int kMinUiFontSize = 10, kMaxUiFontSize = 24;
inline constexpr int kMinTabWidth = 2, kMaxTabWidth = 8;
inline constexpr float kMinSidebarWidth = 100, kMaxSidebarWidth = 600;
inline constexpr std::uint32_t kMinWindowSize = 200, kMaxWindowSize = 16384;
}  // namespace limits

// The settings every part of the program reads directly.
struct ProgramSettings {
  std::string update_skipped_version;
  std::int64_t update_last_check_unix = 0;
  std::uint8_t tab_width = 4;
  DiagnosticPeekAutoShow diagnostic_peek_auto_show = DiagnosticPeekAutoShow::error_only;
  bool format_on_save = true;
  bool stamp_ids_on_save = false;
  bool vim_mode_enabled = false;
  bool skip_collapsed_ids = false;
  bool highlight_cursor_line = false;
  bool highlight_cursor_line_number = false;
  bool shortcut_helper_enabled = false;
  bool spell_check_enabled = true;
  bool update_check_enabled = true;
};

class Settings {
 public:
  Settings() = delete;

  // The one process-wide record.
  static ProgramSettings program;

  // Reads settings.json; every failure gives the defaults (see above). When
  // the file was there but could not be read, parsed or used whole,
  // `problem` gets a sentence for the writer saying so and where the
  // original was kept.
  static UserSettings loadUserSettings(std::string* problem = nullptr);
  // Parses the text of a settings file. Fails only for text that is not one
  // JSON object or that repeats a key; value problems are logged and
  // mended. `mended`, when given, is set when a value was ignored or clamped.
  static Result<UserSettings> parseUserSettings(std::string_view text, bool* mended = nullptr);
  static Result<std::vector<HotkeyOverride>> parseHotkeyOverrides(const json::Value& value, bool* mended = nullptr);
  static Result<std::vector<HelperVisibilityOverride>> parseHelperVisibilityOverrides(const json::Value& value,
                                                                                     bool* mended = nullptr);
  // One of the three names, or 0, 1, 2 as a number or a string of digits.
  static Result<DiagnosticPeekAutoShow> parseDiagnosticPeekAutoShow(const json::Value& value);

  // The settings.json layout of `settings`.
  static std::string formatUserSettings(const UserSettings& settings);
  // Writes settings.json (temporary file renamed over the old one); failures
  // are logged and returned.
  //
  // With `base` (the settings as this instance last read or wrote them) only
  // what differs from `base` is this instance's change: the file is read as
  // it is now, those values are put into it and the rest keeps what the file
  // holds, so another instance's changes since are not written over. The
  // read, merge and write take turns with other instances (the per-user
  // folder's lock). A file that cannot be read or parsed counts as `base`.
  // When another instance holds that lock past `lock_wait` (it is stopped,
  // or hangs), the settings are written as they are, not merged, and
  // `*unmerged` (when given) is set.
  static Result<void> saveUserSettings(const UserSettings& settings, const UserSettings* base = nullptr,
                                       bool* unmerged = nullptr);
  // How long a save waits for another instance's turn (tests shorten it).
  static std::chrono::milliseconds lock_wait;
  // Each value of `current` that differs from `base`, the value of `disk`
  // for the others. The two override lists are maps by action name and
  // merge so, action by action: a binding set, changed or put back to its
  // default in `current` is taken, the file's entries for every other
  // action stay.
  static UserSettings mergeUserSettings(const UserSettings& disk, const UserSettings& base, const UserSettings& current);
  // Resets the record to its defaults.
  static void freeUserSettings(UserSettings& settings);

  // Copies the program-wide values of `settings` into `program`, and back.
  static void applyToProgram(const UserSettings& settings);
  static void gatherFromProgram(UserSettings& settings);
};

}  // namespace config
