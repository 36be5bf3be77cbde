/*
 * Checks the theme side of the configuration: the built-in colour sets, the table that maps a
 * section and key to a colour, the choice of the active theme, and the reading of themes from
 * JSON. Most tests go through config::theme_colors, whose entries carry a section, a key, a
 * fallback default and an accessor, so one loop can compare whole themes without naming each
 * member. The selection tests change the shared theme list and active index, which their fixture
 * puts back after each test. The parsing tests build JSON text from small pieces, the folder tests
 * write real files into a temporary directory, and the last test feeds the help document's own
 * examples to the same parser.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "config/builtin_docs.h"
#include "config/custom_themes.h"
#include "config/theme.h"

namespace {

using config::Theme;
using config::ThemeDefault;
using config::custom_themes::parseHexColor;
using config::custom_themes::parseThemeFile;
using rendering::color::Color;

// Splits 0xRRGGBB into channels by shifting and masking, then scales each to 0..1. For 0x2e3440
// the result is 46/255, 52/255 and 64/255, with alpha 1 unless one is given.
Color hex(unsigned rgb, float alpha = 1.0f) {
  return Color{static_cast<float>((rgb >> 16) & 0xff) / 255.0f, static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
               static_cast<float>(rgb & 0xff) / 255.0f, alpha};
}

// Linear search by section and key; top-level colours have an empty section. An unknown pair
// records a failure without stopping the test, and the first entry is returned so that callers
// still hold a valid reference.
const config::ThemeColorInfo& colorInfo(std::string_view section, std::string_view key) {
  for (const auto& info : config::theme_colors) {
    if (info.section == section && info.key == key) return info;
  }
  ADD_FAILURE() << "no colour " << section << "." << key;
  return config::theme_colors[0];
}

Color colorOf(const Theme& theme, std::string_view section, std::string_view key) {
  // The accessor is handed a mutable theme, hence the copy. The colour must leave by value, since
  // the copy dies on return.
  Theme copy = theme;
  return colorInfo(section, key).get(copy);
}

TEST(BuiltinThemes, NamesAndOrder) {
  // The position in this list matters as well as the name: the tests below refer to built-in
  // themes by index, so 3 means Monokai and 9 means Catppuccin Latte.
  const char* names[] = {"Nord",         "Dracula", "Gruvbox Dark",  "Monokai",       "Catppuccin Mocha",
                         "Nord Light",   "Alucard", "Gruvbox Light", "Monokai Light", "Catppuccin Latte"};
  ASSERT_EQ(Theme::builtin_count, 10u);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(Theme::themes[i].name, names[i]);
}

TEST(BuiltinThemes, SpotChecksAgainstTheDesignTable) {
  struct Case {
    // Index into Theme::themes, in the order checked by NamesAndOrder.
    std::size_t theme;
    const char* section;
    const char* key;
    Color expected;
  };
  const Case cases[] = {
      {0, "", "bg", hex(0x2e3440)},
      {0, "menu_bar", "hover_bg", hex(0x3b4252, 0.75f)},
      {0, "editor", "current_line_bg", hex(0x3b4252, 0.25f)},
      {1, "controls", "bg_hover", hex(0x6272a4, 0.60f)},
      {1, "editor", "status_bar_text", hex(0x6272a4)},
      {2, "syntax", "operator", hex(0xfe8019)},
      {3, "editor", "selection_bg", hex(0x49483e, 0.60f)},
      {4, "editor", "indent_guide_active", hex(0x585b70, 0.70f)},
      {5, "editor", "cursor", hex(0x2e3440)},
      {5, "", "accent", hex(0x6b8f4c)},
      {6, "controls", "accent_fg", hex(0xffffff)},
      {6, "controls", "bg_active", hex(0xcfcfde, 0.85f)},
      {6, "find_bar", "button_hover_bg", hex(0x635d80, 0.40f)},
      {7, "editor", "diff_deleted", hex(0x9d0006)},
      {8, "syntax", "number", hex(0x7e3bd0)},
      {8, "editor", "minimap_bg", hex(0xf0f0f0, 0.70f)},
      {9, "controls", "focus_ring", hex(0x8839ef, 0.50f)},
      {9, "diagnostics", "warning_underline", hex(0xdf8e1d)},
  };
  for (const auto& c : cases) {
    const Color got = colorOf(Theme::themes[c.theme], c.section, c.key);
    EXPECT_EQ(got, c.expected) << Theme::themes[c.theme].name << " " << c.section << "." << c.key;
  }
}

// Both sets collapse duplicates. If two entries shared a key or pointed at the same member, the
// matching set would hold 77 items instead of 78 and the size check would fail.
TEST(BuiltinThemes, ColourTableCoversEveryMemberOnce) {
  // The colours are the record's leading members, 78 of them.
  ASSERT_EQ(offsetof(Theme, name), config::theme_color_count * sizeof(Color));
  Theme theme;
  std::set<std::string> names;
  // Addresses are all taken inside the one theme object above, so equal pointers mean the same
  // member.
  std::set<const Color*> members;
  for (const auto& info : config::theme_colors) {
    names.insert(std::string(info.section) + "." + std::string(info.key));
    members.insert(&info.get(theme));
  }
  EXPECT_EQ(names.size(), config::theme_color_count);
  EXPECT_EQ(members.size(), config::theme_color_count);
  // Record order: bg, accent, then the groups.
  EXPECT_EQ(&config::theme_colors[0].get(theme), &theme.bg);
  // Spot checks at the start, middle and end pin the order of the table: an entry inserted or
  // moved before index 20 or 77 shifts these addresses.
  EXPECT_EQ(&config::theme_colors[20].get(theme), &theme.editor.selection_bg);
  EXPECT_EQ(&config::theme_colors[77].get(theme), &theme.controls.focus_ring);
  // The fallback names the default that fills a colour when a theme file gives none. These four
  // are not all required defaults: gutter, active_bg and selection_bg may themselves be absent.
  EXPECT_EQ(colorInfo("editor", "cursor").fallback, ThemeDefault::text);
  EXPECT_EQ(colorInfo("syntax", "comment").fallback, ThemeDefault::gutter);
  EXPECT_EQ(colorInfo("tab_bar", "inactive_bg").fallback, ThemeDefault::active_bg);
  EXPECT_EQ(colorInfo("controls", "bg_disabled").fallback, ThemeDefault::selection_bg);
}

// The theme list and the active index outlive a test, so a test that selects or adds themes must
// use this fixture or it would affect those that run after it.
class ThemeSelection : public ::testing::Test {
 protected:
  void TearDown() override {
    config::themeList().reset();
    // Index 0 is a built-in, so it is valid whatever custom themes the test had set.
    config::makeThemeActive(0);
  }
};

TEST_F(ThemeSelection, ByNameIsExactAndFallsBackToNord) {
  config::selectThemeByName("Monokai");
  EXPECT_EQ(config::activeThemeIndex(), 3u);
  EXPECT_EQ(config::activeTheme().name, "Monokai");
  EXPECT_EQ(config::activeTheme().bg, hex(0x272822));

  config::makeThemeActive(0);
  config::selectThemeByName("nord");  // case matters: falls back, not a match
  EXPECT_EQ(config::activeThemeIndex(), 0u);
  EXPECT_EQ(config::activeTheme().name, "Nord");
  config::selectThemeByName("");
  EXPECT_EQ(config::themeList()[config::activeThemeIndex()].name, "Nord");
}

TEST_F(ThemeSelection, CyclingWrapsAndCustomThemesFollowTheBuiltins) {
  config::selectThemeByName("Catppuccin Latte");
  EXPECT_EQ(config::activeThemeIndex(), 9u);
  // With ten themes in the list, the step from index 9 wraps to 0.
  config::cycleTheme();
  EXPECT_EQ(config::activeTheme().name, "Nord");

  // Starts as a copy of Gruvbox Dark and takes the name of a built-in. The odd background 0x010203
  // is what tells it apart from the real Dracula in the checks below.
  Theme custom = Theme::themes[2];
  custom.name = "Dracula";
  custom.bg = hex(0x010203);
  Theme other = Theme::themes[0];
  other.name = "Zed";
  // Custom themes are appended in the order given: ten built-ins put them at indices 10 and 11.
  config::themeList().setCustomThemes({custom, other});
  ASSERT_EQ(config::themeList().size(), 12u);
  EXPECT_EQ(config::themeList()[10].bg, hex(0x010203));

  // The built-in of the same name wins the choice by name ...
  config::selectThemeByName("Dracula");
  EXPECT_EQ(config::activeThemeIndex(), 1u);
  EXPECT_EQ(config::activeTheme().bg, hex(0x282a36));
  // ... but the custom one is reachable by cycling.
  config::makeThemeActive(9);
  // The same step from 9 that wrapped earlier now reaches 10, because the list has grown to
  // twelve.
  config::cycleTheme();
  EXPECT_EQ(config::activeThemeIndex(), 10u);
  EXPECT_EQ(config::activeTheme().bg, hex(0x010203));
  config::selectThemeByName("Zed");
  EXPECT_EQ(config::activeThemeIndex(), 11u);
  config::cycleTheme();
  EXPECT_EQ(config::activeThemeIndex(), 0u);

  // These helpers take the index and the count as arguments and do not depend on the list. With 12
  // themes, going back from 0 gives 11 and going on from 11 gives 0.
  EXPECT_EQ(config::previousThemeIndex(0, 12), 11u);
  EXPECT_EQ(config::previousThemeIndex(5, 12), 4u);
  EXPECT_EQ(config::nextThemeIndex(11, 12), 0u);
}

// The leading # is optional and case does not matter, but nothing is trimmed. Six digits mean
// alpha 1; with eight, the last pair is alpha, so 80 gives 128/255. The sign in the middle of one
// case guards against a number parser that would accept it.
TEST(ParseHexColor, AcceptsOnlySixOrEightHexDigits) {
  struct Case {
    const char* text;
    std::optional<Color> expected;
  };
  const Case cases[] = {
      {"#2e3440", hex(0x2e3440)},
      {"2e3440", hex(0x2e3440)},
      {"#2E3440", hex(0x2e3440)},
      {"#00000080", Color{0, 0, 0, 128.0f / 255.0f}},
      {"ffffffff", Color{1, 1, 1, 1}},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"#fff", std::nullopt},
      {"#fffff", std::nullopt},
      {"#fffffff", std::nullopt},
      {"#fffffffff", std::nullopt},
      {" #ffffff", std::nullopt},
      {"#ffffff ", std::nullopt},
      {"##ffffff", std::nullopt},
      {"#gfffff", std::nullopt},
      {"#ff+fff", std::nullopt},
      {"red", std::nullopt},
  };
  // The quotes in the message make leading and trailing blanks visible.
  for (const auto& c : cases) EXPECT_EQ(parseHexColor(c.text), c.expected) << '"' << c.text << '"';
}

// The four required defaults, without the outer braces, so that a test can append more sections
// after them. The values all differ, which lets a check tell which default filled a colour.
const char* const minimal_defaults =
    R"("defaults": {"bg": "#101010", "text": "#202020", "border": "#303030", "accent": "#404040"})";

// Joins pieces by appending (g++ 12 warns falsely on some `+` chains).
std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (auto piece : pieces) out.append(piece);
  return out;
}

// Adds the outer braces, so a body is a list of members such as minimal_defaults followed by a
// comma and a section.
std::optional<Theme> parse(const std::string& body) { return parseThemeFile(cat({"{", body, "}"}), "Mine"); }

TEST(ParseThemeFile, FourDefaultsGiveACompleteTheme) {
  const auto theme = parse(minimal_defaults);
  ASSERT_TRUE(theme);
  EXPECT_EQ(theme->name, "Mine");
  const Color bg = hex(0x101010), text = hex(0x202020), border = hex(0x303030), accent = hex(0x404040);
  Theme t = *theme;
  for (const auto& info : config::theme_colors) {
    // Only bg, text and accent lead to their own value here. The other fallbacks, such as gutter
    // or selection_bg, are not in the file and so end at border.
    const Color expected = info.fallback == ThemeDefault::bg     ? bg
                           : info.fallback == ThemeDefault::text ? text
                           : info.fallback == ThemeDefault::accent ? accent
                                                                   : border;
    EXPECT_EQ(info.get(t), expected) << info.section << "." << info.key;
  }
  EXPECT_EQ(t.menu_bar.hover_bg, border);
  EXPECT_EQ(t.tab_bar.inactive_bg, border);
  // Two steps: comment falls back to gutter, and the missing gutter takes border, 0x303030.
  EXPECT_EQ(t.syntax.comment, border);
}

TEST(ParseThemeFile, EveryKeyIsReadIntoItsColour) {
  // Write Nord (opaque colours only, alpha read back in 1/255 steps) as a file.
  const Theme& nord = Theme::themes[0];
  Theme copy = nord;
  // Writes eight digits, alpha included. Adding 0.5 before the cast rounds to the nearest step;
  // plain truncation could turn a channel stored just under 46 into 45.
  auto toHex = [](const Color& c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", static_cast<int>(c.r * 255.0f + 0.5f),
                  static_cast<int>(c.g * 255.0f + 0.5f), static_cast<int>(c.b * 255.0f + 0.5f),
                  static_cast<int>(c.a * 255.0f + 0.5f));
    return std::string(buf);
  };
  // The loop below skips bg and accent because they have no section, so they must come from the
  // defaults. Text and border are black, so a key the parser missed would tend to show up as a
  // wrong colour.
  std::string body = cat({R"("defaults": {"bg": ")", toHex(nord.bg), R"(", "text": "#000000", "border": "#000000", )",
                          R"("accent": ")", toHex(nord.accent), R"("})"});
  std::string current;
  for (const auto& info : config::theme_colors) {
    if (info.section.empty()) continue;
    // Relies on the table keeping the entries of a section together. A section split in two would
    // be written twice, and the parser rejects a repeated section.
    if (info.section != current) {
      // The first section has nothing to close; later ones first end the one before. The last is
      // closed after the loop.
      body += current.empty() ? ", \"" : "}, \"";
      current = info.section;
      body += current + "\": {";
    } else {
      body += ", ";
    }
    body += cat({"\"", info.key, "\": \"", toHex(info.get(copy)), "\""});
  }
  body += "}";
  const auto theme = parse(body);
  ASSERT_TRUE(theme) << body;
  Theme t = *theme;
  for (const auto& info : config::theme_colors) {
    const Color want = info.get(copy);
    const Color got = info.get(t);
    // Red, green and blue are whole 255ths and must come back exactly. Alpha need not be: 0.75 is
    // 191.25 steps, is written as bf and reads back as 191/255, about 0.749, hence the tolerance.
    EXPECT_EQ(got.r, want.r) << info.section << "." << info.key;
    EXPECT_EQ(got.g, want.g) << info.section << "." << info.key;
    EXPECT_EQ(got.b, want.b) << info.section << "." << info.key;
    EXPECT_NEAR(got.a, want.a, 1.0f / 255.0f) << info.section << "." << info.key;
  }
}

TEST(ParseThemeFile, BadColoursFallBackOrDropTheFile) {
  const std::string defaults_bad_accent =
      R"("defaults": {"bg": "#101010", "text": "#202020", "border": "#303030", "accent": "#40404g"})";
  // Accent is a required default, so a value that does not parse drops the whole file.
  EXPECT_FALSE(parse(defaults_bad_accent));

  auto theme = parse(cat({minimal_defaults, R"(, "editor": {"cursor": "#40404g", "text": "#abcdef"})"}));
  ASSERT_TRUE(theme);
  // A bad colour in a section counts as missing. The cursor then takes the text default, 0x202020,
  // and not the 0xabcdef that the same section gives for its own text.
  EXPECT_EQ(theme->editor.cursor, hex(0x202020));
  EXPECT_EQ(theme->editor.text, hex(0xabcdef));

  // Optional defaults that do not parse take "border".
  theme = parse(R"("defaults": {"bg": "#101010", "text": "#202020", "border": "#303030", "accent": "#404040",
                   "gutter": "nope", "selection_bg": "#505050"})");
  ASSERT_TRUE(theme);
  EXPECT_EQ(theme->editor.gutter, hex(0x303030));
  EXPECT_EQ(theme->editor.selection_bg, hex(0x505050));
}

TEST(ParseThemeFile, NullCountsAsAbsent) {
  const auto plain = parse(minimal_defaults);
  ASSERT_TRUE(plain);
  const auto null_section = parse(cat({minimal_defaults, R"(, "panel": null)"}));
  // The null stands before a good key, so this also shows that reading goes on after it.
  const auto null_key = parse(cat({minimal_defaults, R"(, "panel": {"bg": null, "border": "#ffffff"})"}));
  ASSERT_TRUE(null_section);
  ASSERT_TRUE(null_key);
  EXPECT_EQ(null_section->panel.bg, plain->panel.bg);
  EXPECT_EQ(null_key->panel.bg, plain->panel.bg);
  EXPECT_EQ(null_key->panel.border, hex(0xffffff));
  // Unknown keys are skipped with their values, at the top level and inside a section.
  const auto extra = parse(cat({minimal_defaults,
                                 R"(, "extra": [1, 2, {"x": null}], "panel": {"shadow": [1, 2, 3], "bg": "#010101"})"}));
  ASSERT_TRUE(extra);
  // This key follows an unknown one holding an array, so it is read only if exactly that value was
  // skipped.
  EXPECT_EQ(extra->panel.bg, hex(0x010101));
}

TEST(ParseThemeFile, MalformedFilesAreDropped) {
  // Valid on its own, so in the cases built on it the added part alone is the reason for
  // rejection: trailing content, a repeated section or key, a value of the wrong type, or bad JSON
  // inside an unknown key. A wrong type drops the file, whereas a string that is not a colour only
  // falls back.
  const std::string d = minimal_defaults;
  const std::string cases[] = {
      "",
      "{",
      "[]",
      "\"text\"",
      "{}",
      R"({"defaults": null})",
      R"({"defaults": {"bg": "#101010", "text": "#202020", "border": "#303030"}})",
      cat({"{", d, "} {}"}),
      cat({"{", d, "} x"}),
      cat({"{", d, R"(, "panel": {"bg": "#111111"}, "panel": {"bg": "#111111"}})"}),
      cat({"{", d, R"(, "panel": {"bg": "#111111", "bg": "#111111"}})"}),
      cat({"{", d, ", ", d, "}"}),
      cat({"{", d, R"(, "panel": {"bg": 3}})"}),
      cat({"{", d, R"(, "panel": {"bg": ["#111111"]}})"}),
      cat({"{", d, R"(, "panel": 3})"}),
      cat({"{", d, R"(, "panel": []})"}),
      cat({"{", d, R"(, "panel": "#111111"})"}),
      R"({"defaults": {"bg": "#101010", "text": 5, "border": "#303030", "accent": "#404040"}})",
      cat({"{", d, R"(, "extra": [1, 2,]})"}),
  };
  for (const auto& text : cases) EXPECT_FALSE(parseThemeFile(text, "x")) << text;
}

// Gives each test its own directory, named after the test, so files of one cannot appear in the
// listing of another.
class ThemeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("mirvel-themes-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Files left by an interrupted run would be loaded along with the test's own.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // loader reads it.
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

  std::filesystem::path dir_;
};

// All files in the first list hold a valid theme, so those left out fail on their name alone: the
// extension must be exactly .json in lower case, at the end, with something before it.
TEST_F(ThemeFolder, LoadsQualifyingFilesSortedByBytes) {
  const std::string good = cat({"{", minimal_defaults, "}"});
  for (const char* name : {"zeta.json", "Alpha.json", "beta.json", "Dracula.json", "Theme.JSON", "notes.txt",
                           "a.json.bak", ".json"}) {
    write(name, good);
  }
  // A file that does not parse is left out without stopping the others from loading.
  write("broken.json", "{\"defaults\": ");
  std::filesystem::create_directory(dir_ / "dir.json");
  // The target is a valid theme with a good name; the link is still not listed.
  std::filesystem::create_symlink(dir_ / "zeta.json", dir_ / "link.json");

  const auto themes = config::custom_themes::loadCustomThemesFrom(dir_);
  std::vector<std::string> names;
  for (const auto& t : themes) names.push_back(t.name);
  // Byte order puts capitals before small letters, so Dracula (0x44) precedes beta (0x62). Sharing
  // a built-in's name does not exclude a file.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Dracula", "beta", "zeta"}));
}

TEST_F(ThemeFolder, MissingFolderGivesNoThemes) {
  // A folder that does not exist is an ordinary case and yields an empty list.
  EXPECT_TRUE(config::custom_themes::loadCustomThemesFrom(dir_ / "absent").empty());
  write("Zeta.json", cat({"{", minimal_defaults, "}"}));
  write("alpha.json", cat({"{", minimal_defaults, "}"}));
  const auto themes = config::custom_themes::loadCustomThemesFrom(dir_);
  ASSERT_EQ(themes.size(), 2u);
  // An order that ignored case would put alpha first.
  EXPECT_EQ(themes[0].name, "Zeta");
  EXPECT_EQ(themes[1].name, "alpha");
}

}  // namespace

namespace {

// The JSON examples of the themes help document.
std::vector<std::string> documentExamples() {
  const std::string_view doc = config::builtin_docs::document("themes.md");
  std::vector<std::string> blocks;
  for (std::size_t at = doc.find("```json\n"); at != std::string_view::npos; at = doc.find("```json\n", at)) {
    // Steps over the opening fence: three backticks, json and the newline make 8 characters.
    at += 8;
    const std::size_t end = doc.find("```", at);
    blocks.emplace_back(doc.substr(at, end - at));
    // Resumes after the closing fence, so the next search looks only at later text.
    at = end + 3;
  }
  return blocks;
}

TEST(ThemesHelpDocument, IsEmbeddedAndItsExamplesLoad) {
  const std::string_view doc = config::builtin_docs::document("themes.md");
  ASSERT_FALSE(doc.empty());
  EXPECT_TRUE(doc.starts_with("# Themes\n"));
  EXPECT_NE(doc.find("~/.config/mirvel/themes/"), std::string_view::npos);
  // An unknown document name gives an empty view, which is why the check that themes.md is not
  // empty comes first.
  EXPECT_TRUE(config::builtin_docs::document("missing.md").empty());

  const auto examples = documentExamples();
  // The order counts too: the first example is the minimal one, the second the full one. The
  // assertion also guards the indexing below.
  ASSERT_EQ(examples.size(), 2u);
  EXPECT_TRUE(parseThemeFile(examples[0], "Minimal"));
  // The full example is the built-in "Nord" (its three gutter diff colours,
  // which theme files do not document, fall back to the accent).
  const auto full = parseThemeFile(examples[1], "Full");
  ASSERT_TRUE(full);
  Theme got = *full;
  Theme nord = Theme::themes[0];
  for (const auto& info : config::theme_colors) {
    // Leaves out the keys the example does not set, whose fallback differs from Nord's own
    // colours.
    if (info.key.starts_with("diff_")) continue;
    const Color a = info.get(got), b = info.get(nord);
    EXPECT_EQ(a.r, b.r) << info.section << "." << info.key;
    EXPECT_EQ(a.g, b.g) << info.section << "." << info.key;
    EXPECT_EQ(a.b, b.b) << info.section << "." << info.key;
    // The tolerance is one step of an eight-bit alpha, as in the round trip above.
    EXPECT_NEAR(a.a, b.a, 1.0f / 255.0f) << info.section << "." << info.key;
  }
}

}  // namespace
