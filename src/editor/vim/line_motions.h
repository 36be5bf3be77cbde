// The vim motions as functions of the text alone: each takes a read-only view
// of the lines, a position and a count, and gives the position the motion
// reaches. Nothing here knows the widget, the mode, folds or collapsed line
// IDs; `motions::executeMotion` applies these to the cursor and adds those.
//
// Positions are byte columns. A character is a whole UTF-8 sequence: word
// characters are ASCII letters, digits and "_", blanks are space and tab, and
// every other character (punctuation, each multibyte sequence) is "other".
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/cursor.h"
#include "editor/vim/vim_state.h"

namespace editor::vim {

// A read-only view of a text's lines: the buffer's, or a list of strings.
// Holds a pointer to the lines; they must outlive the view and not change.
class LineSource {
 public:
  template <typename Lines>
    requires requires(const Lines& l, std::size_t i) {
      { l.lineCount() } -> std::convertible_to<std::size_t>;
      { l.line(i) } -> std::convertible_to<std::string_view>;
    }
  explicit LineSource(const Lines& lines) noexcept
      : lines_(&lines),
        count_(lines.lineCount()),
        at_([](const void* p, std::size_t i) -> std::string_view { return static_cast<const Lines*>(p)->line(i); }) {}

  explicit LineSource(std::span<const std::string> lines) noexcept
      : lines_(lines.data()), count_(lines.size()), at_([](const void* p, std::size_t i) -> std::string_view {
          return static_cast<const std::string*>(p)[i];
        }) {}

  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  std::string_view operator[](std::size_t i) const noexcept { return at_(lines_, i); }

 private:
  const void* lines_;
  std::size_t count_;
  std::string_view (*at_)(const void*, std::size_t);
};

using core::Position;

// Whether two characters (by their first bytes) belong to one word: both word
// characters or both other characters; with `big` (a WORD) both non-blank.
bool sameWordRun(char a, char b, bool big) noexcept;

// h and l: `count` characters along the line, never past its ends (l can
// reach the line end).
Position charLeft(const LineSource& lines, Position p, std::size_t count);
Position charRight(const LineSource& lines, Position p, std::size_t count);

// w and W: to the start of the next word (WORD with `big`); from a line end
// to column 0 of the next line. The last line's end is as far as it goes.
Position wordForward(const LineSource& lines, Position p, std::size_t count, bool big);
// b and B: to the start of the word before; from column 0 to the end of the
// line above.
Position wordBackward(const LineSource& lines, Position p, std::size_t count, bool big);
// e and E: to the last character of the next word end, passing blanks and
// empty lines; the end of the last line when there is none.
Position wordEnd(const LineSource& lines, Position p, std::size_t count, bool big);

// 0, ^ and $ on the position's line. $ rests on the last character (column 0
// of an empty line); ^ on the first non-blank, or the line end when all are.
Position lineStart(Position p);
Position firstNonBlank(const LineSource& lines, Position p);
Position lineEnd(const LineSource& lines, Position p);

// gg and G: the first line, the last line, both at column 0.
Position fileStart();
Position fileEnd(const LineSource& lines);

// { and }: the `count`-th blank (empty or all-blank) line above or below, at
// column 0. { stops at the text's start; } at the last character of the
// last line.
Position paragraphBackward(const LineSource& lines, Position p, std::size_t count);
Position paragraphForward(const LineSource& lines, Position p, std::size_t count);

// %: the two ends of the bracket pair the editor matched around the cursor.
struct BracketPair {
  Position open;
  Position close;
};
// The other end when `p` stands on one end or one column beside it on its
// line; nothing otherwise.
std::optional<Position> bracketPartner(Position p, const BracketPair& pair);

// f, F, t and T (`kind` find .. till_backward) for `ch` (one UTF-8 sequence)
// on the position's line: the column of the `count`-th occurrence (t: the
// character before it; T: after it); nothing when there are fewer.
std::optional<std::size_t> findInLine(const LineSource& lines, Position p, std::string_view ch, PendingChar kind,
                                      std::size_t count);
// The kind "," runs for the last find: the same search the other way.
PendingChar reversedFind(PendingChar kind) noexcept;

}  // namespace editor::vim
