// The vim motions as functions of the text: each case is a text in which "|"
// marks where the cursor starts and "^" where the keys leave it (both at one
// spot: the cursor stays), read by a small driver that calls the motion
// functions the keys name.
#include "editor/vim/line_motions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using editor::vim::BracketPair;
using editor::vim::LineSource;
using editor::vim::PendingChar;
using editor::vim::Position;
namespace vim = editor::vim;

struct MarkedText {
  std::vector<std::string> lines;
  Position start;
  Position end;
};

// Splits `text` at "\n" and takes the markers out, noting where they stood.
MarkedText readMarks(std::string_view text) {
  MarkedText m;
  m.lines.emplace_back();
  bool saw_start = false, saw_end = false;
  for (const char c : text) {
    const Position here{m.lines.size() - 1, m.lines.back().size()};
    if (c == '|') {
      m.start = here, saw_start = true;
    } else if (c == '^') {
      m.end = here, saw_end = true;
    } else if (c == '\n') {
      m.lines.emplace_back();
    } else {
      m.lines.back() += c;
    }
  }
  EXPECT_TRUE(saw_start && saw_end) << "a case needs both markers: " << text;
  return m;
}

std::size_t utf8Length(char lead) {
  const auto b = static_cast<unsigned char>(lead);
  return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

// Runs `keys` (a count, then a motion; f, t, F and T take the character
// after them and may be followed by ";" and "," repeats) from `p`.
Position runKeys(const LineSource& lines, Position p, std::string_view keys) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < keys.size() && keys[i] >= '0' && keys[i] <= '9' && !(keys[i] == '0' && count == 0)) {
    count = count * 10 + static_cast<std::size_t>(keys[i++] - '0');
  }
  const std::size_t n = count == 0 ? 1 : count;
  const std::string_view motion = keys.substr(i);
  if (motion == "w" || motion == "W") return vim::wordForward(lines, p, n, motion == "W");
  if (motion == "b" || motion == "B") return vim::wordBackward(lines, p, n, motion == "B");
  if (motion == "e" || motion == "E") return vim::wordEnd(lines, p, n, motion == "E");
  if (motion == "h") return vim::charLeft(lines, p, n);
  if (motion == "l") return vim::charRight(lines, p, n);
  if (motion == "0") return vim::lineStart(p);
  if (motion == "^") return vim::firstNonBlank(lines, p);
  if (motion == "$") return vim::lineEnd(lines, p);
  if (motion == "gg") return vim::fileStart();
  if (motion == "G") return vim::fileEnd(lines);
  if (motion == "{") return vim::paragraphBackward(lines, p, n);
  if (motion == "}") return vim::paragraphForward(lines, p, n);
  const std::string_view kinds = "fFtT";
  if (motion.empty() || kinds.find(motion[0]) == std::string_view::npos || motion.size() < 2) {
    ADD_FAILURE() << "the driver does not know the keys " << keys;
    return p;
  }
  constexpr PendingChar kKinds[] = {PendingChar::find, PendingChar::find_backward, PendingChar::till,
                                    PendingChar::till_backward};
  const PendingChar kind = kKinds[kinds.find(motion[0])];
  const std::string_view ch = motion.substr(1, utf8Length(motion[1]));
  const auto find = [&](PendingChar k, std::size_t times) {
    if (const std::optional<std::size_t> col = vim::findInLine(lines, p, ch, k, times)) p.col = *col;
  };
  find(kind, n);
  for (const char repeat : motion.substr(1 + ch.size())) {
    find(repeat == ';' ? kind : vim::reversedFind(kind), 1);
  }
  return p;
}

struct MotionCase {
  std::string_view keys;
  std::string_view text;
};

const MotionCase kMotionCases[] = {
    // w and W: word runs, punctuation one character at a time, line ends.
    {"w", "|foo ^bar"},
    {"w", "|foo^.bar"},
    {"w", "foo|.^..bar"},
    {"w", "foo|.  ^bar"},
    {"w", "|  ^foo"},
    {"w", "foo |bar^\nbaz"},
    {"2w", "foo |bar\n^baz"},
    {"w", "|\n^\nfoo"},
    {"3w", "|a b\n^\nc d"},
    {"4w", "|a b\n\n^c d"},
    {"w", "last |word^"},
    {"9w", "|a b\nc^"},
    {"W", "|foo.bar ^baz"},
    {"2W", "|a.b c;d ^e"},
    {"W", "|a.b^\nc"},
    {"w", "|h^éllo"},
    {"w", "h|é^llo"},
    {"W", "|héllo ^wörld"},
    {"w", "|日^本 x"},
    // b and B: back to the word's start; from column 0 to the line end above.
    {"b", "foo ^bar|"},
    {"b", "foo ^b|ar"},
    {"b", "foo^.|bar"},
    {"b", "^  |foo"},
    {"b", "foo bar^\n|baz"},
    {"2b", "foo ^bar\n|baz"},
    {"b", "^|foo"},
    {"3b", "^a b c |d"},
    {"B", "^foo.bar |baz"},
    {"B", "a ^b.c|.d"},
    {"b", "hé^llo|"},
    {"b", "h^é|llo"},
    {"B", "x ^héllo|"},
    // e and E: the last character of the next word, passing blanks and empty lines.
    {"e", "|fo^o bar"},
    {"e", "fo|o ba^r"},
    {"e", "fo|o\n\n  ba^r"},
    {"e", "|fo^o.bar"},
    {"2e", "|foo^.bar"},
    {"3e", "|foo.ba^r"},
    {"e", "foo|..^.bar"},
    {"e", "foo ba|r^"},
    {"e", "foo ba|r\n^"},
    {"E", "|foo.ba^r baz"},
    {"2E", "|a.b c.^d"},
    {"e", "|aé^é b"},
    {"e", "|x  日本^語"},
    // h and l: whole characters, never off the line.
    {"l", "a|b^c"},
    {"l", "ab|^"},
    {"l", "a|é^b"},
    {"3l", "|aé^"},
    {"h", "a^é|b"},
    {"h", "^|ab"},
    {"5h", "^ab|c\nd"},
    // 0, ^ and $.
    {"0", "^  foo |bar"},
    {"^", "  ^foo |bar"},
    {"^", "|  ^"},
    {"^", "\t^x|y"},
    {"$", "|foo ba^r"},
    {"$", "|^"},
    {"$", "|ab^é"},
    {"$", "a\n|b^c\nd"},
    // f, t, F and T with counts, ; and ,.
    {"f.", "|a^.b.c"},
    {"2f.", "|a.b^.c"},
    {"3f.", "|^a.b.c"},
    {"fz", "|^abc"},
    {"tx", "|ab^cx"},
    {"tx", "|ax^bx"},
    {"2tx", "|axbx^cx"},
    {"Fx", "x^x|a"},
    {"Fx", "^|xa"},
    {"Tx", "xx^a|b"},
    {"Tx", "x^|ab"},
    {"2Tx", "x^axa|b"},
    {"fé", "|a^ébé"},
    {"2fé", "|aéb^é"},
    {"Fé", "é^éb|é"},
    {"fx;", "|axb^xcx"},
    {"fx;;", "|axbxc^x"},
    {"fx;,", "|a^xbxcx"},
    {"Fx;", "^xaxb|x"},
    {"Fx,", "xaxb|^x"},
    {"tx;", "|axbx^cx"},
    {"tx,", "|ax^bxcx"},
    {"fx;", "|a^xb"},
    // { and }: blank lines (empty or all blanks) at column 0.
    {"{", "a\n^\nb\n|c"},
    {"2{", "^\na\n\nb\n|c"},
    {"{", "^ab|c"},
    {"{", "a\n^  \nb|c"},
    {"9{", "^a\n\nb|"},
    {"}", "|a\n^\nb"},
    {"2}", "|a\n\nb\n^\t\nc"},
    {"}", "|a\nb\nc^d"},
    {"}", "|a\nb\n^"},
    {"}", "a\n|\nb^é"},
    // gg and G take no count here: the first line, the last line, column 0.
    {"gg", "^a\nb|c\nd"},
    {"3gg", "^a\nb|c\nd"},
    {"G", "a\n|b\n^  d"},
    {"3G", "a\n|b\n^  d"},
    {"G", "|^x"},
};

TEST(LineMotions, MotionsLandWhereTheMarkSays) {
  for (const MotionCase& c : kMotionCases) {
    const MarkedText m = readMarks(c.text);
    const LineSource lines{std::span<const std::string>(m.lines)};
    const Position got = runKeys(lines, m.start, c.keys);
    EXPECT_EQ(got, m.end) << c.keys << " on \"" << c.text << "\": got (" << got.line << ", " << got.col
                          << "), want (" << m.end.line << ", " << m.end.col << ")";
  }
}

TEST(LineMotions, BracketJumpTakesEitherEndOrTheColumnBesideIt) {
  const BracketPair pair{{0, 3}, {2, 0}};
  struct Case {
    Position from;
    std::optional<Position> to;
  };
  const Case cases[] = {
      {{0, 3}, Position{2, 0}}, {{0, 4}, Position{2, 0}}, {{0, 2}, Position{2, 0}}, {{0, 5}, std::nullopt},
      {{2, 0}, Position{0, 3}}, {{2, 1}, Position{0, 3}}, {{1, 0}, std::nullopt},   {{1, 3}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vim::bracketPartner(c.from, pair), c.to) << "from (" << c.from.line << ", " << c.from.col << ")";
  }
}

TEST(LineMotions, NothingMovesOnALineThatIsNotThere) {
  const std::vector<std::string> text{"ab"};
  const LineSource lines{std::span<const std::string>(text)};
  const Position past{3, 1};
  for (const std::string_view keys : {"w", "b", "e", "l", "h", "$", "^", "fa"}) {
    EXPECT_EQ(runKeys(lines, past, keys), past) << keys;
  }
  const LineSource none{std::span<const std::string>()};
  EXPECT_EQ(vim::fileEnd(none), (Position{0, 0}));
  EXPECT_EQ(vim::paragraphForward(none, {0, 0}, 1), (Position{0, 0}));
}

}  // namespace
