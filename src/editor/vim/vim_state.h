// The vim layer's state inside the code editor: the mode, the one-shot flags
// the editor's key and text input consult, the command line and the vim
// settings. The vim layer itself (dispatch, motions, operators, registers,
// search) builds on this record and adds what it needs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace editor::vim {

enum class Mode : std::uint8_t { normal = 0, insert = 1, visual = 2, visual_line = 3, replace = 4, command = 5, search = 6 };

// What a pending character is awaited for (after f, F, t, T, r or a register
// prefix).
enum class PendingChar : std::uint8_t { find_f, find_big_f, find_t, find_big_t, replace_char, register_name };

struct LineRange {
  std::size_t first = 0;
  std::size_t last = 0;
  friend constexpr bool operator==(const LineRange&, const LineRange&) = default;
};

struct State {
  struct VimSettings {
    std::uint8_t line_number_mode = 0;  // 0 number, 1 relativenumber, 2 nonumber
    bool incsearch = true;
  };
  static constexpr std::uint8_t kNoNumber = 2;

  Mode mode = Mode::normal;
  // The key press behind the next text input was taken as a vim command: that
  // text input is dropped.
  bool swallow_text = false;
  // Ctrl+R in INSERT: the next text input names the register to insert.
  bool register_paste = false;
  std::optional<PendingChar> pending_char;
  // The register named by a "x prefix, if any.
  std::optional<char> register_name;
  // Characters REPLACE overwrote, newest last; none marks a character that
  // was appended at a line's end.
  std::vector<std::optional<char>> replace_backup;
  std::optional<LineRange> last_visual;
  std::array<char, 256> command_line{};
  std::uint8_t command_len = 0;
  VimSettings settings;

  std::string_view commandLine() const noexcept { return {command_line.data(), command_len}; }
  bool isVisual() const noexcept { return mode == Mode::visual || mode == Mode::visual_line; }
  // Drops a pending operator, count, register and awaited character.
  void clearPending() noexcept {
    pending_char.reset();
    register_name.reset();
  }
};

}  // namespace editor::vim
