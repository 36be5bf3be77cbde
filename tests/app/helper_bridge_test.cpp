// The shortcut helper sees vim through the shell: the bridge puts the
// engine's half-typed command and the keymap file's mappings in the
// helper's own terms (a prefix, an application action and a label).
#include <gtest/gtest.h>

#include "app/layer_hosts.h"
#include "editor/vim/keymap.h"
#include "editor/vim/vim_state.h"
#include "input/actions.h"

namespace apptest {
namespace {

using editor::vim::ActionTarget;
using ui::VimPrefix;

TEST(HelperBridge, PrefixFromTheEngineState) {
  editor::vim::State state;
  EXPECT_EQ(app::helperPrefixOf(state), VimPrefix::none);
  state.pending_operator = editor::vim::PendingOperator::delete_;
  EXPECT_EQ(app::helperPrefixOf(state), VimPrefix::op_delete);
  state.pending_g = true;  // "dg": the g waits first
  EXPECT_EQ(app::helperPrefixOf(state), VimPrefix::g);
  state = {};
  state.pending_indent = 2;
  EXPECT_EQ(app::helperPrefixOf(state), VimPrefix::dedent);
  state.pending_char = editor::vim::PendingChar::register_;
  EXPECT_EQ(app::helperPrefixOf(state), VimPrefix::register_name);
  state = {};
  state.pending_operator = editor::vim::PendingOperator::yank;
  EXPECT_EQ(app::helperPrefixOf(state), VimPrefix::op_yank);
  state.pending_char = editor::vim::PendingChar::find;  // "yf" waits for a character: no continuations
  EXPECT_EQ(app::helperPrefixOf(state), VimPrefix::none);
}

TEST(HelperBridge, MappingsCarryTheirActionAndLabel) {
  struct Case {
    ActionTarget target;
    std::optional<input::AppAction> action;
    std::string_view label;
  };
  const Case cases[] = {
      {{ActionTarget::Tag::app_action, static_cast<std::uint8_t>(input::AppAction::open_file)},
       input::AppAction::open_file, "Open File"},
      {{ActionTarget::Tag::motion, 4}, std::nullopt, "Word Forward"},
      {{ActionTarget::Tag::builtin, 11}, std::nullopt, "Redo"},
      {{ActionTarget::Tag::ex, 0}, std::nullopt, "Save"},
      // An action number past the table names nothing.
      {{ActionTarget::Tag::app_action, 250}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    editor::vim::KeymapMapping m;
    m.keys[0] = input::KeySpec{.ch = ','};
    m.keys[1] = input::KeySpec{.ch = 'f'};
    m.key_count = 2;
    m.target = c.target;
    m.mode_mask = 5;
    const ui::HelperMapping got = app::helperMappingOf(m);
    EXPECT_EQ(got.action, c.action) << c.label;
    EXPECT_EQ(got.label, c.label);
    EXPECT_EQ(got.count, 2);
    EXPECT_EQ(got.keys, m.keys);
    EXPECT_EQ(got.modes, 5);
  }
}

}  // namespace
}  // namespace apptest
