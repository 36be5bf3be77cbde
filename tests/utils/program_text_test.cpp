// The program's own texts (messages of the compiler, the machine, the
// harness and the window) are ASCII: the story panel and the interface draw
// printable ASCII only and every other byte as "?". This reads the string and
// character literals of every source file of the program and of the harness
// and refuses any that holds a byte or an escape above 0x7F, but for the few
// literals that are data rather than text shown to anyone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct Literal {
  std::size_t line = 0;
  std::string text;  // as written, quotes and prefix included
};

bool identifierByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The identifier that ends just before `at` (a literal's prefix: u8, L, R...).
std::string_view wordBefore(std::string_view src, std::size_t at) {
  std::size_t from = at;
  while (from > 0 && identifierByte(src[from - 1])) --from;
  return src.substr(from, at - from);
}

// The string and character literals of a C++ source, comments skipped. A
// quote inside a number (1'000) is a digit separator, not a literal.
std::vector<Literal> literals(std::string_view src) {
  std::vector<Literal> out;
  std::size_t line = 1;
  std::size_t i = 0;
  auto advanceTo = [&](std::size_t end) {
    line += static_cast<std::size_t>(std::count(src.begin() + static_cast<std::ptrdiff_t>(i),
                                                src.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
    i = end;
  };
  while (i < src.size()) {
    const char c = src[i];
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      advanceTo(std::min(src.find('\n', i), src.size()));
    } else if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
      const std::size_t end = src.find("*/", i + 2);
      advanceTo(end == std::string_view::npos ? src.size() : end + 2);
    } else if (c == '"' || c == '\'') {
      const std::string_view prefix = wordBefore(src, i);
      if (c == '\'' && !prefix.empty() && prefix != "u8" && prefix != "u" && prefix != "U" && prefix != "L") {
        ++i;  // a digit separator
        continue;
      }
      const std::size_t start = i - prefix.size();
      std::size_t end = i + 1;
      if (c == '"' && prefix.ends_with('R')) {
        const std::size_t open = src.find('(', end);
        const std::string close = ")" + std::string(src.substr(end, open - end)) + "\"";
        end = src.find(close, open);
        end = end == std::string_view::npos ? src.size() : end + close.size();
      } else {
        while (end < src.size() && src[end] != c && src[end] != '\n') end += src[end] == '\\' ? 2 : 1;
        end = std::min(end + 1, src.size());
      }
      out.push_back({line, std::string(src.substr(start, end - start))});
      advanceTo(end);
    } else {
      ++i;
      if (c == '\n') ++line;
    }
  }
  return out;
}

// Whether a literal holds a byte above 0x7F, written as it is or as an escape
// (\x80 and above, \u, \U, an octal escape of 0200 and above).
bool beyondAscii(std::string_view literal) {
  for (std::size_t i = 0; i < literal.size(); ++i) {
    const auto b = static_cast<unsigned char>(literal[i]);
    if (b >= 0x80) return true;
    if (literal[i] != '\\' || i + 1 >= literal.size()) continue;
    const char e = literal[++i];
    if (e == 'u' || e == 'U') return true;
    if (e == 'x') {
      unsigned value = 0;
      while (i + 1 < literal.size() && std::isxdigit(static_cast<unsigned char>(literal[i + 1])) != 0) {
        value = value * 16 + static_cast<unsigned>(std::stoi(std::string(1, literal[++i]), nullptr, 16));
        if (value >= 0x80) return true;
      }
    } else if (e >= '0' && e <= '7') {
      unsigned value = static_cast<unsigned>(e - '0');
      for (int n = 0; n < 2 && i + 1 < literal.size() && literal[i + 1] >= '0' && literal[i + 1] <= '7'; ++n) {
        value = value * 8 + static_cast<unsigned>(literal[++i] - '0');
      }
      if (value >= 0x80) return true;
    }
  }
  return false;
}

// Literals that are bytes of a file format, never shown as text.
struct Allowed {
  std::string_view file;
  std::string_view literal;
};
constexpr Allowed kAllowed[] = {
    {"src/utils/byte_text.h", R"("\xEF\xBB\xBF")"},          // the byte-order mark a source may begin with
    {"src/analysis/diagnostics.cpp", R"("\xEF\xBB\xBF")"},   // the same, skipped before columns are counted
    {"src/runtime/state.cpp", R"("\xEF\xBF\xBD")"},          // U+FFFD for a name that is not UTF-8, in a save file
};

bool allowed(std::string_view file, std::string_view literal) {
  return std::any_of(std::begin(kAllowed), std::end(kAllowed),
                     [&](const Allowed& a) { return a.file == file && a.literal == literal; });
}

TEST(ProgramText, TheLiteralReaderFindsWhatItMust) {
  const std::string src =
      "// \"not\" a literal\n"
      "/* 'nor' \"this\" */ int n = 1'000;\n"
      "auto a = \"x\\\"y\"; char c = 'q'; auto r = R\"d(a \" b)d\"; auto u = u8\"v\";\n"
      "auto e = \"\xE2\x80\xA6\";\n";
  const auto found = literals(src);
  std::vector<std::string> texts;
  for (const auto& l : found) texts.push_back(std::to_string(l.line) + " " + l.text);
  const std::vector<std::string> expected = {"3 \"x\\\"y\"", "3 'q'", "3 R\"d(a \" b)d\"", "3 u8\"v\"",
                                             "4 \"\xE2\x80\xA6\""};
  EXPECT_EQ(texts, expected);

  const struct {
    std::string_view literal;
    bool beyond;
  } cases[] = {
      {"\"...\"", false},      {"\"\xE2\x80\xA6\"", true}, {R"("\u2026")", true}, {R"("\U00002026")", true},
      {R"("\xE2\x80")", true}, {R"("\x1b[0m")", false},     {R"("\x7F")", false},   {R"("\200")", true},
      {R"("\177")", false},    {R"("\\u")", false},         {R"("\0")", false},
  };
  for (const auto& c : cases) EXPECT_EQ(beyondAscii(c.literal), c.beyond) << c.literal;
}

TEST(ProgramText, EveryLiteralOfTheProgramAndTheHarnessIsAscii) {
  const fs::path root = MIRVEL_SOURCE_DIR;
  std::vector<std::string> offenders;
  std::size_t files = 0;
  for (const char* dir : {"src", "tools"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      ++files;
      const std::string relative = entry.path().lexically_relative(root).generic_string();
      for (const auto& l : literals(testsupport::readAll(entry.path().string()))) {
        if (beyondAscii(l.text) && !allowed(relative, l.text)) {
          offenders.push_back(relative + ":" + std::to_string(l.line) + ": " + l.text);
        }
      }
    }
  }
  EXPECT_GT(files, 300u);  // the walk found the sources
  EXPECT_EQ(offenders, std::vector<std::string>{}) << "write \"...\" for an ellipsis, ASCII quotes and dashes";
}

}  // namespace
