/*
 * Checks how user settings become JSON text and are read back, kept on disk, merged between
 * running instances and copied to and from the program's live state. The parsing, formatting and
 * merging tests hand strings or records straight to Settings. The on-disk tests share a fixture
 * that points XDG_CONFIG_HOME at a temporary folder, then look at the settings file, the copies
 * kept aside and the log. Merging takes three records in a fixed order: the file as it is now,
 * what the instance last read, and what it holds now. Two tests change process-wide hooks, the
 * lock wait and the write call, and put them back before any assertion on the result can return
 * early.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "support/test_support.h"
#include "log/log.h"
#include "utils/atomic_file.h"

namespace config {

// A failed comparison of override lists names the entries.
void PrintTo(const HotkeyOverride& o, std::ostream* os) {
  *os << o.action << " char " << int{o.ch} << (o.ctrl ? " ctrl" : "") << (o.shift ? " shift" : "")
      << (o.alt ? " alt" : "") << (o.gui ? " gui" : "");
}
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stay in namespace
// config with the types they print. Moved into the unnamed namespace below, they would no longer
// be found for list elements and a failure would show raw bytes or nothing useful.
void PrintTo(const HelperVisibilityOverride& o, std::ostream* os) {
  *os << o.action << (o.hidden ? " hidden" : " shown");
}

}  // namespace config

namespace {

using config::HelperVisibilityOverride;
using config::HotkeyOverride;
using config::DiagnosticPeekAutoShow;
using config::Settings;
using config::UserSettings;
using testsupport::EnvVar;
using testsupport::TempDir;

// Compared byte for byte with both the formatter's output and the saved file, so key order, the
// two-space indent and the missing newline after the last brace all count. The two override lists
// have no key here because an empty list is not written. A changed default or a new field has to
// be entered here too.
const char* const kDefaultFile =
    "{\n"
    "  \"window_width\": 1920,\n"
    "  \"window_height\": 1080,\n"
    "  \"theme_name\": \"Nord\",\n"
    "  \"sidebar_width\": 250,\n"
    "  \"font_size\": 14,\n"
    "  \"ui_font_size\": 15,\n"
    "  \"tab_width\": 4,\n"
    "  \"minimap_enabled\": true,\n"
    "  \"sticky_scroll_enabled\": true,\n"
    "  \"diagnostic_peek_auto_show\": \"error_only\",\n"
    "  \"format_on_save\": true,\n"
    "  \"stamp_ids_on_save\": false,\n"
    "  \"vim_mode_enabled\": false,\n"
    "  \"skip_collapsed_ids\": false,\n"
    "  \"highlight_cursor_line\": false,\n"
    "  \"highlight_cursor_line_number\": false,\n"
    "  \"shortcut_helper_enabled\": false,\n"
    "  \"spell_check_enabled\": true,\n"
    "  \"update_check_enabled\": true,\n"
    "  \"update_skipped_version\": \"\",\n"
    "  \"update_last_check_unix\": 0\n"
    "}";

// Returns plain defaults after a failed parse, so the caller's own comparisons still run and
// report. A non-fatal EXPECT is needed because ASSERT can only be used in a function returning
// void.
UserSettings parse(const std::string& text, bool* mended = nullptr) {
  auto r = Settings::parseUserSettings(text, mended);
  EXPECT_TRUE(r) << text;
  return r ? *r : UserSettings{};
}

TEST(SettingsFile, DefaultsWriteTheExactLayout) { EXPECT_EQ(Settings::formatUserSettings({}), kDefaultFile); }

TEST(SettingsFile, OverridesAndFractionsWriteTheExactLayout) {
  UserSettings s;
  // 255.7f is really about 255.699997, so the formatter must print the shortest text for a float.
  // Widened to double first, the file would show the long fraction.
  s.sidebar_width = 255.7f;
  s.diagnostic_peek_auto_show = DiagnosticPeekAutoShow::warn_and_error;
  s.update_last_check_unix = 1700000000;
  // The inner quotes must come out as backslash-quote, or the string would end early and the text
  // could not be parsed again.
  s.theme_name = "My \"Theme\"";
  s.hotkey_overrides = {{"save", 0, false, false, false, false}};
  // The save entry holds false and is still expected in the text: an entry's presence is what
  // counts, not whether its flag is set.
  s.helper_visibility_overrides = {{"save", false}, {"next_tab", true}};
  const std::string text = Settings::formatUserSettings(s);
  EXPECT_NE(text.find("  \"theme_name\": \"My \\\"Theme\\\"\",\n"), std::string::npos);
  EXPECT_NE(text.find("  \"sidebar_width\": 255.7,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  \"diagnostic_peek_auto_show\": \"warn_and_error\",\n"), std::string::npos);
  const std::string tail =
      "  \"update_last_check_unix\": 1700000000,\n"
      "  \"hotkey_overrides\": [\n"
      "    {\n"
      "      \"action\": \"save\",\n"
      "      \"char\": 0,\n"
      "      \"ctrl\": false,\n"
      "      \"shift\": false,\n"
      "      \"alt\": false,\n"
      "      \"gui\": false\n"
      "    }\n"
      "  ],\n"
      "  \"helper_visibility_overrides\": [\n"
      "    {\n"
      "      \"action\": \"save\",\n"
      "      \"hidden\": false\n"
      "    },\n"
      "    {\n"
      "      \"action\": \"next_tab\",\n"
      "      \"hidden\": true\n"
      "    }\n"
      "  ]\n"
      "}";
  // Matching the end of the text pins the lists behind the last plain value and shows that nothing
  // follows the closing brace.
  EXPECT_TRUE(text.ends_with(tail)) << text;
  EXPECT_EQ(parse(text), s);
}

// A record whose every field differs from its default.
UserSettings everyFieldSet() {
  // Values must also lie within the parser's limits, since the round trip expects nothing to be
  // mended; font_size 18, for example, is inside 8 to 32. A new settings field needs a line here,
  // or the round trip and merge tests would not notice it being lost.
  UserSettings s;
  s.window_width = 1280;
  s.window_height = 800;
  // The two escaped bytes are one UTF-8 character, which must survive writing and reading
  // unchanged.
  s.theme_name = "caf\xc3\xa9";
  s.sidebar_width = 300;
  s.font_size = 18;
  s.ui_font_size = 12;
  s.tab_width = 2;
  s.minimap_enabled = false;
  s.sticky_scroll_enabled = false;
  s.diagnostic_peek_auto_show = DiagnosticPeekAutoShow::off;
  s.format_on_save = false;
  s.stamp_ids_on_save = true;
  s.vim_mode_enabled = true;
  s.skip_collapsed_ids = true;
  s.highlight_cursor_line = true;
  s.highlight_cursor_line_number = true;
  s.shortcut_helper_enabled = true;
  s.spell_check_enabled = false;
  s.update_check_enabled = false;
  s.update_skipped_version = "1.2.3";
  // The largest 64-bit value cannot be held exactly by a double, so this fails if the number
  // passes through floating point on its way out or back.
  s.update_last_check_unix = INT64_MAX;
  // 0x85 is 133, above the ASCII range, so a key code must not turn negative or be taken for text
  // on the way through the file.
  s.hotkey_overrides = {{"find", 'x', true, true, true, true}, {"nope", 0x85, false, true, false, false}};
  s.helper_visibility_overrides = {{"save", false}};
  return s;
}

TEST(SettingsFile, RoundTripOfEveryField) {
  const UserSettings s = everyFieldSet();
  bool mended = false;
  EXPECT_EQ(parse(Settings::formatUserSettings(s), &mended), s);
  EXPECT_FALSE(mended);
}

TEST(SettingsFile, PartialAndUnknownKeys) {
  UserSettings expected;
  expected.vim_mode_enabled = true;
  // A key that is absent keeps its default, which is why one key is enough for a whole record.
  EXPECT_EQ(parse(R"({"vim_mode_enabled": true})"), expected);
  // Unknown keys are skipped whatever they hold, nested objects and null included, so a file with
  // extra keys still loads.
  EXPECT_EQ(parse(R"({"vim_mode_enabled": true, "future_key": {"a": [1, 2]}, "other": null})"), expected);
  EXPECT_EQ(parse("{}"), UserSettings{});
}

TEST(SettingsFile, ValuesAreCheckedOneByOne) {
  struct Case {
    const char* text;
    // Tells whether the parser had to replace or drop something. A lossless conversion does not
    // count: "16" and 16.0 both give 16 with the flag false, while 200 is cut to 32 and sets it.
    bool mended;
    void (*check)(const UserSettings&);
  };
  // Numbers out of range go to the nearest limit, and values of the wrong type go to the default.
  // The range check has to come before any narrowing: 256 cut to eight bits would be 0 and end at
  // the lower limit 8, not at 32. The timestamp differs from the sizes, as 1e300 gives its default
  // 0 and not a limit.
  const Case cases[] = {
      {R"({"font_size": "16"})", false, [](const UserSettings& s) { EXPECT_EQ(s.font_size, 16); }},
      {R"({"font_size": 16.0})", false, [](const UserSettings& s) { EXPECT_EQ(s.font_size, 16); }},
      {R"({"font_size": 200})", true, [](const UserSettings& s) { EXPECT_EQ(s.font_size, 32); }},
      {R"({"font_size": 256})", true, [](const UserSettings& s) { EXPECT_EQ(s.font_size, 32); }},
      {R"({"font_size": -1})", true, [](const UserSettings& s) { EXPECT_EQ(s.font_size, 8); }},
      {R"({"font_size": 1e300})", true, [](const UserSettings& s) { EXPECT_EQ(s.font_size, 32); }},
      {R"({"font_size": 14.5})", true, [](const UserSettings& s) { EXPECT_EQ(s.font_size, 14); }},
      {R"({"font_size": "big"})", true, [](const UserSettings& s) { EXPECT_EQ(s.font_size, 14); }},
      {R"({"font_size": true})", true, [](const UserSettings& s) { EXPECT_EQ(s.font_size, 14); }},
      {R"({"ui_font_size": 40})", true, [](const UserSettings& s) { EXPECT_EQ(s.ui_font_size, 24); }},
      {R"({"tab_width": 0})", true, [](const UserSettings& s) { EXPECT_EQ(s.tab_width, 2); }},
      {R"({"tab_width": 9})", true, [](const UserSettings& s) { EXPECT_EQ(s.tab_width, 8); }},
      {R"({"window_width": 0, "window_height": 99999999999})", true,
       [](const UserSettings& s) {
         // Both ends of the range in one row: 0 rises to 200, and 99999999999, which does not fit
         // in 32 bits, falls to 16384 without wrapping first.
         EXPECT_EQ(s.window_width, 200u);
         EXPECT_EQ(s.window_height, 16384u);
       }},
      {R"({"sidebar_width": "300.5"})", false, [](const UserSettings& s) { EXPECT_EQ(s.sidebar_width, 300.5f); }},
      {R"({"sidebar_width": 5000})", true, [](const UserSettings& s) { EXPECT_EQ(s.sidebar_width, 600.0f); }},
      {R"({"sidebar_width": [1]})", true, [](const UserSettings& s) { EXPECT_EQ(s.sidebar_width, 250.0f); }},
      {R"({"diagnostic_peek_auto_show": 2})", false,
       [](const UserSettings& s) { EXPECT_EQ(s.diagnostic_peek_auto_show, DiagnosticPeekAutoShow::warn_and_error); }},
      {R"({"diagnostic_peek_auto_show": "2"})", false,
       [](const UserSettings& s) { EXPECT_EQ(s.diagnostic_peek_auto_show, DiagnosticPeekAutoShow::warn_and_error); }},
      {R"({"diagnostic_peek_auto_show": "off"})", false,
       [](const UserSettings& s) { EXPECT_EQ(s.diagnostic_peek_auto_show, DiagnosticPeekAutoShow::off); }},
      {R"({"diagnostic_peek_auto_show": 3})", true,
       [](const UserSettings& s) { EXPECT_EQ(s.diagnostic_peek_auto_show, DiagnosticPeekAutoShow::error_only); }},
      {R"({"diagnostic_peek_auto_show": "Off"})", true,
       [](const UserSettings& s) { EXPECT_EQ(s.diagnostic_peek_auto_show, DiagnosticPeekAutoShow::error_only); }},
      {R"({"vim_mode_enabled": 1})", true, [](const UserSettings& s) { EXPECT_FALSE(s.vim_mode_enabled); }},
      {R"({"theme_name": 7})", true, [](const UserSettings& s) { EXPECT_EQ(s.theme_name, "Nord"); }},
      {R"({"update_last_check_unix": 1e300})", true,
       [](const UserSettings& s) { EXPECT_EQ(s.update_last_check_unix, 0); }},
      {R"({"update_last_check_unix": "1700000000"})", false,
       [](const UserSettings& s) { EXPECT_EQ(s.update_last_check_unix, 1700000000); }},
      // One bad value leaves the others in force.
      {R"({"font_size": "big", "tab_width": 3, "vim_mode_enabled": true})", true,
       [](const UserSettings& s) {
         EXPECT_EQ(s.font_size, 14);
         EXPECT_EQ(s.tab_width, 3);
         EXPECT_TRUE(s.vim_mode_enabled);
       }},
      {R"({"hotkey_overrides": [{"char": 5}, {"action": "save", "char": 300}, 7, {"action": "find", "gui": true}]})",
       true,
       [](const UserSettings& s) {
         // Three of the four entries are dropped: one has no action, one has a char of 300, and
         // one is not an object. The find entry stays, with the keys it leaves out at 0 or false.
         // The size is asserted first so that index 0 exists.
         ASSERT_EQ(s.hotkey_overrides.size(), 1u);
         EXPECT_EQ(s.hotkey_overrides[0], (config::HotkeyOverride{"find", 0, false, false, false, true}));
       }},
      {R"({"helper_visibility_overrides": [{"action": "save"}, {"action": "find", "hidden": true}]})", true,
       [](const UserSettings& s) {
         // Here a missing key costs the whole entry: save has no hidden value and is dropped,
         // unlike a hotkey entry, whose missing keys are filled in.
         ASSERT_EQ(s.helper_visibility_overrides.size(), 1u);
         EXPECT_EQ(s.helper_visibility_overrides[0], (config::HelperVisibilityOverride{"find", true}));
       }},
      {R"({"hotkey_overrides": {"action": "save"}})", true,
       [](const UserSettings& s) { EXPECT_TRUE(s.hotkey_overrides.empty()); }},
  };
  for (const auto& c : cases) {
    // The checks run inside the row's lambda and cannot name the row themselves, so the trace adds
    // its text to each failure.
    SCOPED_TRACE(c.text);
    bool mended = false;
    const UserSettings s = parse(c.text, &mended);
    EXPECT_EQ(mended, c.mended);
    c.check(s);
  }
}

// Broken syntax, a top level that is not an object and a repeated key reject the whole text, where
// a bad value costs only itself. The repeated key counts inside a list entry as well.
TEST(SettingsFile, WholeFileFailures) {
  struct Case {
    const char* text;
    Error error;
  };
  const Case cases[] = {
      {"", Error::UnexpectedToken},
      {"{\"font_size\": 14", Error::UnexpectedToken},
      {"[1, 2]", Error::UnexpectedToken},
      {"\"text\"", Error::UnexpectedToken},
      {"{\"font_size\": 14, \"font_size\": 16}", Error::DuplicateField},
      {"{\"hotkey_overrides\": [{\"action\": \"a\", \"action\": \"b\"}]}", Error::DuplicateField},
  };
  for (const auto& c : cases) {
    auto r = Settings::parseUserSettings(c.text);
    // Fatal because error() is read next and only has meaning on a failed result.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

class SettingsOnDisk : public ::testing::Test {
 protected:
  // Members are constructed before SetUp, so XDG_CONFIG_HOME already points at the temporary
  // folder when the logger starts and the log lands where logText reads it. TearDown stops the
  // logger before that folder goes.
  void SetUp() override { logging::Logger::initGlobal(); }
  void TearDown() override { logging::Logger::deinitGlobal(); }

  std::string path() const { return home_ / "mirvel/settings.json"; }
  std::string logText() const { return testsupport::readAll(home_ / "mirvel/mirvel.log"); }

  // Must stay declared before xdg_, whose initializer uses its path. Destruction runs in reverse,
  // so the variable is handled first and the folder goes last.
  TempDir home_;
  EnvVar xdg_{"XDG_CONFIG_HOME", home_.path()};
};

TEST_F(SettingsOnDisk, MissingFileGivesDefaultsSilently) {
  EXPECT_EQ(Settings::loadUserSettings(), UserSettings{});
  // A missing file is the normal first start, so not even a warning is expected.
  EXPECT_EQ(logText().find("[settings]"), std::string::npos);
}

TEST_F(SettingsOnDisk, SaveThenLoad) {
  std::filesystem::remove_all(home_ / "mirvel");  // save creates the folder
  UserSettings s;
  s.font_size = 20;
  s.hotkey_overrides = {{"save", 'w', false, false, false, true}};
  Settings::saveUserSettings(s);
  EXPECT_EQ(Settings::loadUserSettings(), s);
  // Saved without a base record, the settings replace the file as they are, so clearing the list
  // makes its key disappear instead of leaving the old entry.
  s.hotkey_overrides.clear();
  Settings::saveUserSettings(s);
  EXPECT_EQ(testsupport::readAll(path()).find("hotkey_overrides"), std::string::npos);
  EXPECT_FALSE(testsupport::exists(path() + ".bad"));
}

TEST_F(SettingsOnDisk, UnparsableFileIsKeptAsideBeforeDefaultsAreWritten) {
  // The text is 17 characters long and ends after the comma, so the log places the error at column
  // 18, where the next key should begin.
  const std::string broken = "{\"font_size\": 16,";
  testsupport::writeAll(path(), broken);
  const UserSettings s = Settings::loadUserSettings();
  EXPECT_EQ(s, UserSettings{});
  EXPECT_EQ(testsupport::readAll(path() + ".bad"), broken);
  Settings::saveUserSettings(s);
  EXPECT_EQ(testsupport::readAll(path()), kDefaultFile);
  // Saving must leave the kept copy alone, as it is now the only place that still has the user's
  // text.
  EXPECT_EQ(testsupport::readAll(path() + ".bad"), broken);
  // The log names the file, line and column.
  EXPECT_NE(logText().find("[warning] [settings] parse settings.json failed: settings.json:1:18: unexpected end of "
                           "input; expected string literal"),
            std::string::npos)
      << logText();

  // A second broken file is kept beside the first, which stays.
  const std::string again = "{\n  \"font_size\": 16\n  \"tab_width\": 2\n}";
  testsupport::writeAll(path(), again);
  EXPECT_EQ(Settings::loadUserSettings(), UserSettings{});
  EXPECT_EQ(testsupport::readAll(path() + ".bad"), broken);
  EXPECT_EQ(testsupport::readAll(path() + ".bad.2"), again);
  EXPECT_NE(logText().find("parse settings.json failed: settings.json:3:13: unexpected string literal; expected '}'"),
            std::string::npos)
      << logText();
}

TEST_F(SettingsOnDisk, AFileThatCannotBeReadIsKeptAsideBeforeDefaultsAreWritten) {
  // Something there that cannot be read (here a socket, which cannot be
  // opened, whoever runs the test) is not a missing file: it is moved aside,
  // not replaced by the defaults the next save writes.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a small fixed array. The strict comparison leaves room for the terminating null
  // that the copy below includes.
  ASSERT_LT(path().size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path().c_str(), path().size() + 1);
  // Binding creates the socket's entry in the folder, and closing the descriptor does not remove
  // it, so it is still at the settings path when the load runs.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ::close(sock);
  EXPECT_EQ(Settings::loadUserSettings(), UserSettings{});
  // The kept entry is still a socket, which shows it was renamed and not copied. That frees the
  // name for the regular file the next save writes.
  EXPECT_TRUE(std::filesystem::is_socket(path() + ".bad"));
  Settings::saveUserSettings(UserSettings{});
  EXPECT_EQ(testsupport::readAll(path()), kDefaultFile);
  EXPECT_NE(logText().find("kept unreadable " + path() + " as " + path() + ".bad"), std::string::npos) << logText();
}

TEST_F(SettingsOnDisk, MendedValuesAreLoggedAndTheOriginalKept) {
  // One value to cut to its limit, one of the wrong type and one that is fine: they end as 32, the
  // default 4 and 12.
  const std::string original = R"({"font_size": 200, "tab_width": "wide", "ui_font_size": 12})";
  testsupport::writeAll(path(), original);
  const UserSettings s = Settings::loadUserSettings();
  EXPECT_EQ(s.font_size, 32);
  EXPECT_EQ(s.tab_width, 4);
  EXPECT_EQ(s.ui_font_size, 12);
  // Loading only copies here: the original stays in place as well, because most of it was usable
  // and nothing has been saved yet.
  EXPECT_EQ(testsupport::readAll(path()), original);
  EXPECT_EQ(testsupport::readAll(path() + ".bad"), original);
  const std::string log = logText();
  EXPECT_NE(log.find("[warning] [settings] settings.json: font_size 200 is out of range, using 32"), std::string::npos)
      << log;
  // A value that is dropped is logged with the error's name, while one moved to a limit is logged
  // with the old and new numbers.
  EXPECT_NE(log.find("[warning] [settings] settings.json: tab_width ignored: InvalidNumber"), std::string::npos) << log;
}

TEST_F(SettingsOnDisk, UnreadableFileIsLogged) {
  // On Linux a folder can be opened for reading and only the read itself fails, so this reaches a
  // different step than the socket above.
  std::filesystem::create_directories(path());  // a folder in the file's place
  EXPECT_EQ(Settings::loadUserSettings(), UserSettings{});
  EXPECT_NE(logText().find("[warning] [settings] read " + path() + " failed: IsDir"), std::string::npos);
}

TEST(SettingsProgram, ApplyAndGather) {
  UserSettings s;
  s.tab_width = 6;
  s.spell_check_enabled = false;
  s.update_skipped_version = "2.0.0";
  s.update_last_check_unix = 42;
  Settings::applyToProgram(s);
  EXPECT_EQ(Settings::program.tab_width, 6);
  EXPECT_FALSE(Settings::program.spell_check_enabled);
  // Starts at the defaults, so the four changed values can only get here by way of what
  // applyToProgram stored.
  UserSettings back;
  Settings::gatherFromProgram(back);
  EXPECT_EQ(back, s);
}

// Each field of the record, changed alone: the merge takes exactly that
// one from the instance and every other from the file as it is now.
TEST(SettingsMerge, OnlyWhatTheInstanceChangedIsTakenFromIt) {
  const UserSettings disk = everyFieldSet();  // another instance changed every value since
  const struct {
    const char* field;
    void (*change)(UserSettings&);
    // What the merge makes of the file, when not `change` applied to it.
    void (*expect)(UserSettings&) = nullptr;
  } fields[] = {
      {"window_width", [](UserSettings& s) { s.window_width = 1000; }},
      {"window_height", [](UserSettings& s) { s.window_height = 700; }},
      {"theme_name", [](UserSettings& s) { s.theme_name = "Solarized"; }},
      {"sidebar_width", [](UserSettings& s) { s.sidebar_width = 120; }},
      {"font_size", [](UserSettings& s) { s.font_size = 20; }},
      {"ui_font_size", [](UserSettings& s) { s.ui_font_size = 11; }},
      {"tab_width", [](UserSettings& s) { s.tab_width = 8; }},
      {"minimap_enabled", [](UserSettings& s) { s.minimap_enabled = false; }},
      {"sticky_scroll_enabled", [](UserSettings& s) { s.sticky_scroll_enabled = false; }},
      {"diagnostic_peek_auto_show", [](UserSettings& s) { s.diagnostic_peek_auto_show = DiagnosticPeekAutoShow::warn_and_error; }},
      {"format_on_save", [](UserSettings& s) { s.format_on_save = false; }},
      {"stamp_ids_on_save", [](UserSettings& s) { s.stamp_ids_on_save = true; }},
      {"vim_mode_enabled", [](UserSettings& s) { s.vim_mode_enabled = true; }},
      {"skip_collapsed_ids", [](UserSettings& s) { s.skip_collapsed_ids = true; }},
      {"highlight_cursor_line", [](UserSettings& s) { s.highlight_cursor_line = true; }},
      {"highlight_cursor_line_number", [](UserSettings& s) { s.highlight_cursor_line_number = true; }},
      {"shortcut_helper_enabled", [](UserSettings& s) { s.shortcut_helper_enabled = true; }},
      {"spell_check_enabled", [](UserSettings& s) { s.spell_check_enabled = false; }},
      {"update_check_enabled", [](UserSettings& s) { s.update_check_enabled = false; }},
      {"update_skipped_version", [](UserSettings& s) { s.update_skipped_version = "2.0"; }},
      {"update_last_check_unix", [](UserSettings& s) { s.update_last_check_unix = 99; }},
      // The lists merge by action: the file's other entries stay.
      {"hotkey_overrides", [](UserSettings& s) { s.hotkey_overrides = {{"find", 'q', false, false, false, true}}; },
       [](UserSettings& s) { s.hotkey_overrides[0] = {"find", 'q', false, false, false, true}; }},
      {"helper_visibility_overrides", [](UserSettings& s) { s.helper_visibility_overrides = {{"find", false}}; },
       [](UserSettings& s) { s.helper_visibility_overrides.push_back({"find", false}); }},
  };
  // Stands for what the instance last read: the defaults, which differ from disk in every field.
  const UserSettings base;
  for (const auto& f : fields) {
    UserSettings current = base;
    f.change(current);
    // Guards the table itself: a row that sets a field to its default would change nothing, and
    // the merge would have nothing to show.
    ASSERT_NE(current, base) << f.field;
    // For window_width the file now says 1280 and the instance moved from the default 1920 to
    // 1000, so the result is 1000 with all the rest, such as the height of 800, from the file.
    UserSettings expected = disk;
    (f.expect ? f.expect : f.change)(expected);
    EXPECT_EQ(Settings::mergeUserSettings(disk, base, current), expected) << f.field;
  }
  EXPECT_EQ(Settings::mergeUserSettings(disk, base, base), disk) << "nothing changed, nothing taken";
}

// The override lists are maps by action: what this instance changed since
// it last read or wrote the file (a binding set, changed, unbound or put
// back to its default) is taken, every other action keeps the file's entry.
TEST(SettingsMerge, OverrideListsMergeByAction) {
  using H = std::vector<HotkeyOverride>;
  const HotkeyOverride closeCtrlW{"close_tab", 'w', true, false, false, false};
  const HotkeyOverride quitCtrlQ{"quit_app", 'q', true, false, false, false};
  const HotkeyOverride quitCtrlX{"quit_app", 'x', true, false, false, false};
  const HotkeyOverride saveUnbound{"save", 0, false, false, false, false};
  const HotkeyOverride findF9{"find", 0x89, false, false, false, false};
  const HotkeyOverride findF7{"find", 0x87, false, false, false, false};
  const HotkeyOverride future{"an_action_of_a_newer_build", 'z', true, false, false, false};
  const struct {
    const char* what;
    // Lists are compared in order. Once a change is taken, the result need not follow the file:
    // save comes before the file's quit_app, and the unknown name ends up behind close_tab and
    // find. With nothing changed, the file's order stays.
    H disk, base, current, expected;
  } hotkeys[] = {
      {"another window's binding stays beside this one's", {closeCtrlW}, {}, {quitCtrlQ}, {closeCtrlW, quitCtrlQ}},
      {"a binding put back to its default leaves the file, the other's stays",
       {closeCtrlW, quitCtrlQ}, {quitCtrlQ}, {}, {closeCtrlW}},
      {"an unbound action is a change like any other", {quitCtrlQ}, {}, {saveUnbound}, {saveUnbound, quitCtrlQ}},
      {"an action both changed takes this instance's", {quitCtrlQ}, {}, {quitCtrlX}, {quitCtrlX}},
      {"an action only the other changed keeps the file's", {findF7}, {findF9}, {findF9}, {findF7}},
      {"an action the other put back to its default stays at it", {}, {findF9, quitCtrlQ},
       {findF9, quitCtrlX}, {quitCtrlX}},
      {"names this build does not know stay", {future, closeCtrlW}, {}, {findF9}, {closeCtrlW, findF9, future}},
      {"the file's duplicates of an untouched action stay in order", {findF7, findF9}, {}, {quitCtrlQ},
       {findF7, findF9, quitCtrlQ}},
      {"nothing changed: the file's list as it is", {quitCtrlQ, closeCtrlW}, {findF9}, {findF9},
       {quitCtrlQ, closeCtrlW}},
  };
  // Take the row with an empty file: find is F9 in both base and current, so its absence from the
  // file wins, while quit_app went from Ctrl+Q to Ctrl+X and is taken. Only Ctrl+X is left.
  for (const auto& c : hotkeys) {
    UserSettings disk, base, current;
    disk.hotkey_overrides = c.disk;
    base.hotkey_overrides = c.base;
    current.hotkey_overrides = c.current;
    EXPECT_EQ(Settings::mergeUserSettings(disk, base, current).hotkey_overrides, c.expected) << c.what;
  }

  using V = std::vector<HelperVisibilityOverride>;
  const struct {
    const char* what;
    // The same rule for flags. In the second row save is in base but not in current, which counts
    // as a change, so it is removed although the file still has it.
    V disk, base, current, expected;
  } helper[] = {
      {"another window's flag stays beside this one's", {{"next_tab", true}}, {}, {{"save", false}},
       {{"next_tab", true}, {"save", false}}},
      {"a flag put back to its default leaves the file, the other's stays",
       {{"save", false}, {"next_tab", true}}, {{"save", false}}, {}, {{"next_tab", true}}},
  };
  for (const auto& c : helper) {
    UserSettings disk, base, current;
    disk.helper_visibility_overrides = c.disk;
    base.helper_visibility_overrides = c.base;
    current.helper_visibility_overrides = c.current;
    EXPECT_EQ(Settings::mergeUserSettings(disk, base, current).helper_visibility_overrides, c.expected) << c.what;
  }
}

// Two instances started on the same settings: each writes the value it
// changed over what the other wrote, and neither undoes the other.
TEST_F(SettingsOnDisk, TwoInstancesKeepEachOthersChanges) {
  testsupport::writeAll(path(), R"({"theme_name": "Nord", "font_size": 14, "tab_width": 4})");
  const UserSettings firstBase = Settings::loadUserSettings();
  // Read before either save, so this base still holds the old theme and size when the second
  // instance writes.
  const UserSettings secondBase = Settings::loadUserSettings();
  UserSettings first = firstBase;
  first.theme_name = "Dracula";
  ASSERT_TRUE(Settings::saveUserSettings(first, &firstBase));
  UserSettings second = secondBase;
  second.font_size = 20;
  // The second record still says Nord, but so does its base, so the theme counts as untouched and
  // Dracula is kept from the file. Only the size, 14 to 20, is taken.
  ASSERT_TRUE(Settings::saveUserSettings(second, &secondBase));
  const UserSettings now = Settings::loadUserSettings();
  EXPECT_EQ(now.theme_name, "Dracula");
  EXPECT_EQ(now.font_size, 20);
  EXPECT_EQ(now.tab_width, 4);

  // A file broken since counts as what the instance last knew.
  testsupport::writeAll(path(), "{not json");
  UserSettings third = firstBase;
  third.tab_width = 2;
  ASSERT_TRUE(Settings::saveUserSettings(third, &firstBase));
  // The theme is Nord again: the broken text has nothing to merge, and third was copied from
  // firstBase, which predates Dracula.
  EXPECT_EQ(Settings::loadUserSettings(), third);
}

// Another instance stopped (SIGSTOP) while it holds the settings folder's
// lock: a save waits a bounded time, then writes this instance's settings
// without merging, and says so; it never hangs.
TEST_F(SettingsOnDisk, AStoppedInstanceHoldingTheLockDoesNotBlockASave) {
  testsupport::writeAll(path(), R"({"theme_name": "Nord", "font_size": 14})");
  const UserSettings base = Settings::loadUserSettings();
  const std::string folder = std::filesystem::path(path()).parent_path().string();
  std::filesystem::create_directories(folder);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // The child opens the folder itself because flock belongs to the open file description; one
    // shared with the parent would not conflict in the same way.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    // _exit leaves without running the test program's exit handlers or flushing its copied output
    // buffers a second time. A child that fails here exits instead of stopping, which the parent's
    // WIFSTOPPED check catches.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    ::raise(SIGSTOP);
    ::_exit(0);
  }
  int status = 0;
  // WUNTRACED makes the wait return when the child stops. It stops only after taking the lock, so
  // the lock is surely held from here on, with no sleep needed.
  ASSERT_EQ(::waitpid(holder, &status, WUNTRACED), holder);
  ASSERT_TRUE(WIFSTOPPED(status));
  const auto saved = Settings::lock_wait;
  // Shortened so the test waits a fifth of a second. The value is shared by the whole process, so
  // it is restored right after the save.
  Settings::lock_wait = std::chrono::milliseconds(200);
  UserSettings mine = base;
  mine.font_size = 20;
  bool unmerged = false;
  // The result is kept and checked later: a fatal assertion here would return with the short wait
  // in force and the child still stopped.
  const Result<void> written = Settings::saveUserSettings(mine, &base, &unmerged);
  Settings::lock_wait = saved;
  ::kill(holder, SIGKILL);
  // Reaping the killed child makes sure its descriptors are closed and the lock released before
  // the next save tries for it.
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  ASSERT_TRUE(written);
  EXPECT_TRUE(unmerged);
  EXPECT_EQ(Settings::loadUserSettings(), mine);
  EXPECT_NE(logText().find("saving without merging"), std::string::npos);
  // The lock free again, a save merges as before.
  unmerged = true;
  // The flag is set to true beforehand, so finding it false shows that the save wrote it and did
  // not merely leave it alone.
  ASSERT_TRUE(Settings::saveUserSettings(mine, &base, &unmerged));
  EXPECT_FALSE(unmerged);
}

// Takes the place of write(2) and fails the way a full disk does: it returns -1 with errno set to
// ENOSPC, which the save must report as NoSpaceLeft.
ssize_t settingsWriteOnFullDisk(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

TEST_F(SettingsOnDisk, AFailedSaveIsReturnedAndTheOldFileKept) {
  UserSettings s;
  s.font_size = 20;
  ASSERT_TRUE(Settings::saveUserSettings(s));
  const std::string before = testsupport::readAll(path());
  // atomicWriteCalls() hands out a reference to a shared table, so the whole table is copied and
  // put back before the first assertion. Otherwise later saves in this process would fail too.
  const utils::AtomicWriteCalls saved = utils::atomicWriteCalls();
  utils::atomicWriteCalls().write = settingsWriteOnFullDisk;
  s.font_size = 22;
  // Record and base are the same object, so the merge has no change to take, yet the write is
  // still attempted and its error returned.
  const auto r = Settings::saveUserSettings(s, &s);
  utils::atomicWriteCalls() = saved;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::NoSpaceLeft);
  EXPECT_EQ(testsupport::readAll(path()), before);
}

// What the window says when settings.json could not be used.
TEST_F(SettingsOnDisk, AProblemWithTheFileIsPutInWords) {
  // The rows share one folder and depend on their order: the first takes the name
  // settings.json.bad, so the second is kept as settings.json.bad.2. In the first row the control
  // character is the 18th on its line, and the message shows it as a code point, not raw.
  const struct {
    std::string text;
    std::string problem;
  } cases[] = {
      {"{\"font_size\": 16,\x01}",
       "Your settings could not be read (settings.json:1:18: invalid literal; last read: '16,<U+0001>'; expected string "
       "literal): "
       "every setting is back to its default. The file was kept as settings.json.bad."},
      {R"({"font_size": 200})",
       "Some of your settings could not be used as they were (the log names them): those are at their default or "
       "nearest allowed value. The original file was kept as settings.json.bad.2."},
      {R"({"font_size": 16})", ""},
  };
  for (const auto& c : cases) {
    testsupport::writeAll(path(), c.text);
    // Fresh for each row, so the empty text expected for the good file cannot be hidden by an
    // earlier message.
    std::string problem;
    (void)Settings::loadUserSettings(&problem);
    EXPECT_EQ(problem, c.problem) << c.text;
  }
}

}  // namespace
