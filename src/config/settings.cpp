#include "config/settings.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "config/files.h"
#include "config/project.h"
#include "log/log.h"

namespace config {

ProgramSettings Settings::program;

namespace {

constexpr auto kLog = logging::scoped(logging::Scope::settings);

std::string numberText(double d) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, res.ptr);
}

// Reads the values of one settings object, noting every value it had to
// ignore or clamp.
class Reader {
 public:
  explicit Reader(bool* mended) : mended_(mended) {}

  void ignore(std::string_view key, Error e) {
    kLog.warn("settings.json: ", key, " ignored: ", e);
    mark();
  }

  template <class T>
  void clampedInteger(std::string_view key, const json::Value& v, T& field, std::int64_t lo, std::int64_t hi) {
    auto d = json::floating(v);
    if (!d) return ignore(key, d.error());
    if (!std::isfinite(*d) || *d != std::trunc(*d)) return ignore(key, Error::InvalidNumber);
    const double c = std::clamp(*d, static_cast<double>(lo), static_cast<double>(hi));
    if (c != *d) {
      kLog.warn("settings.json: ", key, " ", numberText(*d), " is out of range, using ", numberText(c));
      mark();
    }
    field = static_cast<T>(c);
  }

  void clampedFloat(std::string_view key, const json::Value& v, float& field, float lo, float hi) {
    auto d = json::floating(v);
    if (!d) return ignore(key, d.error());
    if (!std::isfinite(*d)) return ignore(key, Error::InvalidNumber);
    const double c = std::clamp(*d, static_cast<double>(lo), static_cast<double>(hi));
    if (c != *d) {
      kLog.warn("settings.json: ", key, " ", numberText(*d), " is out of range, using ", numberText(c));
      mark();
    }
    field = static_cast<float>(c);
  }

  void integer(std::string_view key, const json::Value& v, std::int64_t& field) {
    auto i = json::integer(v, INT64_MIN, INT64_MAX);
    if (!i) return ignore(key, i.error());
    field = *i;
  }

  void boolean(std::string_view key, const json::Value& v, bool& field) {
    auto b = json::boolean(v);
    if (!b) return ignore(key, b.error());
    field = *b;
  }

  void string(std::string_view key, const json::Value& v, std::string& field) {
    auto s = json::string(v);
    if (!s) return ignore(key, s.error());
    field = std::move(*s);
  }

  void mark() {
    if (mended_) *mended_ = true;
  }

 private:
  bool* mended_;
};

}  // namespace

std::string_view diagnosticPeekAutoShowName(DiagnosticPeekAutoShow value) {
  switch (value) {
    case DiagnosticPeekAutoShow::off:
      return "off";
    case DiagnosticPeekAutoShow::error_only:
      return "error_only";
    case DiagnosticPeekAutoShow::warn_and_error:
      return "warn_and_error";
  }
  return "error_only";
}

Result<DiagnosticPeekAutoShow> Settings::parseDiagnosticPeekAutoShow(const json::Value& value) {
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    for (auto v : {DiagnosticPeekAutoShow::off, DiagnosticPeekAutoShow::error_only,
                   DiagnosticPeekAutoShow::warn_and_error}) {
      if (s == diagnosticPeekAutoShowName(v)) return v;
    }
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::unexpected(Error::InvalidEnumTag);
    }
  } else if (!value.is_number()) {
    return std::unexpected(Error::UnexpectedToken);
  }
  auto i = json::integer(value, 0, 2);
  if (!i) return std::unexpected(i.error() == Error::Overflow ? Error::InvalidEnumTag : i.error());
  return static_cast<DiagnosticPeekAutoShow>(*i);
}

Result<std::vector<HotkeyOverride>> Settings::parseHotkeyOverrides(const json::Value& value, bool* mended) {
  if (!value.is_array()) return std::unexpected(Error::UnexpectedToken);
  Reader r(mended);
  std::vector<HotkeyOverride> out;
  for (const auto& item : value) {
    if (!item.is_object()) {
      r.ignore("hotkey_overrides entry", Error::UnexpectedToken);
      continue;
    }
    HotkeyOverride o;
    bool haveAction = false;
    std::optional<Error> bad;
    for (const auto& [key, v] : item.items()) {
      if (key == "action") {
        auto s = json::string(v);
        if (!s) bad = s.error(); else o.action = std::move(*s);
        haveAction = true;
      } else if (key == "char") {
        auto i = json::integer(v, 0, 255);
        if (!i) bad = i.error(); else o.ch = static_cast<std::uint8_t>(*i);
      } else if (key == "ctrl" || key == "shift" || key == "alt" || key == "gui") {
        auto b = json::boolean(v);
        if (!b) {
          bad = b.error();
        } else {
          (key == "ctrl" ? o.ctrl : key == "shift" ? o.shift : key == "alt" ? o.alt : o.gui) = *b;
        }
      }
    }
    if (!bad && !haveAction) bad = Error::MissingField;
    if (bad) {
      r.ignore("hotkey_overrides entry", *bad);
      continue;
    }
    out.push_back(std::move(o));
  }
  return out;
}

Result<std::vector<HelperVisibilityOverride>> Settings::parseHelperVisibilityOverrides(const json::Value& value,
                                                                                      bool* mended) {
  if (!value.is_array()) return std::unexpected(Error::UnexpectedToken);
  Reader r(mended);
  std::vector<HelperVisibilityOverride> out;
  for (const auto& item : value) {
    if (!item.is_object()) {
      r.ignore("helper_visibility_overrides entry", Error::UnexpectedToken);
      continue;
    }
    HelperVisibilityOverride o;
    bool haveAction = false, haveHidden = false;
    std::optional<Error> bad;
    for (const auto& [key, v] : item.items()) {
      if (key == "action") {
        auto s = json::string(v);
        if (!s) bad = s.error(); else o.action = std::move(*s);
        haveAction = true;
      } else if (key == "hidden") {
        auto b = json::boolean(v);
        if (!b) bad = b.error(); else o.hidden = *b;
        haveHidden = true;
      }
    }
    if (!bad && (!haveAction || !haveHidden)) bad = Error::MissingField;
    if (bad) {
      r.ignore("helper_visibility_overrides entry", *bad);
      continue;
    }
    out.push_back(std::move(o));
  }
  return out;
}

Result<UserSettings> Settings::parseUserSettings(std::string_view text, bool* mended) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return std::unexpected(Error::UnexpectedToken);

  UserSettings s;
  Reader r(mended);
  using namespace limits;
  for (const auto& [key, v] : doc->items()) {
    if (key == "window_width") {
      r.clampedInteger(key, v, s.window_width, kMinWindowSize, kMaxWindowSize);
    } else if (key == "window_height") {
      r.clampedInteger(key, v, s.window_height, kMinWindowSize, kMaxWindowSize);
    } else if (key == "theme_name") {
      r.string(key, v, s.theme_name);
    } else if (key == "sidebar_width") {
      r.clampedFloat(key, v, s.sidebar_width, kMinSidebarWidth, kMaxSidebarWidth);
    } else if (key == "font_size") {
      r.clampedInteger(key, v, s.font_size, kMinFontSize, kMaxFontSize);
    } else if (key == "ui_font_size") {
      r.clampedInteger(key, v, s.ui_font_size, kMinUiFontSize, kMaxUiFontSize);
    } else if (key == "tab_width") {
      r.clampedInteger(key, v, s.tab_width, kMinTabWidth, kMaxTabWidth);
    } else if (key == "minimap_enabled") {
      r.boolean(key, v, s.minimap_enabled);
    } else if (key == "sticky_scroll_enabled") {
      r.boolean(key, v, s.sticky_scroll_enabled);
    } else if (key == "diagnostic_peek_auto_show") {
      auto d = parseDiagnosticPeekAutoShow(v);
      if (d) s.diagnostic_peek_auto_show = *d; else r.ignore(key, d.error());
    } else if (key == "format_on_save") {
      r.boolean(key, v, s.format_on_save);
    } else if (key == "stamp_ids_on_save") {
      r.boolean(key, v, s.stamp_ids_on_save);
    } else if (key == "vim_mode_enabled") {
      r.boolean(key, v, s.vim_mode_enabled);
    } else if (key == "skip_collapsed_ids") {
      r.boolean(key, v, s.skip_collapsed_ids);
    } else if (key == "highlight_cursor_line") {
      r.boolean(key, v, s.highlight_cursor_line);
    } else if (key == "highlight_cursor_line_number") {
      r.boolean(key, v, s.highlight_cursor_line_number);
    } else if (key == "shortcut_helper_enabled") {
      r.boolean(key, v, s.shortcut_helper_enabled);
    } else if (key == "spell_check_enabled") {
      r.boolean(key, v, s.spell_check_enabled);
    } else if (key == "update_check_enabled") {
      r.boolean(key, v, s.update_check_enabled);
    } else if (key == "update_skipped_version") {
      r.string(key, v, s.update_skipped_version);
    } else if (key == "update_last_check_unix") {
      r.integer(key, v, s.update_last_check_unix);
    } else if (key == "hotkey_overrides") {
      auto list = parseHotkeyOverrides(v, mended);
      if (list) s.hotkey_overrides = std::move(*list); else r.ignore(key, list.error());
    } else if (key == "helper_visibility_overrides") {
      auto list = parseHelperVisibilityOverrides(v, mended);
      if (list) s.helper_visibility_overrides = std::move(*list); else r.ignore(key, list.error());
    }
  }
  return s;
}

UserSettings Settings::loadUserSettings() {
  auto path = Project::mirvelConfigPath("settings.json");
  if (!path) return {};
  auto text = files::readFile(*path);
  if (!text) {
    if (text.error() != Error::FileNotFound) kLog.warn("read ", *path, " failed: ", text.error());
    return {};
  }
  bool mended = false;
  auto parsed = parseUserSettings(*text, &mended);
  if (!parsed) {
    kLog.warn("parse settings.json failed: ", parsed.error());
    if (auto bad = files::keepAside(*path)) kLog.warn("kept unreadable ", *path, " as ", *bad);
    return {};
  }
  if (mended) {
    // The next save drops what was ignored or clamped: keep the original.
    const std::string bad = *path + ".bad";
    if (files::writeFileAtomic(bad, *text)) kLog.warn("kept the original ", *path, " as ", bad);
  }
  return std::move(*parsed);
}

std::string Settings::formatUserSettings(const UserSettings& s) {
  json::Value doc = json::Value::object();
  doc["window_width"] = s.window_width;
  doc["window_height"] = s.window_height;
  doc["theme_name"] = s.theme_name;
  doc["sidebar_width"] = json::number(s.sidebar_width);
  doc["font_size"] = s.font_size;
  doc["ui_font_size"] = s.ui_font_size;
  doc["tab_width"] = s.tab_width;
  doc["minimap_enabled"] = s.minimap_enabled;
  doc["sticky_scroll_enabled"] = s.sticky_scroll_enabled;
  doc["diagnostic_peek_auto_show"] = std::string(diagnosticPeekAutoShowName(s.diagnostic_peek_auto_show));
  doc["format_on_save"] = s.format_on_save;
  doc["stamp_ids_on_save"] = s.stamp_ids_on_save;
  doc["vim_mode_enabled"] = s.vim_mode_enabled;
  doc["skip_collapsed_ids"] = s.skip_collapsed_ids;
  doc["highlight_cursor_line"] = s.highlight_cursor_line;
  doc["highlight_cursor_line_number"] = s.highlight_cursor_line_number;
  doc["shortcut_helper_enabled"] = s.shortcut_helper_enabled;
  doc["spell_check_enabled"] = s.spell_check_enabled;
  doc["update_check_enabled"] = s.update_check_enabled;
  doc["update_skipped_version"] = s.update_skipped_version;
  doc["update_last_check_unix"] = s.update_last_check_unix;
  if (!s.hotkey_overrides.empty()) {
    json::Value list = json::Value::array();
    for (const auto& o : s.hotkey_overrides) {
      json::Value item = json::Value::object();
      item["action"] = o.action;
      item["char"] = o.ch;
      item["ctrl"] = o.ctrl;
      item["shift"] = o.shift;
      item["alt"] = o.alt;
      item["gui"] = o.gui;
      list.push_back(std::move(item));
    }
    doc["hotkey_overrides"] = std::move(list);
  }
  if (!s.helper_visibility_overrides.empty()) {
    json::Value list = json::Value::array();
    for (const auto& o : s.helper_visibility_overrides) {
      json::Value item = json::Value::object();
      item["action"] = o.action;
      item["hidden"] = o.hidden;
      list.push_back(std::move(item));
    }
    doc["helper_visibility_overrides"] = std::move(list);
  }
  return json::dump(doc);
}

void Settings::saveUserSettings(const UserSettings& settings) {
  Project::ensureGlobalConfig();
  auto path = Project::mirvelConfigPath("settings.json");
  if (!path) return;
  Result<void> r;
  try {
    r = files::writeFileAtomic(*path, formatUserSettings(settings));
  } catch (const std::bad_alloc&) {
    r = std::unexpected(Error::OutOfMemory);
  }
  if (!r) kLog.warn("write ", *path, " failed: ", r.error());
}

void Settings::freeUserSettings(UserSettings& settings) { settings = UserSettings{}; }

void Settings::applyToProgram(const UserSettings& s) {
  ProgramSettings& p = program;
  p.tab_width = s.tab_width;
  p.diagnostic_peek_auto_show = s.diagnostic_peek_auto_show;
  p.format_on_save = s.format_on_save;
  p.stamp_ids_on_save = s.stamp_ids_on_save;
  p.vim_mode_enabled = s.vim_mode_enabled;
  p.skip_collapsed_ids = s.skip_collapsed_ids;
  p.highlight_cursor_line = s.highlight_cursor_line;
  p.highlight_cursor_line_number = s.highlight_cursor_line_number;
  p.shortcut_helper_enabled = s.shortcut_helper_enabled;
  p.spell_check_enabled = s.spell_check_enabled;
  p.update_check_enabled = s.update_check_enabled;
  p.update_skipped_version = s.update_skipped_version;
  p.update_last_check_unix = s.update_last_check_unix;
}

void Settings::gatherFromProgram(UserSettings& s) {
  const ProgramSettings& p = program;
  s.tab_width = p.tab_width;
  s.diagnostic_peek_auto_show = p.diagnostic_peek_auto_show;
  s.format_on_save = p.format_on_save;
  s.stamp_ids_on_save = p.stamp_ids_on_save;
  s.vim_mode_enabled = p.vim_mode_enabled;
  s.skip_collapsed_ids = p.skip_collapsed_ids;
  s.highlight_cursor_line = p.highlight_cursor_line;
  s.highlight_cursor_line_number = p.highlight_cursor_line_number;
  s.shortcut_helper_enabled = p.shortcut_helper_enabled;
  s.spell_check_enabled = p.spell_check_enabled;
  s.update_check_enabled = p.update_check_enabled;
  s.update_skipped_version = p.update_skipped_version;
  s.update_last_check_unix = p.update_last_check_unix;
}

}  // namespace config
