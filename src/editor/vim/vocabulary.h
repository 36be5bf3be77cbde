// The vim layer's vocabularies, one table each: the motions, the operators and
// the builtin commands, with every column the keymap file, the labels and the
// operators read. A row's position is its enum value (checked below), which is
// also its payload in an action target. A row's `key` is the key that runs it
// in NORMAL mode, which the keymap file also takes as a one-character target
// (0: none it takes); no key is in two rows.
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
  char key = 0;  // gg is two keys; W, B and E are the key table's alone
};

inline constexpr std::array<MotionRow, 18> kMotions = {{
    {Motion::left, "left", "Left", MotionKind::exclusive, 'h'},
    {Motion::right, "right", "Right", MotionKind::exclusive, 'l'},
    {Motion::up, "up", "Up", MotionKind::linewise, 'k'},
    {Motion::down, "down", "Down", MotionKind::linewise, 'j'},
    {Motion::word_forward, "word_forward", "Word Forward", MotionKind::exclusive, 'w'},
    {Motion::word_backward, "word_backward", "Word Backward", MotionKind::exclusive, 'b'},
    {Motion::word_end, "word_end", "Word End", MotionKind::inclusive, 'e'},
    {Motion::line_start, "line_start", "Line Start", MotionKind::exclusive, '0'},
    {Motion::line_end, "line_end", "Line End", MotionKind::inclusive, '$'},
    {Motion::first_non_blank, "first_non_blank", "First Non-Blank", MotionKind::exclusive, '^'},
    {Motion::file_start, "file_start", "File Start", MotionKind::linewise},
    {Motion::file_end, "file_end", "File End", MotionKind::linewise, 'G'},
    {Motion::bracket_match, "bracket_match", "Matching Bracket", MotionKind::inclusive, '%'},
    {Motion::para_start, "para_start", "Previous Paragraph", MotionKind::exclusive, '{'},
    {Motion::para_end, "para_end", "Next Paragraph", MotionKind::exclusive, '}'},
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

// The operators a mapping can run, by payload: the order of the pending
// operators after none (vim_state.h).
struct OperatorRow {
  char key;
  std::string_view label;
};

inline constexpr std::array<OperatorRow, 3> kOperators = {{
    {'d', "Delete"},
    {'c', "Change"},
    {'y', "Yank"},
}};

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
  char key = 0;  // redo, escape and the command line have no one-character name
};

inline constexpr std::array<BuiltinRow, 17> kBuiltins = {{
    {Builtin::insert_before, "insert_before", "Insert Before", 'i'},
    {Builtin::insert_after, "insert_after", "Insert After", 'a'},
    {Builtin::insert_line_start, "insert_line_start", "Insert Line Start", 'I'},
    {Builtin::insert_line_end, "insert_line_end", "Insert Line End", 'A'},
    {Builtin::open_below, "open_below", "Open Line Below", 'o'},
    {Builtin::open_above, "open_above", "Open Line Above", 'O'},
    {Builtin::visual, "visual", "Visual Mode", 'v'},
    {Builtin::visual_line, "visual_line", "Visual Line Mode", 'V'},
    {Builtin::paste_after, "paste_after", "Paste After", 'p'},
    {Builtin::paste_before, "paste_before", "Paste Before", 'P'},
    {Builtin::undo, "undo", "Undo", 'u'},
    {Builtin::redo, "redo", "Redo"},
    {Builtin::delete_char, "delete_char", "Delete Char", 'x'},
    {Builtin::find_forward, "find_forward", "Find Char Forward", 'f'},
    {Builtin::find_backward, "find_backward", "Find Char Backward", 'F'},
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

// Whether no key (other than 0) is in two rows of the three tables.
constexpr bool keysUnique() {
  std::array<int, 128> seen{};
  const auto count = [&seen](char key) {
    if (key != 0) ++seen[static_cast<unsigned char>(key) & 127];
  };
  for (const MotionRow& row : kMotions) count(row.key);
  for (const OperatorRow& row : kOperators) count(row.key);
  for (const BuiltinRow& row : kBuiltins) count(row.key);
  for (const int n : seen) {
    if (n > 1) return false;
  }
  return true;
}
}  // namespace vocabulary_detail
static_assert(vocabulary_detail::rowsInEnumOrder(kMotions, &MotionRow::motion));
static_assert(static_cast<std::size_t>(Motion::bigword_end) + 1 == kMotions.size());
static_assert(vocabulary_detail::rowsInEnumOrder(kBuiltins, &BuiltinRow::builtin));
static_assert(static_cast<std::size_t>(Builtin::enter_command) + 1 == kBuiltinCount);
static_assert(vocabulary_detail::keysUnique());

}  // namespace editor::vim
