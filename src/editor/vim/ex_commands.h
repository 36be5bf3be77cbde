// The two command lines of vim mode: the ex line (":") and the search line
// ("/"), both edited in the vim state's `command_line`. Commands that act on
// tabs, files, dialogs or the keymap file are not carried out here: they
// become the editor's pending command for the shell's next frame. Every
// message goes to the editor's `status_message`.
//
// The ex line: an optional range (%, '<,'>, ., $, N, a,b; numbers 1-based),
// then a substitute "s/OLD/NEW/FLAGS" on that range, or the whole line is
// compared with the command names (w q x wq q! wa qa wqa xa qa! source vimrc
// reg registers di display, "set OPTION", a line number).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text_buffer.h"
#include "editor/vim/context.h"
#include "editor/vim/vim_state.h"
#include "utils/result.h"

namespace editor::vim::ex_commands {

// The command line holds at most this many bytes.
inline constexpr std::size_t kMaxCommandLine = 255;

struct SubstituteRequest {
  std::string pattern;      // literal bytes, already unescaped
  std::string replacement;  // literal bytes, already unescaped
  bool global = false;      // every match of a line, not only the first
  bool match_case = true;
};

// Copies `text`, turning backslash-backslash into one backslash and
// backslash-slash into a slash; other backslash pairs stay as they are.
// Error: OutOfMemory.
Result<std::string> unescapeSubstring(std::string_view text);

// Replaces the request's pattern on lines [first, last] as one undo step:
// each changed line is rewritten once. The "/" register gets the pattern and
// the cursor goes to the first non-blank of the last match's line. Reports
// "Pattern not found: ..." through the status message.
void applySubstitute(const Context& cx, std::size_t first, std::size_t last, const SubstituteRequest& request);

// Runs one ex line (without its ":").
void runExLine(const Context& cx, std::string_view line);

}  // namespace editor::vim::ex_commands

namespace editor::vim::command_line {

// Typed text on the ex or search line: appended (what fits of 255 bytes, never
// half a character); on the search line with incsearch the pattern is searched
// and its first match at or after the start previewed.
void handleText(const Context& cx, std::string_view text);

// Return, Escape and Backspace on the ex or search line; every other key is
// taken without effect.
void handleKey(const Context& cx, std::uint16_t scancode);

}  // namespace editor::vim::command_line
