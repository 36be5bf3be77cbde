// Types vim notation into a code editor the way the shell delivers SDL2's
// events: each key press (scancode and the physical modifiers, read through
// input::pressModifiers and, for chords a single-key mapping or the
// application binds, taken by the shell's look-ups before the editor sees
// them), then a text input for keys
// that produce text (printable, Space included; none with Ctrl or Super, none
// for Tab, Return, Escape or Backspace).
//
// Notation: plain characters ("d2w", "A", "$", "ü"), and <Esc> <CR> <BS>
// <Tab> <Space> <Del> <Home> <End> <PageUp> <PageDown> <Left> <Right> <Up>
// <Down> <lt> <F1>..<F12>, and <C-x> for the physical Ctrl key with x.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "core/utf8.h"
#include "editor/code_editor.h"
#include "input/key_dispatch.h"
#include "input/key_bindings.h"
#include "input/keys.h"
#include "input/press_modifiers.h"
#include "editor/vim/mapping.h"
#include "support/editor_peer.h"

namespace testsupport {

// The key of a character on a US layout (scancode and Shift); none for
// characters without a key of their own.
struct UsKey {
  std::uint16_t scancode = 0;
  bool shift = false;
};

inline std::optional<UsKey> usKeyOf(char ch) {
  namespace sc = input::scancode;
  if (ch >= 'a' && ch <= 'z') return UsKey{static_cast<std::uint16_t>(sc::a + (ch - 'a')), false};
  if (ch >= 'A' && ch <= 'Z') return UsKey{static_cast<std::uint16_t>(sc::a + (ch - 'A')), true};
  if (ch >= '1' && ch <= '9') return UsKey{static_cast<std::uint16_t>(sc::n1 + (ch - '1')), false};
  if (ch == '0') return UsKey{sc::n0, false};
  static constexpr std::string_view kShiftedDigits = "!@#$%^&*()";
  if (auto p = kShiftedDigits.find(ch); p != std::string_view::npos) {
    return UsKey{static_cast<std::uint16_t>(p == 9 ? sc::n0 : sc::n1 + p), true};
  }
  struct Pair {
    char plain, shifted;
    std::uint16_t code;
  };
  static constexpr Pair kPunct[] = {{' ', ' ', sc::space},         {'-', '_', sc::minus},
                                    {'=', '+', sc::equals},        {'[', '{', sc::left_bracket},
                                    {']', '}', sc::right_bracket}, {'\\', '|', sc::backslash},
                                    {';', ':', sc::semicolon},     {'\'', '"', sc::apostrophe},
                                    {'`', '~', sc::grave},         {',', '<', sc::comma},
                                    {'.', '>', sc::period},        {'/', '?', sc::slash}};
  for (const Pair& p : kPunct) {
    if (ch == p.plain) return UsKey{p.code, false};
    if (ch == p.shifted) return UsKey{p.code, true};
  }
  return std::nullopt;
}

class VimDriver {
 public:
  explicit VimDriver(editor::CodeEditor& editor) : editor_(editor) {}

  // Application actions the key binding table took, in order.
  std::vector<editor::vim::AppAction> app_actions;

  void keys(std::string_view notation) {
    std::size_t i = 0;
    while (i < notation.size()) {
      if (notation[i] == '<') {
        const std::size_t close = notation.find('>', i);
        if (close != std::string_view::npos && close > i + 1) {
          special(notation.substr(i + 1, close - i - 1));
          i = close + 1;
          continue;
        }
      }
      const std::size_t len = std::min(notation.size() - i,
                                       core::utf8::sequenceLength(static_cast<unsigned char>(notation[i])));
      character(notation.substr(i, len));
      i += len;
    }
  }

  // One key press with the physical modifiers, and its text input if any.
  void press(std::uint16_t scancode, bool shift = false, bool ctrl = false, bool alt = false, bool super = false,
             std::string_view text = {}) {
    const bool vim_on = config::Settings::program.vim_mode_enabled;
    const input::PhysicalPress physical{.scancode = scancode, .shift = shift, .ctrl = ctrl, .alt = alt, .super_ = super};
    const auto mods = vim_on ? input::pressModifiers(physical,
                                                     [this](std::uint16_t code, input::Modifiers held) {
                                                       return editor_.vimKeys().bindsControlChord(code, held);
                                                     })
                             : input::pressModifiers(physical);
    // The shell's single-key mapping look-up, then its key bindings, see the
    // chord first.
    if (const auto spec = input::scancodeToKeySpec(scancode, mods); spec && vim_on) {
      if (const auto target = editor_.vimKeys().shellTarget(*spec)) {
        (void)editor::vim::action_dispatch::executeActionTarget(testsupport::EditorPeer::vimContext(editor_), *target);
        return;
      }
    }
    if (mods.gui || mods.ctrl || mods.alt) {
      if (auto spec = input::scancodeToKeySpec(scancode, mods)) {
        const auto actions = input::KeyBindings::global.actionsFor(*spec);
        if (!actions.empty()) {
          app_actions.push_back(actions.front());
          return;
        }
      }
    }
    editor_.handleKeyDown(scancode, mods);
    if (!text.empty() && !ctrl && !super) editor_.handleTextInput(text);
  }

 private:
  void character(std::string_view ch) {
    if (ch.size() == 1) {
      if (auto k = usKeyOf(ch[0])) {
        press(k->scancode, k->shift, false, false, false, ch);
        return;
      }
    }
    // A character without a US key (a dead key or an input method): a key
    // press the editor does not know, then the text.
    press(0, false, false, false, false, ch);
  }

  void special(std::string_view name) {
    namespace sc = input::scancode;
    if (name.size() == 3 && (name[0] == 'C' || name[0] == 'c') && name[1] == '-') {
      if (auto k = usKeyOf(name[2])) press(k->scancode, k->shift, true);
      return;
    }
    struct Named {
      std::string_view name;
      std::uint16_t code;
      std::string_view text;
    };
    static constexpr Named kNamed[] = {{"Esc", sc::escape, ""},  {"CR", sc::return_, ""},   {"BS", sc::backspace, ""},
                                       {"Tab", sc::tab, ""},     {"Space", sc::space, " "}, {"Del", sc::delete_, ""},
                                       {"Home", sc::home, ""},   {"End", sc::end, ""},      {"PageUp", 75, ""},
                                       {"PageDown", 78, ""},     {"Left", sc::left, ""},    {"Right", sc::right, ""},
                                       {"Up", sc::up, ""},       {"Down", sc::down, ""},    {"lt", sc::comma, "<"}};
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' && name[1] >= '1' && name[1] <= '9') {
      const int n = name.size() == 2 ? name[1] - '0' : (name[1] - '0') * 10 + (name[2] - '0');
      if (n >= 1 && n <= 12) press(static_cast<std::uint16_t>(sc::f1 + n - 1));
      return;
    }
    for (const Named& n : kNamed) {
      if (n.name == name) {
        press(n.code, name == "lt", false, false, false, n.text);
        return;
      }
    }
  }

  editor::CodeEditor& editor_;
};

}  // namespace testsupport
