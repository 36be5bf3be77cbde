/*
 * Turns a folder of JSON files into themes, one file at a time, so that a broken file costs only
 * itself. Each file's text is parsed, then checked for shape, and only then are colours resolved:
 * first the defaults, then every entry of theme_colors, which takes its own colour or the default
 * it names. A wrong JSON type refuses the whole file, whereas a string that is not a valid colour
 * just falls back, except among the four required defaults. Reasons for refusal travel up through
 * `why` into the list of failures.
 */
#include "config/custom_themes.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "config/files.h"
#include "config/json.h"
#include "config/project.h"
#include "utils/file_limits.h"
#include "utils/read_file.h"

namespace config::custom_themes {

namespace {

using JsonValue = config::json::Value;
using rendering::color::Color;

constexpr std::string_view json_suffix = ".json";

// The position here is also the index into section_values in parseThemeFile. A section that
// theme_colors uses but this list lacks would go unchecked, and its colours would silently take
// their fallbacks.
constexpr std::array<std::string_view, 9> sections = {
    "panel", "menu_bar", "tab_bar", "editor", "find_bar", "file_tree", "syntax", "diagnostics", "controls",
};

// The "defaults" keys in ThemeDefault order.
constexpr std::array<std::string_view, 8> default_keys = {
    "bg", "text", "border", "accent", "hover_bg", "active_bg", "gutter", "selection_bg",
};

int hexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `pair` must hold two characters, which parseHexColor ensures by accepting only 6 or 8 digits.
// "80" gives 8 * 16 + 0 = 128, and 128 / 255 is about 0.502.
std::optional<float> hexChannel(std::string_view pair) noexcept {
  const int hi = hexDigit(pair[0]);
  const int lo = hexDigit(pair[1]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<float>(hi * 16 + lo) / 255.0f;
}

// A section's object, or null when absent or given as null. A section of any
// other type breaks the file; so does a colour value that is neither a
// string nor null.
bool sectionIsWellFormed(const JsonValue& section) {
  if (section.is_null()) return true;
  if (!section.is_object()) return false;
  return true;
}

// Only the listed keys are looked at, so unknown keys pass whatever their type. `section` must be
// null or an object, hence sectionIsWellFormed runs first.
bool knownKeysAreStrings(const JsonValue& section, auto&& keys) {
  if (section.is_null()) return true;
  for (const auto& key : keys) {
    const auto it = section.find(std::string(key));
    if (it != section.end() && !it->is_null() && !it->is_string()) return false;
  }
  return true;
}

// The colour under `key` of `section`, when present and parsable.
std::optional<Color> colorOf(const JsonValue* section, std::string_view key) {
  if (section == nullptr || !section->is_object()) return std::nullopt;
  const auto it = section->find(std::string(key));
  if (it == section->end() || !it->is_string()) return std::nullopt;
  return parseHexColor(it->get_ref<const std::string&>());
}

}  // namespace

std::optional<Color> parseHexColor(std::string_view text) noexcept {
  if (text.empty()) return std::nullopt;
  // Only one "#" is dropped; "#" alone leaves no digits and fails the length check below.
  if (text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  Color color;
  // Pair i fills channel i, and the length check keeps i below 4. "#FF8000" gives r = 1, g = about
  // 0.502 and b = 0.
  float* channels[] = {&color.r, &color.g, &color.b, &color.a};
  for (std::size_t i = 0; i * 2 < text.size(); ++i) {
    const auto value = hexChannel(text.substr(i * 2, 2));
    if (!value) return std::nullopt;
    *channels[i] = *value;
  }
  // Six digits fill only three channels, so alpha is set to opaque here.
  if (text.size() == 6) color.a = 255.0f / 255.0f;
  return color;
}

std::optional<Theme> parseThemeFile(std::string_view text, std::string name, std::string* why) {
  const auto refuse = [why](std::string reason) -> std::optional<Theme> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  auto parsed = config::json::parse(text);
  if (!parsed) {
    // "L:C: what" for a syntax error; what went wrong otherwise.
    const auto where = config::json::syntaxError(text);
    return refuse(where ? *where : std::string(describeError(parsed.error())));
  }
  if (!parsed->is_object()) return refuse("the file is not a JSON object");
  const JsonValue& root = *parsed;

  // Shape checks first: any malformed section or colour drops the file.
  const auto malformed = [](std::string_view section) {
    std::string reason(1, '"');
    reason.append(section);
    reason.append("\" is not an object of colour strings");
    return reason;
  };
  // Stays null both when "defaults" is absent and when it is null. That is refused only after the
  // other sections are checked, so a malformed "panel" is reported first.
  const JsonValue* defaults = nullptr;
  if (const auto it = root.find("defaults"); it != root.end()) {
    if (!sectionIsWellFormed(*it) || !knownKeysAreStrings(*it, default_keys)) return refuse(malformed("defaults"));
    if (it->is_object()) defaults = &*it;
  }
  std::array<const JsonValue*, sections.size()> section_values{};
  for (std::size_t s = 0; s < sections.size(); ++s) {
    const auto it = root.find(std::string(sections[s]));
    if (it == root.end()) continue;
    if (!sectionIsWellFormed(*it)) return refuse(malformed(sections[s]));
    if (it->is_null()) continue;
    std::vector<std::string_view> keys;
    // The keys to check come from theme_colors, so a colour added there is checked here too.
    for (const auto& info : theme_colors) {
      if (info.section == sections[s]) keys.push_back(info.key);
    }
    if (!knownKeysAreStrings(*it, keys)) return refuse(malformed(sections[s]));
    // Points into `parsed`, which must outlive the colour lookups below.
    section_values[s] = &*it;
  }
  if (defaults == nullptr) return refuse("the \"defaults\" section is missing");

  // The four required defaults, then the four that fall back to "border".
  std::array<Color, default_keys.size()> resolved{};
  // Relies on "bg", "text", "border" and "accent" being the first four of default_keys. A string
  // such as "red" is refused here just like a missing key.
  for (std::size_t d = 0; d < 4; ++d) {
    const auto color = colorOf(defaults, default_keys[d]);
    if (!color) {
      std::string reason = "\"defaults\" has no colour \"";
      reason.append(default_keys[d]);
      reason.append("\" (written \"#RRGGBB\" or \"#RRGGBBAA\")");
      return refuse(std::move(reason));
    }
    resolved[d] = *color;
  }
  // Read only after the loop above has filled it, since the remaining defaults may need it.
  const Color border = resolved[static_cast<std::size_t>(ThemeDefault::border)];
  for (std::size_t d = 4; d < default_keys.size(); ++d) {
    resolved[d] = colorOf(defaults, default_keys[d]).value_or(border);
  }

  Theme theme;
  for (const auto& info : theme_colors) {
    const Color fallback = resolved[static_cast<std::size_t>(info.fallback)];
    const JsonValue* section = nullptr;
    for (std::size_t s = 0; s < sections.size(); ++s) {
      if (sections[s] == info.section) section = section_values[s];
    }
    // An entry without a section always takes its default. For the others, a missing section, a
    // missing key and an unparsable string all end in the same fallback.
    info.get(theme) = info.section.empty() ? fallback : colorOf(section, info.key).value_or(fallback);
  }
  theme.name = std::move(name);
  return theme;
}

std::vector<Theme> loadCustomThemesFrom(const std::filesystem::path& folder, std::vector<ThemeFailure>* failures) {
  namespace fs = std::filesystem;
  std::vector<Theme> themes;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that is missing or can't be opened yields no themes and records no failure.
  if (ec) return themes;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code status_ec;
    // is_regular_file follows links, so a link to a regular file would pass without the second
    // test.
    if (!entry.is_regular_file(status_ec) || entry.is_symlink(status_ec)) continue;
    const std::string file_name = entry.path().filename().string();
    // The suffix is matched with its case, and a file named just ".json" is skipped because its
    // theme name would be empty.
    if (file_name.size() <= json_suffix.size() || !file_name.ends_with(json_suffix)) continue;
    const auto failed = [&](std::string reason) {
      if (failures) failures->push_back(ThemeFailure{file_name, std::move(reason)});
    };
    try {
      auto text = files::readFile(entry.path().string(), utils::file_limits::kThemeBytes);
      if (!text) {
        failed(std::string(utils::describeFileError(text.error())));
        continue;
      }
      std::string why;
      // The theme is named after its file: "dusk.json" has 9 characters, less 5 for the suffix,
      // which leaves "dusk".
      auto theme = parseThemeFile(*text, file_name.substr(0, file_name.size() - json_suffix.size()), &why);
      if (theme) {
        themes.push_back(std::move(*theme));
      } else {
        failed(std::move(why));
      }
    } catch (const std::exception&) {
      // Out of memory or a failed read: this file is dropped.
      failed("out of memory");
      continue;
    }
  }
  // Directory iteration has no specified order; sorting makes the result the same on each load.
  std::sort(themes.begin(), themes.end(), [](const Theme& a, const Theme& b) { return a.name < b.name; });
  return themes;
}

std::vector<Theme> loadCustomThemes(std::vector<ThemeFailure>* failures) {
  const auto dir = Project::mirvelConfigDir();
  if (!dir) return {};
  return loadCustomThemesFrom(std::filesystem::path(*dir) / "themes", failures);
}

}  // namespace config::custom_themes
