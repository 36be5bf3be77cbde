/*
 * Collects the text typed in the search and ex command lines and acts on it. handleText appends to
 * the state's command_line and command_len, and handleKey sends Return, Escape and Backspace to
 * the search or the ex handler by mode. Return in ex mode passes the line to runExLine, which
 * reads a leading range and then runs a substitute on the buffer, changes settings, moves the
 * cursor or leaves a command in the outbox. Problems are reported through the status message. With
 * incsearch on, a search is rerun as its text changes, and cancelling goes back to search_start.
 */
#include "editor/vim/ex_commands.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "core/text_search.h"
#include "core/utf8.h"
#include "editor/vim/search.h"

namespace editor::vim {
using input::Command;
}  // namespace editor::vim

namespace editor::vim::ex_commands {

namespace {

constexpr std::string_view kInvalidRange = "E16: invalid range";
constexpr std::string_view kNoVisual = "E20: no previous visual selection";
constexpr std::string_view kNoPattern = "E33: no previous substitute pattern";
constexpr std::string_view kUnknownFlag = "E488: unknown substitute flag";
constexpr std::string_view kConfirmFlag = "substitute confirm flag (c) not supported";
constexpr std::string_view kOutOfMemory = "substitute: out of memory";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A run of digits from `i`; too many digits saturate instead of wrapping.
std::size_t readNumber(std::string_view s, std::size_t& i) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  std::size_t n = 0;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    const auto d = static_cast<std::size_t>(s[i] - '0');
    // The test comes before the multiplication, since an unsigned product would wrap unnoticed.
    // Once n is kMax, further digits keep it there.
    n = n > (kMax - d) / 10 ? kMax : n * 10 + d;
  }
  return n;
}

// The first character that is not a space or tab, with the goal column
// cleared (the line's end when it is all blank).
void toFirstNonBlank(core::TextBuffer& buffer) {
  core::Cursor& c = buffer.primary();
  if (c.line >= buffer.lineCount()) return;
  const std::string_view l = buffer.line(c.line);
  const std::size_t col = l.find_first_not_of(" \t");
  c.col = col == std::string::npos ? l.size() : col;
  c.goal_col.reset();
}

struct Range {
  std::size_t first = 0;
  std::size_t last = 0;
};

// Parses the range prefix of `text`: the range and where the rest begins, or
// a message.
struct ParsedRange {
  Range range;
  std::size_t rest = 0;
  std::string_view error;
};

ParsedRange parseRange(const State& state, std::string_view text, std::size_t cur, std::size_t last) {
  // Typed line numbers start at 1 and the buffer's at 0: "5" gives 4, "0" gives 0 as "1" does, and
  // a number past the end gives the last line.
  const auto lineOf = [last](std::size_t n) { return std::min(n == 0 ? 0 : n - 1, last); };
  // One address at `i`: ".", "$" or digits.
  const auto address = [&](std::size_t& i) -> std::optional<std::size_t> {
    if (i >= text.size()) return std::nullopt;
    if (text[i] == '.') return ++i, cur;
    if (text[i] == '$') return ++i, last;
    if (isDigit(text[i])) return lineOf(readNumber(text, i));
    return std::nullopt;
  };
  ParsedRange out;
  if (text.starts_with('%')) {
    out.range = {0, last};
    out.rest = 1;
    return out;
  }
  if (text.starts_with("'<,'>")) {
    if (!state.last_visual) {
      out.error = kNoVisual;
      return out;
    }
    if (state.last_visual->first > state.last_visual->last) {
      out.error = kInvalidRange;
      return out;
    }
    // The buffer may have lost lines since the selection was made, so both ends are capped at the
    // last line.
    out.range = {std::min(state.last_visual->first, last), std::min(state.last_visual->last, last)};
    out.rest = 5;
    return out;
  }
  std::size_t i = 0;
  const auto start = address(i);
  if (!start) {
    // Without an address the range is the cursor's line and rest stays 0, so the whole text is
    // still to be read as a command.
    out.range = {cur, cur};
    return out;
  }
  out.range = {*start, *start};
  out.rest = i;
  if (i < text.size() && text[i] == ',') {
    std::size_t j = i + 1;
    if (const auto end = address(j)) {
      if (*end < *start) {
        out.error = kInvalidRange;
        return out;
      }
      out.range.last = *end;
      out.rest = j;
    }
  }
  return out;
}

// The end of a substitute field: the first "/" not escaped by a backslash.
std::size_t fieldEnd(std::string_view s) {
  // A backslash hides whatever character follows it, so in "a\/b/c" the end is index 4, not 2.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      ++i;
    } else if (s[i] == '/') {
      return i;
    }
  }
  return std::string_view::npos;
}

void setMessage(const Context& cx, std::string_view message) { cx.status_message.assign(message); }

void substitute(const Context& cx, Range range, std::string_view body) {
  // "foo/bar/g" splits into foo, bar and g. The closing slash may be left out, which leaves no
  // flags; without the middle one too, the replacement is empty and matches are deleted.
  std::string_view pattern = body, replacement, flags;
  if (const std::size_t p = fieldEnd(body); p != std::string_view::npos) {
    pattern = body.substr(0, p);
    std::string_view tail = body.substr(p + 1);
    replacement = tail;
    if (const std::size_t r = fieldEnd(tail); r != std::string_view::npos) {
      replacement = tail.substr(0, r);
      flags = tail.substr(r + 1);
    }
  }
  if (pattern.empty()) return setMessage(cx, kNoPattern);
  SubstituteRequest request;
  for (char f : flags) {
    if (f == 'g') {
      request.global = true;
    } else if (f == 'i') {
      request.match_case = false;
    } else if (f == 'I') {
      request.match_case = true;
    } else if (f == 'c') {
      return setMessage(cx, kConfirmFlag);
    } else {
      return setMessage(cx, kUnknownFlag);
    }
  }
  // Unescaping waits until the fields are split, because an unescaped "\/" would look like a
  // separator.
  auto p = unescapeSubstring(pattern);
  auto r = unescapeSubstring(replacement);
  if (!p || !r) return setMessage(cx, kOutOfMemory);
  request.pattern = std::move(*p);
  request.replacement = std::move(*r);
  applySubstitute(cx, range.first, range.last, request);
}

}  // namespace

Result<std::string> unescapeSubstring(std::string_view text) {
  try {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Only "\\" and "\/" lose their backslash; any other backslash, a trailing one included, is
      // kept. The result is never longer than the input, so the reserve above is enough.
      if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '/')) ++i;
      out += text[i];
    }
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

// Searches the inclusive lines first to last, then rewrites each line that has matches. The search
// register changes only once something was found. The cursor ends on the last matched line, at its
// first non-blank character.
void applySubstitute(const Context& cx, std::size_t first, std::size_t last, const SubstituteRequest& request) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  core::text_search::SearchOptions options;
  options.start_line = first;
  options.end_line = last + 1;
  options.match_case = request.match_case;
  options.first_per_line = !request.global;
  auto found = core::text_search::searchLines(buffer.lines(), request.pattern, options);
  if (!found) return setMessage(cx, kOutOfMemory);
  const std::vector<core::text_search::Match>& matches = *found;
  if (matches.empty() || request.pattern.empty()) {
    constexpr std::string_view kNotFound = "Pattern not found";
    // The pattern is shown only if it fits: 17 bytes of text and 2 of separator leave 109 of the
    // 128 for it.
    if (kNotFound.size() + 2 + request.pattern.size() <= kStatusMessageMax) {
      cx.status_message.assign(kNotFound).append(": ").append(request.pattern);
    } else {
      cx.status_message.assign(kNotFound);
    }
    return;
  }
  state.registers.search = RegisterSlot{request.pattern, false};
  // The rewriting below moves the primary cursor about, so the other cursors are dropped first.
  buffer.cursors.collapse();
  const std::size_t lastLine = matches.back().line;
  {
    // Each line is rewritten once, bottom up: the span from its first match
    // to the end of its last becomes the text between with the replacements.
    core::UndoGroup group(buffer);
    std::string middle;
    std::size_t end = matches.size();
    while (end > 0) {
      std::size_t begin = end - 1;
      const std::size_t line = matches[begin].line;
      while (begin > 0 && matches[begin - 1].line == line) --begin;
      const std::string_view text = buffer.line(line);
      const std::size_t from = matches[begin].col;
      const std::size_t to = matches[end - 1].col + matches[end - 1].length;
      middle.clear();
      // For "foo bar foo" with foo replaced by x everywhere, the matches at 0 and 8 give the span
      // 0 to 11; the gap starts at 3 and is 5 long, so middle is "x bar x".
      for (std::size_t k = begin; k < end; ++k) {
        if (k > begin) {
          const std::size_t gap = matches[k - 1].col + matches[k - 1].length;
          middle.append(text, gap, matches[k].col - gap);
        }
        middle += request.replacement;
      }
      core::Cursor& c = buffer.primary();
      // Selecting from `from` to `to` makes deleteSelection remove just that span and leaves the
      // insert to go in at its start. `text` must not be read after this.
      c = core::Cursor::at(line, to);
      c.setAnchor(line, from);
      buffer.deleteSelection();
      if (!middle.empty()) {
        if (auto r = buffer.insertText(middle); !r) {
          setMessage(cx, kOutOfMemory);
          break;
        }
      }
      end = begin;
    }
  }
  core::Cursor& c = buffer.primary();
  c.clearAnchor();
  if (lastLine < buffer.lineCount()) {
    c.line = lastLine;
    toFirstNonBlank(buffer);
  }
  clampColumn(buffer);
}

// Runs one ex line. Only the substitute uses the parsed range; the other commands are compared
// with the full text, so a range in front of a name matches none of them.
void runExLine(const Context& cx, std::string_view text) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  cx.status_message.clear();
  const std::size_t last = buffer.lineCount() == 0 ? 0 : buffer.lineCount() - 1;
  const std::size_t cur = std::min(buffer.primary().line, last);
  const ParsedRange parsed = parseRange(state, text, cur, last);
  if (!parsed.error.empty()) return setMessage(cx, parsed.error);
  const std::string_view rest = text.substr(parsed.rest);
  if (rest.starts_with("s/")) return substitute(cx, parsed.range, rest.substr(2));

  struct Named {
    std::string_view name;
    Command code;
  };
  using enum Command;
  static constexpr Named kNamed[] = {
      {"w", saveActiveTab},          {"q", closeActiveTab},
      {"x", saveAndCloseTab},        {"wq", saveAndCloseTab},
      {"q!", forceCloseTab},         {"wa", saveAll},
      {"qa", closeAllUnlessModified}, {"wqa", closeAllTabs},
      {"xa", closeAllTabs},          {"qa!", forceCloseAllTabs},
      {"vimrc", openKeymapFile},     {"reg", showRegisters},
      {"registers", showRegisters},  {"di", showRegisters},
      {"display", showRegisters}};
  for (const Named& n : kNamed) {
    if (text == n.name) {
      // No line: the keymap file opens at its top; only the status bar's
      // click hands a line over.
      cx.outbox.command(n.code);
      return;
    }
  }
  if (text == "source") return loadKeymapFile(cx.keymap, state);
  if (text.starts_with("set ") && text.size() > 4) {
    std::string_view option = text.substr(4);
    while (!option.empty() && (option.front() == ' ' || option.front() == '\t')) option.remove_prefix(1);
    (void)state.settings.applySetOption(option);
    return;
  }
  // A bare number moves to that line: "42" puts the cursor on index 41, or on the last line of a
  // shorter buffer, while the outbox command carries the number as typed.
  if (!text.empty() && std::ranges::all_of(text, isDigit)) {
    std::size_t i = 0;
    const std::size_t n = readNumber(text, i);
    cx.outbox.command(Command::revealCursorLine, n);
    if (n > 0) {
      core::Cursor& c = buffer.primary();
      c = core::Cursor::at(std::min(n - 1, last), 0);
      toFirstNonBlank(buffer);
    }
  }
}

}  // namespace editor::vim::ex_commands

namespace editor::vim::command_line {

namespace {

namespace sc = input::scancode;

// Drops the last whole character of the command line.
void dropLastChar(State& state) {
  const std::string_view line = state.commandLine();
  if (line.empty()) return;
  // Only the length shrinks, by a whole character, so é takes two bytes off; the old bytes stay in
  // the array until typing overwrites them.
  state.command_len = static_cast<std::uint8_t>(core::utf8::previousBoundary(line, line.size()));
}

void backToSearchStart(const Context& cx) {
  core::Cursor& c = cx.buffer.primary();
  c.clearAnchor();
  c.line = cx.state.search_start.line;
  c.col = cx.state.search_start.col;
  c.goal_col.reset();
  cx.find.reveal_request = true;
}

// Handles the three keys that act on a search line; other keys are ignored.
void searchKey(const Context& cx, std::uint16_t key) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  const bool inc = state.settings.incsearch;
  if (key == sc::return_) {
    // Copied because toNormal comes before the search and the pattern must not depend on the
    // command line's state after it.
    const std::string pattern(state.commandLine());
    state.toNormal(buffer);
    // An empty pattern just leaves search mode and keeps the last search in its register.
    if (pattern.empty()) return;
    search::searchPattern(cx, pattern);
    state.registers.search = RegisterSlot{pattern, false};
    // With incsearch and a match, the jump is made here; otherwise the step to the next match is
    // left to the shell.
    if (inc && !cx.find.matches.empty()) {
      search::goToCurrentMatch(cx);
    } else {
      cx.outbox.command(Command::nextMatch);
    }
    return;
  }
  if (key == sc::escape) {
    if (inc) backToSearchStart(cx);
    search::clearMatches(cx);
    state.toNormal(buffer);
    return;
  }
  if (key != sc::backspace) return;
  // Backspace on an empty line cancels the search as Escape does. Deleting the last character,
  // further down, clears the matches and returns to the start but stays in search mode.
  if (state.command_len == 0) {
    if (inc) backToSearchStart(cx);
    search::clearMatches(cx);
    state.toNormal(buffer);
    return;
  }
  dropLastChar(state);
  if (!inc) return;
  if (state.command_len == 0) {
    search::clearMatches(cx);
    backToSearchStart(cx);
    return;
  }
  search::searchPattern(cx, state.commandLine());
  search::previewFirstMatch(cx);
}

void exKey(const Context& cx, std::uint16_t key) {
  State& state = cx.state;
  core::TextBuffer& buffer = cx.buffer;
  if (key == sc::return_) {
    // The command runs on its own copy while the mode is still the command line's; toNormal
    // follows it even after a failed command.
    const std::string line(state.commandLine());
    if (!line.empty()) ex_commands::runExLine(cx, line);
    state.toNormal(buffer);
  } else if (key == sc::escape) {
    state.toNormal(buffer);
  } else if (key == sc::backspace) {
    if (state.command_len == 0) {
      state.toNormal(buffer);
    } else {
      dropLastChar(state);
    }
  }
}

}  // namespace

void handleText(const Context& cx, std::string_view text) {
  State& state = cx.state;
  // Text that does not fit is cut. With room for 3 bytes, "abé" is 4 long and the cut would split
  // é, so n drops to 2. When all of it fits, the loop below is skipped and text[n] is not read.
  std::size_t n = std::min(text.size(), ex_commands::kMaxCommandLine - state.command_len);
  // Never keep half of a character.
  while (n > 0 && n < text.size() && core::utf8::isContinuation(static_cast<unsigned char>(text[n]))) --n;
  std::copy_n(text.data(), n, state.command_line.data() + state.command_len);
  state.command_len = static_cast<std::uint8_t>(state.command_len + n);
  // Only a search with incsearch looks at the text while it is typed; an ex line waits for Return.
  if (state.mode != Mode::search || !state.settings.incsearch || state.command_len == 0) return;
  search::searchPattern(cx, state.commandLine());
  search::previewFirstMatch(cx);
}

void handleKey(const Context& cx, std::uint16_t scancode) {
  if (cx.state.mode == Mode::search) {
    searchKey(cx, scancode);
  } else {
    exKey(cx, scancode);
  }
}

}  // namespace editor::vim::command_line
