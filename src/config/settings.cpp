/*
 * Turns settings.json into a UserSettings record and back, and lets several running instances
 * share that file. Loading parses value by value, falls back to a default or the nearest allowed
 * value, keeps the original file aside and words a message for the user. Saving with a base takes
 * the folder lock, merges what this instance changed since that base into what the file holds now,
 * and replaces the file in one step. The static program record holds the settings shared
 * program-wide; applyToProgram and gatherFromProgram copy between it and a user record, so a
 * change made in program reaches a save only after a gather.
 */
#include "config/settings.h"
#include "config/json_bytes.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "config/files.h"
#include "config/project.h"
#include "input/actions.h"
#include "log/log.h"
#include "utils/file_limits.h"
#include "utils/folder_lock.h"
#include "utils/read_file.h"

namespace config {

ProgramSettings Settings::program;

namespace {

constexpr auto kLog = logging::scoped(logging::Scope::settings);

std::string numberText(double d) {
  // to_chars writes the shortest text that reads back as the same double, at most 24 characters,
  // and no terminating zero, so the length comes from res.ptr.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, res.ptr);
}

// Reads the values of one settings object, noting every value it had to
// ignore or clamp.
class Reader {
 public:
  // mended may be null: problems are then logged but not flagged. The flag is only ever raised, so
  // the caller sets it to false first, and several readers can share one flag.
  explicit Reader(bool* mended) : mended_(mended) {}

  // The field is not touched, so it keeps the value it had, which is the default while a file is
  // being loaded.
  void ignore(std::string_view key, Error e) {
    kLog.warn("settings.json: ", key, " ignored: ", e);
    mark();
  }

  template <class T>
  void clampedInteger(std::string_view key, const json::Value& v, T& field, std::int64_t lo, std::int64_t hi) {
    // The bounds travel as doubles, which hold whole numbers exactly up to 2^53; the limits passed
    // in have to stay within that and within T.
    clamped(key, v, field, static_cast<double>(lo), static_cast<double>(hi), true);
  }

  void clampedFloat(std::string_view key, const json::Value& v, float& field, float lo, float hi) {
    clamped(key, v, field, lo, hi, false);
  }

  // Takes the full 64-bit range and does not clamp: a value that does not fit is ignored and the
  // field stays.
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
    auto s = json::bytes(v);
    if (!s) return ignore(key, s.error());
    field = std::move(*s);
  }

  void mark() {
    if (mended_) *mended_ = true;
  }

 private:
  // A finite number (a whole one when `whole`), clamped to [lo, hi].
  template <class T>
  void clamped(std::string_view key, const json::Value& v, T& field, double lo, double hi, bool whole) {
    auto d = json::floating(v);
    if (!d) return ignore(key, d.error());
    // Tested before the clamp, which would pass NaN through and turn infinity into a bound. With
    // whole bounds 1 to 8, 4.0 is stored as 4, 4.5 is ignored, and 12 is stored as 8 and noted.
    if (!std::isfinite(*d) || (whole && *d != std::trunc(*d))) return ignore(key, Error::InvalidNumber);
    const double c = std::clamp(*d, lo, hi);
    if (c != *d) {
      kLog.warn("settings.json: ", key, " ", numberText(*d), " is out of range, using ", numberText(c));
      mark();
    }
    field = static_cast<T>(c);
  }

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
  // Reached only by a value outside the three enumerators; the name given is still one that
  // parseDiagnosticPeekAutoShow accepts.
  return "error_only";
}

Result<DiagnosticPeekAutoShow> Settings::parseDiagnosticPeekAutoShow(const json::Value& value) {
  // Accepts a name, a number or a string of digits. "off" is matched by name; "2" matches no name
  // but is all digits, so it goes on to json::integer like the number 2; "loud" is InvalidEnumTag,
  // and true is UnexpectedToken.
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    for (auto v : {DiagnosticPeekAutoShow::off, DiagnosticPeekAutoShow::error_only,
                   DiagnosticPeekAutoShow::warn_and_error}) {
      if (s == diagnosticPeekAutoShowName(v)) return v;
    }
    // all_of is true for an empty string, so that case needs its own test.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::unexpected(Error::InvalidEnumTag);
    }
  } else if (!value.is_number()) {
    return std::unexpected(Error::UnexpectedToken);
  }
  auto i = json::integer(value, 0, 2);
  // A number outside 0 to 2 names no choice, so Overflow is reported as InvalidEnumTag. The cast
  // relies on the enumerators being numbered 0 to 2.
  if (!i) return std::unexpected(i.error() == Error::Overflow ? Error::InvalidEnumTag : i.error());
  return static_cast<DiagnosticPeekAutoShow>(*i);
}

namespace {

// Reads a list of override objects. An entry that is not an object, or that
// `read` finds fault with, is left out and noted.
template <class T, class ReadEntry>
Result<std::vector<T>> readEntries(const json::Value& value, bool* mended, std::string_view what, ReadEntry read) {
  // Only a value that is not an array fails the whole list. Otherwise a bad entry costs just
  // itself: of three entries with a faulty second one, the first and third are returned and mended
  // is set. `read` returns no error to accept an entry.
  if (!value.is_array()) return std::unexpected(Error::UnexpectedToken);
  Reader r(mended);
  std::vector<T> out;
  for (const auto& item : value) {
    if (!item.is_object()) {
      r.ignore(what, Error::UnexpectedToken);
      continue;
    }
    T o;
    if (const std::optional<Error> bad = read(item, o)) {
      r.ignore(what, *bad);
      continue;
    }
    out.push_back(std::move(o));
  }
  return out;
}

// The "action" of an override entry; a value that is not a string is kept in `bad`.
void readAction(const json::Value& v, std::string& action, std::optional<Error>& bad) {
  auto s = json::string(v);
  if (!s) {
    bad = s.error();
  } else {
    action = std::move(*s);
  }
}

}  // namespace

Result<std::vector<HotkeyOverride>> Settings::parseHotkeyOverrides(const json::Value& value, bool* mended) {
  return readEntries<HotkeyOverride>(value, mended, "hotkey_overrides entry", [](const json::Value& item,
                                                                                 HotkeyOverride& o) {
    bool haveAction = false;
    // The loop goes on after a fault, so with several faults the last one is reported; any fault
    // drops the entry. Modifiers left out keep the defaults of HotkeyOverride, and unknown keys
    // are skipped.
    std::optional<Error> bad;
    for (const auto& [key, v] : item.items()) {
      if (key == "action") {
        readAction(v, o.action, bad);
        // Set even when the value was bad, so the error stays about the value and does not become
        // MissingField. Whether the name is a known action is not checked here.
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
    return bad;
  });
}

Result<std::vector<HelperVisibilityOverride>> Settings::parseHelperVisibilityOverrides(const json::Value& value,
                                                                                      bool* mended) {
  return readEntries<HelperVisibilityOverride>(
      value, mended, "helper_visibility_overrides entry", [](const json::Value& item, HelperVisibilityOverride& o) {
    bool haveAction = false, haveHidden = false;
    std::optional<Error> bad;
    for (const auto& [key, v] : item.items()) {
      if (key == "action") {
        readAction(v, o.action, bad);
        haveAction = true;
      } else if (key == "hidden") {
        auto b = json::boolean(v);
        if (!b) bad = b.error(); else o.hidden = *b;
        haveHidden = true;
      }
    }
    // Both keys are required: an entry without "hidden" is dropped instead of taking a default.
    if (!bad && (!haveAction || !haveHidden)) bad = Error::MissingField;
    return bad;
  });
}

Result<UserSettings> Settings::parseUserSettings(std::string_view text, bool* mended) {
  // Strict about the document, lenient about its values: a syntax error or a top level that is not
  // an object fails the parse, while a bad value only leaves its own field at the default. Unknown
  // keys are skipped and do not set mended.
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
      // The list parser notes bad entries in mended itself; the ignore here covers only a value
      // that is not a list at all.
      auto list = parseHotkeyOverrides(v, mended);
      if (list) s.hotkey_overrides = std::move(*list); else r.ignore(key, list.error());
    } else if (key == "helper_visibility_overrides") {
      auto list = parseHelperVisibilityOverrides(v, mended);
      if (list) s.helper_visibility_overrides = std::move(*list); else r.ignore(key, list.error());
    }
  }
  return s;
}

namespace {

std::string fileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

UserSettings Settings::loadUserSettings(std::string* problem) {
  auto path = Project::mirvelConfigPath("settings.json");
  // Without a configuration home the defaults are used and nothing is reported. *problem is
  // written only when there is something to tell, so the caller should pass it in empty.
  if (!path) return {};
  auto say = [&](std::string text) {
    if (problem) *problem = std::move(text);
  };
  auto text = files::readFile(*path, utils::file_limits::kSettingsBytes);
  if (!text) {
    // A missing file is the normal first start and gives defaults without a message.
    if (text.error() != Error::FileNotFound) {
      kLog.warn("read ", *path, " failed: ", text.error());
      std::string words = "Your settings could not be read (" + std::string(utils::describeFileError(text.error())) +
                          "): the defaults are in use.";
      // The next save would write defaults over a file we could not read.
      if (files::unreadableKeptAside(text.error())) {
        if (auto bad = files::keepAside(*path)) {
          kLog.warn("kept unreadable ", *path, " as ", *bad);
          words += " The file was kept as " + fileNameOf(*bad) + ".";
        }
      }
      say(std::move(words));
    }
    return {};
  }
  bool mended = false;
  auto parsed = parseUserSettings(*text, &mended);
  if (!parsed) {
    std::string where;
    if (auto at = json::describeSyntaxError("settings.json", *text)) {
      kLog.warn("parse settings.json failed: ", *at);
      where = *at;
    } else {
      kLog.warn("parse settings.json failed: ", parsed.error());
      where = "settings.json: " + std::string(describeError(parsed.error()));
    }
    // Nothing of an unparsable file is used, not even the keys before the fault, and the file is
    // moved aside so that the next save starts a new one.
    std::string words = "Your settings could not be read (" + where + "): every setting is back to its default.";
    if (auto bad = files::keepAside(*path)) {
      kLog.warn("kept unreadable ", *path, " as ", *bad);
      words += " The file was kept as " + fileNameOf(*bad) + ".";
    }
    say(std::move(words));
    return {};
  }
  if (mended) {
    // The next save drops what was ignored or clamped: keep the original.
    std::string words = "Some of your settings could not be used as they were (the log names them): those are at their "
                        "default or nearest allowed value.";
    // A copy is kept here, not the file moved, because the file is still usable and stays in
    // place. It is made from the text already read, so it matches what was parsed even if another
    // instance has written since.
    if (auto bad = files::keepCopyAside(*path, *text)) {
      kLog.warn("kept the original ", *path, " as ", *bad);
      words += " The original file was kept as " + fileNameOf(*bad) + ".";
    }
    say(std::move(words));
  }
  return std::move(*parsed);
}

std::string Settings::formatUserSettings(const UserSettings& s) {
  json::Value doc = json::Value::object();
  doc["window_width"] = s.window_width;
  doc["window_height"] = s.window_height;
  doc["theme_name"] = json::bytesValue(s.theme_name);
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
  doc["update_skipped_version"] = json::bytesValue(s.update_skipped_version);
  doc["update_last_check_unix"] = s.update_last_check_unix;
  // An empty list is left out of the file; reading it back gives the same record, since a missing
  // key leaves the list empty.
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

namespace {

// The last entry for `action` in an override list (a later entry of the same
// action wins, as when the list is applied), or none: the action keeps its
// default.
template <class Override>
const Override* entryFor(const std::vector<Override>& list, std::string_view action) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->action == action) return &*it;
  }
  return nullptr;
}

// The pointer test covers an action without an entry on either side, which counts as the same. An
// entry on one side only counts as different, and two entries are compared by value.
bool sameEntry(const auto* a, const auto* b) { return a == b || (a && b && *a == *b); }

// An override list is a map from action name to its override, an action
// without an entry keeping its default: merged action by action. An action
// whose entry this instance changed since `base` (set, changed or gone back
// to its default) takes this instance's; every other action keeps the
// file's entries as they are, so another instance's bindings stay, and so do
// names this build does not know (a newer build's actions, a hand edit). A
// merged list keeps the file's order of actions when nothing of it changed,
// else comes in action order, unknown names after.
template <class Override>
std::vector<Override> mergeOverrides(const std::vector<Override>& disk, const std::vector<Override>& base,
                                     const std::vector<Override>& current) {
  // Views into the action strings of base and current, which outlive this call. Both lists are
  // walked, since an entry that was removed shows only in base and a new one only in current.
  std::vector<std::string_view> changed;
  for (const auto* list : {&base, &current}) {
    for (const Override& o : *list) {
      if (std::find(changed.begin(), changed.end(), o.action) != changed.end()) continue;
      if (!sameEntry(entryFor(base, o.action), entryFor(current, o.action))) changed.push_back(o.action);
    }
  }
  if (changed.empty()) return disk;
  const auto isChanged = [&](std::string_view action) {
    return std::find(changed.begin(), changed.end(), action) != changed.end();
  };
  std::vector<Override> out;
  for (const Override& o : disk) {
    if (!isChanged(o.action)) out.push_back(o);
  }
  // Each changed action gets at most one entry, this instance's last. If current has none, the
  // action went back to its default and, having been left out above, disappears from the file too.
  for (const std::string_view action : changed) {
    if (const Override* mine = entryFor(current, action)) out.push_back(*mine);
  }
  const auto rank = [](const Override& o) {
    // A name that gives no action ranks as kAppActionCount, behind the known ones.
    const auto action = input::appActionFromName(o.action);
    return action ? static_cast<std::size_t>(*action) : input::kAppActionCount;
  };
  // Stable: entries of one action keep their order, so the last still wins.
  std::stable_sort(out.begin(), out.end(), [&](const Override& a, const Override& b) { return rank(a) < rank(b); });
  return out;
}

}  // namespace

// A three-way merge, field by field: a field this instance changed since base takes its value, any
// other keeps the file's. With font_size 14 in base and on disk but 16 here, and tab_width 4 in
// base and here but 2 on disk, the result is 16 and 2. If both sides changed a field, this
// instance wins.
UserSettings Settings::mergeUserSettings(const UserSettings& disk, const UserSettings& base, const UserSettings& current) {
  UserSettings out = disk;
  // Every field of UserSettings, in its order: a field left out here would
  // never be written once a second instance is about (settings_test checks
  // each one).
#define MIRVEL_MERGE_SETTING(field) \
  if (current.field != base.field) out.field = current.field;
  MIRVEL_MERGE_SETTING(window_width)
  MIRVEL_MERGE_SETTING(window_height)
  MIRVEL_MERGE_SETTING(theme_name)
  MIRVEL_MERGE_SETTING(sidebar_width)
  MIRVEL_MERGE_SETTING(font_size)
  MIRVEL_MERGE_SETTING(ui_font_size)
  MIRVEL_MERGE_SETTING(tab_width)
  MIRVEL_MERGE_SETTING(minimap_enabled)
  MIRVEL_MERGE_SETTING(sticky_scroll_enabled)
  MIRVEL_MERGE_SETTING(diagnostic_peek_auto_show)
  MIRVEL_MERGE_SETTING(format_on_save)
  MIRVEL_MERGE_SETTING(stamp_ids_on_save)
  MIRVEL_MERGE_SETTING(vim_mode_enabled)
  MIRVEL_MERGE_SETTING(skip_collapsed_ids)
  MIRVEL_MERGE_SETTING(highlight_cursor_line)
  MIRVEL_MERGE_SETTING(highlight_cursor_line_number)
  MIRVEL_MERGE_SETTING(shortcut_helper_enabled)
  MIRVEL_MERGE_SETTING(spell_check_enabled)
  MIRVEL_MERGE_SETTING(update_check_enabled)
  MIRVEL_MERGE_SETTING(update_skipped_version)
  MIRVEL_MERGE_SETTING(update_last_check_unix)
#undef MIRVEL_MERGE_SETTING
  // The lists by action.
  out.hotkey_overrides = mergeOverrides(disk.hotkey_overrides, base.hotkey_overrides, current.hotkey_overrides);
  out.helper_visibility_overrides =
      mergeOverrides(disk.helper_visibility_overrides, base.helper_visibility_overrides,
                     current.helper_visibility_overrides);
  return out;
}

// The longest a merging save waits for the folder lock; saveUserSettings reads it at each such
// save.
std::chrono::milliseconds Settings::lock_wait = utils::kFolderLockWait;

// Without a base, settings is written as it is, with no lock and no merge. With one, the merged
// record goes to the file only: settings and base stay as passed, so the caller does not see what
// other instances changed. Having no configuration home counts as success.
Result<void> Settings::saveUserSettings(const UserSettings& settings, const UserSettings* base, bool* unmerged) {
  Project::ensureGlobalConfig();
  auto path = Project::mirvelConfigPath("settings.json");
  if (!path) return {};
  if (unmerged) *unmerged = false;
  Result<void> r;
  try {
    // Declared outside the block that takes the lock, so that it is held until the write below is
    // done. Released after the read, it would let another instance save in between and have its
    // change overwritten.
    std::optional<utils::FolderLock> turn;
    UserSettings merged;
    if (base) {
      const std::size_t slash = path->rfind('/');
      turn.emplace(slash == std::string::npos ? std::string(".") : path->substr(0, slash), lock_wait);
      if (turn->timedOut()) {
        // Another instance holds the turn and does not let it go: what it
        // may be writing is not read, these settings go as they are.
        kLog.warn("another instance held ", *path, " for ", lock_wait.count(), " ms; saving without merging");
        if (unmerged) *unmerged = true;
        // Clearing the local pointer skips the merge and makes the write below choose settings.
        base = nullptr;
      }
    }
    if (base) {
      // Stands in for the file when it is missing, unreadable or does not parse. Merging into the
      // base itself then yields this instance's own values.
      UserSettings disk = *base;
      if (auto text = files::readFile(*path, utils::file_limits::kSettingsBytes)) {
        if (auto parsed = parseUserSettings(*text)) disk = std::move(*parsed);
      }
      merged = mergeUserSettings(disk, *base, settings);
    }
    r = files::writeFileAtomic(*path, formatUserSettings(base ? merged : settings));
  } catch (const std::bad_alloc&) {
    r = std::unexpected(Error::OutOfMemory);
  }
  if (!r) kLog.warn("write ", *path, " failed: ", r.error());
  return r;
}

void Settings::freeUserSettings(UserSettings& settings) { settings = UserSettings{}; }

namespace {

// Copies the fields the user settings and the program-wide record share.
template <class From, class To>
void copyShared(const From& from, To& to) {
  // One list serves both directions, so a field added here is both applied and gathered. Window
  // size, theme, sidebar width, font sizes, minimap, sticky scroll and the override lists are not
  // shared.
  to.tab_width = from.tab_width;
  to.diagnostic_peek_auto_show = from.diagnostic_peek_auto_show;
  to.format_on_save = from.format_on_save;
  to.stamp_ids_on_save = from.stamp_ids_on_save;
  to.vim_mode_enabled = from.vim_mode_enabled;
  to.skip_collapsed_ids = from.skip_collapsed_ids;
  to.highlight_cursor_line = from.highlight_cursor_line;
  to.highlight_cursor_line_number = from.highlight_cursor_line_number;
  to.shortcut_helper_enabled = from.shortcut_helper_enabled;
  to.spell_check_enabled = from.spell_check_enabled;
  to.update_check_enabled = from.update_check_enabled;
  to.update_skipped_version = from.update_skipped_version;
  to.update_last_check_unix = from.update_last_check_unix;
}

}  // namespace

void Settings::applyToProgram(const UserSettings& s) { copyShared(s, program); }

// Overwrites only the shared fields; the others keep what the caller put in s, which has to be
// filled before it is saved.
void Settings::gatherFromProgram(UserSettings& s) { copyShared(program, s); }

}  // namespace config
