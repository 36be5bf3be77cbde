// The vim layer's vocabularies, one table each: the motions and the builtin
// commands, with every column the keymap file, the labels and the operators
// read. A row's position is its enum value (checked below), which is also its
// payload in an action target.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace editor::vim {

enum class Motion : std::uint8_t {
  left,
  right,
  up,
  down,
  word_forward,
  word_backward,
  word_end,
  line_start,
  line_end,
  first_non_blank,
  file_start,
  file_end,
  bracket_match,
  para_start,
  para_end,
  // Over WORDs (runs of non-blank characters): W, B and E.
  bigword_forward,
  bigword_backward,
  bigword_end,
};

// How a motion's range is taken under an operator: exclusive of the end
// position, inclusive of the character there, or whole lines.
enum class MotionKind : std::uint8_t { exclusive, inclusive, linewise };

struct MotionRow {
  Motion motion;
  std::string_view name;   // in the keymap file; empty: only the key table reaches it
  std::string_view label;  // as a mapping's target is shown
  MotionKind kind;
};

inline constexpr std::array<MotionRow, 18> kMotions = {{
    {Motion::left, "left", "Left", MotionKind::exclusive},
    {Motion::right, "right", "Right", MotionKind::exclusive},
    {Motion::up, "up", "Up", MotionKind::linewise},
    {Motion::down, "down", "Down", MotionKind::linewise},
    {Motion::word_forward, "word_forward", "Word Forward", MotionKind::exclusive},
    {Motion::word_backward, "word_backward", "Word Backward", MotionKind::exclusive},
    {Motion::word_end, "word_end", "Word End", MotionKind::inclusive},
    {Motion::line_start, "line_start", "Line Start", MotionKind::exclusive},
    {Motion::line_end, "line_end", "Line End", MotionKind::inclusive},
    {Motion::first_non_blank, "first_non_blank", "First Non-Blank", MotionKind::exclusive},
    {Motion::file_start, "file_start", "File Start", MotionKind::linewise},
    {Motion::file_end, "file_end", "File End", MotionKind::linewise},
    {Motion::bracket_match, "bracket_match", "Matching Bracket", MotionKind::inclusive},
    {Motion::para_start, "para_start", "Previous Paragraph", MotionKind::exclusive},
    {Motion::para_end, "para_end", "Next Paragraph", MotionKind::exclusive},
    {Motion::bigword_forward, "", "", MotionKind::exclusive},
    {Motion::bigword_backward, "", "", MotionKind::exclusive},
    {Motion::bigword_end, "", "", MotionKind::inclusive},
}};

constexpr const MotionRow& motionRow(Motion m) noexcept { return kMotions[static_cast<std::size_t>(m)]; }
constexpr MotionKind motionKind(Motion m) noexcept { return motionRow(m).kind; }
// Whether an action target's motion payload names a motion the keymap file
// can name.
constexpr bool isMappableMotion(std::uint8_t payload) noexcept {
  return payload < kMotions.size() && !kMotions[payload].name.empty();
}

// The builtin commands a mapping can run.
enum class Builtin : std::uint8_t {
  insert_before,
  insert_after,
  insert_line_start,
  insert_line_end,
  open_below,
  open_above,
  visual,
  visual_line,
  paste_after,
  paste_before,
  undo,
  redo,
  delete_char,
  find_forward,
  find_backward,
  escape,
  enter_command
};

struct BuiltinRow {
  Builtin builtin;
  std::string_view name;  // in the keymap file
  std::string_view label;
};

inline constexpr std::array<BuiltinRow, 17> kBuiltins = {{
    {Builtin::insert_before, "insert_before", "Insert Before"},
    {Builtin::insert_after, "insert_after", "Insert After"},
    {Builtin::insert_line_start, "insert_line_start", "Insert Line Start"},
    {Builtin::insert_line_end, "insert_line_end", "Insert Line End"},
    {Builtin::open_below, "open_below", "Open Line Below"},
    {Builtin::open_above, "open_above", "Open Line Above"},
    {Builtin::visual, "visual", "Visual Mode"},
    {Builtin::visual_line, "visual_line", "Visual Line Mode"},
    {Builtin::paste_after, "paste_after", "Paste After"},
    {Builtin::paste_before, "paste_before", "Paste Before"},
    {Builtin::undo, "undo", "Undo"},
    {Builtin::redo, "redo", "Redo"},
    {Builtin::delete_char, "delete_char", "Delete Char"},
    {Builtin::find_forward, "find_forward", "Find Char Forward"},
    {Builtin::find_backward, "find_backward", "Find Char Backward"},
    {Builtin::escape, "escape", "Escape"},
    {Builtin::enter_command, "enter_command", "Command Mode"},
}};
inline constexpr std::size_t kBuiltinCount = kBuiltins.size();

namespace vocabulary_detail {
template <typename Table, typename Member>
constexpr bool rowsInEnumOrder(const Table& table, Member member) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (static_cast<std::size_t>(table[i].*member) != i) return false;
  }
  return true;
}
}  // namespace vocabulary_detail
static_assert(vocabulary_detail::rowsInEnumOrder(kMotions, &MotionRow::motion));
static_assert(static_cast<std::size_t>(Motion::bigword_end) + 1 == kMotions.size());
static_assert(vocabulary_detail::rowsInEnumOrder(kBuiltins, &BuiltinRow::builtin));
static_assert(static_cast<std::size_t>(Builtin::enter_command) + 1 == kBuiltinCount);

}  // namespace editor::vim
