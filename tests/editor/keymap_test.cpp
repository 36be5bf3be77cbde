/*
 * Looks up the label for each tag and payload pair in a table and compares the text. A payload
 * beyond a tag's last value, such as motion 15 or ex 6, must give an empty label.
 */
#include <gtest/gtest.h>

#include "editor/vim/keymap.h"

namespace {

using namespace editor::vim;

TEST(ActionTargets, Labels) {
  using T = ActionTarget::Tag;
  struct Row {
    T tag;
    std::uint8_t payload;
    std::string_view label;
  };
  const Row rows[] = {
      {T::motion, 0, "Left"},          {T::motion, 14, "Next Paragraph"}, {T::motion, 15, ""},
      {T::op, 2, "Yank"},              {T::builtin, 9, "Paste Before"},   {T::builtin, 16, "Command Mode"},
      {T::app_action, 4, "Save"},      {T::app_action, 70, ""},           {T::ex, 2, "Save and Quit"},
      {T::ex, 5, "Open .mirvelvimrc"}, {T::ex, 6, ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Keymap::labelForActionTarget({r.tag, r.payload}), r.label) << int(r.tag) << " " << int(r.payload);
  }
}

}  // namespace
