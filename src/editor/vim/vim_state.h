// The vim layer's state inside the code editor: the registers, the mode, the
// pending parts of a command being typed (count, operator, g, indent, awaited
// character, register prefix), the one-shot flags the editor's key and text
// input consult, the command line and the vim settings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cursor.h"
#include "editor/vim/registers.h"

namespace core {
class TextBuffer;
}

namespace editor::vim {

enum class Mode : std::uint8_t { normal = 0, insert = 1, replace = 2, visual = 3, visual_line = 4, command = 5, search = 6 };

// The status bar's name of a mode ("NORMAL" ... "V-LINE"); empty for the
// command and search lines.
constexpr std::string_view modeName(Mode m) noexcept {
  switch (m) {
    case Mode::normal: return "NORMAL";
    case Mode::insert: return "INSERT";
    case Mode::replace: return "REPLACE";
    case Mode::visual: return "VISUAL";
    case Mode::visual_line: return "V-LINE";
    default: return {};
  }
}

enum class PendingOperator : std::uint8_t { none = 0, delete_ = 1, change = 2, yank = 3 };

// What the next text input is awaited for: after f, F, t, T, r, a register
// prefix, or the i or a of a text object.
enum class PendingChar : std::uint8_t {
  none = 0,
  find = 1,
  find_backward = 2,
  till = 3,
  till_backward = 4,
  replace = 5,
  register_ = 6,
  // After i or a under an operator or in a visual mode: the text object.
  object_inner = 7,
  object_around = 8
};

struct LineRange {
  std::size_t first = 0;
  std::size_t last = 0;
  friend constexpr bool operator==(const LineRange&, const LineRange&) = default;
};

// The last f, F, t or T: the character (one whole UTF-8 sequence) and the kind
// typed (find .. till_backward).
struct LastFind {
  std::string ch;
  PendingChar kind = PendingChar::find;
};

struct State {
  struct VimSettings {
    std::uint8_t line_number_mode = 0;  // 0 number, 1 relativenumber, 2 nonumber
    bool incsearch = true;

    // Applies one ":set" option (exact, case-sensitive): number/nu,
    // relativenumber/rnu, nonumber/nonu, incsearch/is, noincsearch/nois.
    // False, changing nothing, for any other text.
    bool applySetOption(std::string_view option) noexcept;
    bool operator==(const VimSettings&) const = default;
  };
  static constexpr std::uint8_t kNoNumber = 2;
  static constexpr std::uint16_t kMaxCount = 65535;

  Registers registers;
  // The primary cursor's position when the search line was opened.
  core::Position search_start;
  // Line range of the last visual selection (for the '<,'> range).
  std::optional<LineRange> last_visual;
  // One entry per character typed in REPLACE: the whole character it
  // overwrote, or none when it was appended at the line end.
  std::vector<std::optional<std::string>> replace_backup;
  std::uint16_t count = 0;  // 0: none typed
  Mode mode = Mode::normal;
  PendingOperator pending_operator = PendingOperator::none;
  bool pending_g = false;
  std::uint8_t pending_indent = 0;  // 0 none, 1 a ">" waits, 2 a "<" waits
  // The first key of a pair vim has and this mode lacks (z, Z, [, ], m, q,
  // @, ', ` or Ctrl+W), as the status bar names it; empty when none waits.
  // The next key goes with it and the pair does nothing.
  std::string pending_pair;
  PendingChar pending_char = PendingChar::none;
  std::optional<LastFind> last_find;
  // The key press behind the next text input was taken as a vim command: that
  // text input is dropped.
  bool swallow_text = false;
  // The register named by a "x prefix, if any.
  std::optional<char> register_;
  // Ctrl+R in INSERT: the next text input names the register to insert.
  bool register_paste = false;
  std::array<char, 256> command_line{};
  std::uint8_t command_len = 0;
  VimSettings settings;

  std::string_view commandLine() const noexcept { return {command_line.data(), command_len}; }
  bool isVisual() const noexcept { return mode == Mode::visual || mode == Mode::visual_line; }
  bool awaitingChar() const noexcept { return pending_char != PendingChar::none; }
  // Clears the pending state: count, register prefix, register paste, the
  // waiting operator, g, indent, the first key of a pair and the awaited
  // character. The last find, the swallow flag, the registers and the search
  // start stay.
  void clearPending() noexcept {
    count = 0;
    register_.reset();
    register_paste = false;
    pending_operator = PendingOperator::none;
    pending_g = false;
    pending_indent = 0;
    pending_pair.clear();
    pending_char = PendingChar::none;
  }
  // Leaves any mode for NORMAL: a visual mode's line range is remembered, the
  // pending state cleared, the REPLACE backup emptied, the primary cursor's
  // anchor dropped and its column pulled onto the last character.
  void toNormal(core::TextBuffer& buffer);
  // VISUAL LINE from the primary cursor: anchored at its line's start, the
  // cursor at its line's end.
  void toVisualLine(core::TextBuffer& buffer);
};

// Pulls the primary cursor's column back onto the last character of a
// non-empty line (NORMAL never rests past it), and onto the start of the
// character it falls inside.
void clampColumn(core::TextBuffer& buffer);

}  // namespace editor::vim
