#include "editor/vim/keymap.h"

namespace editor::vim {

namespace {

constexpr std::string_view kMotionLabels[] = {
    "Left", "Right", "Up", "Down", "Word Forward", "Word Backward", "Word End", "Line Start",
    "Line End", "First Non-Blank", "File Start", "File End", "Matching Bracket", "Previous Paragraph",
    "Next Paragraph"};
constexpr std::string_view kOperatorLabels[] = {"Delete", "Change", "Yank"};
constexpr std::string_view kBuiltinLabels[] = {
    "Insert Before", "Insert After", "Insert Line Start", "Insert Line End", "Open Line Below",
    "Open Line Above", "Visual Mode", "Visual Line Mode", "Paste After", "Paste Before", "Undo", "Redo",
    "Delete Char", "Find Char Forward", "Find Char Backward", "Escape", "Command Mode"};
constexpr std::string_view kExLabels[] = {"Save", "Quit", "Save and Quit", "Force Quit", "Redo",
                                           "Open .mirvelvimrc"};

template <std::size_t N>
std::string_view pick(const std::string_view (&labels)[N], std::uint8_t i) {
  return i < N ? labels[i] : std::string_view();
}

}  // namespace

std::string_view Keymap::labelForActionTarget(ActionTarget target) {
  switch (target.tag) {
    case ActionTarget::Tag::motion:
      return pick(kMotionLabels, target.payload);
    case ActionTarget::Tag::op:
      return pick(kOperatorLabels, target.payload);
    case ActionTarget::Tag::builtin:
      return pick(kBuiltinLabels, target.payload);
    case ActionTarget::Tag::app_action:
      return target.payload < kAppActionCount ? labelForAppAction(static_cast<AppAction>(target.payload))
                                              : std::string_view();
    case ActionTarget::Tag::ex:
      return pick(kExLabels, target.payload);
  }
  return {};
}

}  // namespace editor::vim
