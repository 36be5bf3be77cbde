/*
 * Checks that a held Ctrl becomes gui unless the caller's callable says vim binds the chord, in
 * which case it becomes ctrl. The rows also count the questions, because the callable must be
 * asked once when Ctrl is held and not at all otherwise.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "input/keys.h"
#include "input/press_modifiers.h"

namespace {

using input::Modifiers;
using input::PhysicalPress;

// Letter scancodes count up from A at 4, so R is 4 + 17 and S is 4 + 18.
constexpr std::uint16_t kR = 21;
constexpr std::uint16_t kS = 22;

// Vim as the shell asks it: binds Ctrl+R only, and counts the questions.
struct VimBindsR {
  // A pointer, so the count reaches the test even if the callable is copied, and the const call
  // operator can still raise it.
  int* asked;
  bool operator()(std::uint16_t code, Modifiers held) const {
    ++*asked;
    EXPECT_TRUE(held.gui) << "vim is asked about the chord as the physical keys give it";
    return code == kR;
  }
};

TEST(PressModifiers, CtrlIsCommandUnlessVimBindsTheChord) {
  struct Case {
    const char* what;
    PhysicalPress press;
    bool vim_sees;  // vim mode on and the editor focused
    Modifiers want;
    int questions;
  };
  const Case cases[] = {
      {"vim unseen: Ctrl+R is Command", {.scancode = kR, .ctrl = true}, false, {.gui = true}, 0},
      {"vim binds Ctrl+R: Control", {.scancode = kR, .ctrl = true}, true, {.ctrl = true}, 1},
      {"vim does not bind Ctrl+S: Command", {.scancode = kS, .ctrl = true}, true, {.gui = true}, 1},
      {"Ctrl+Shift+R bound: Control keeps Shift",
       {.scancode = kR, .shift = true, .ctrl = true},
       true,
       {.shift = true, .ctrl = true},
       1},
      {"Ctrl+Alt+S unbound: Command keeps Alt",
       {.scancode = kS, .ctrl = true, .alt = true},
       true,
       {.alt = true, .gui = true},
       1},
      {"no Ctrl: vim is not asked", {.scancode = kR, .shift = true}, true, {.shift = true}, 0},
      {"Super alone is Control", {.scancode = kR, .super_ = true}, true, {.ctrl = true}, 0},
  };
  for (const Case& c : cases) {
    int asked = 0;
    // The one-argument form stands for a press vim cannot see: there is nothing to ask, so the
    // count stays 0.
    const Modifiers got =
        c.vim_sees ? input::pressModifiers(c.press, VimBindsR{&asked}) : input::pressModifiers(c.press);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(asked, c.questions) << c.what;
  }
}

// The rule needs nothing but its arguments: it is usable where constants are.
static_assert(input::pressModifiers(PhysicalPress{.scancode = kR, .ctrl = true}) == Modifiers{.gui = true});
static_assert(input::pressModifiers(PhysicalPress{.scancode = kR, .ctrl = true},
                                    [](std::uint16_t, Modifiers) { return true; }) == Modifiers{.ctrl = true});

}  // namespace
