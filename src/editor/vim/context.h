// What vim's operations work on, instead of the editor widget: the bound
// buffer, vim's state (mode, pending keys, count, registers, settings), the
// keymap and the keys of a mapping typed so far, the view's wrap map and
// collapsed IDs, the find matches its searches step through, the status
// bar's message, and the outbox where it leaves commands for the shell. The
// few things only the widget can do (a move by one soft-wrapped row, the
// bracket paired by the tokens, catching up with edits) it asks through the
// narrow View.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/text_buffer.h"
#include "core/wrap_map.h"
#include "editor/find_replace_bar.h"
#include "editor/vim/keymap.h"
#include "editor/vim/line_motions.h"
#include "editor/vim/vim_state.h"
#include "input/command_queue.h"
#include "input/keys.h"

namespace editor::vim {

// The longest status bar message vim writes whole.
inline constexpr std::size_t kStatusMessageMax = 128;

// One key of a multi-key mapping typed so far.
struct PendingKey {
  std::uint32_t scancode = 0;
  input::Modifiers mods;
  input::KeySpec spec;
};

// The keys of a mapping sequence typed so far.
struct TypedKeys {
  std::array<PendingKey, Keymap::kMaxKeys> keys{};
  std::uint8_t count = 0;
};

// What vim asks of the widget that shows the buffer.
class View {
 public:
  // One visual row down or up (soft-wrapped rows), keeping the horizontal
  // position the first of a run of such moves started from.
  virtual void moveVisualRow(bool down) = 0;
  // The bracket pair around the primary cursor, as the tokens pair them (the
  // widget's highlight follows).
  virtual std::optional<BracketPair> bracketPairAtCursor() = 0;
  // Brings the wrap map and the find matches up to date with the buffer's
  // edits.
  virtual void catchUpWithBuffer() = 0;

 protected:
  ~View() = default;
};

struct Context {
  core::TextBuffer& buffer;
  State& state;
  Keymap& keymap;
  TypedKeys& typed;
  core::WrapMap& wrap;
  const std::vector<core::CollapsedId>& collapsed_ids;
  FindReplaceBar& find;
  std::string& status_message;
  const input::Outbox& outbox;
  View& view;
};

}  // namespace editor::vim
