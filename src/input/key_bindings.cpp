/*
 * Builds two tables indexed by the numeric value of an action: the key that triggers it, and
 * whether it starts out hidden in the shortcut helper. Each default table is built once, on first
 * use, then copied into a KeyBindings object, whose copies are the ones that change. Lookup by key
 * scans the rows and compares whole key specs, so the defaults must be spelled the way
 * scancodeToKeySpec spells a key press.
 */
#include "input/key_bindings.h"

namespace input {

// The member initializers call the two default functions, which build their tables on demand, so
// filling this object does not depend on the order in which static objects are initialized.
KeyBindings KeyBindings::global;

namespace {

constexpr KeySpec key(std::uint8_t ch, bool ctrl = false, bool shift = false, bool alt = false, bool gui = false) {
  return KeySpec{.ch = ch, .ctrl = ctrl, .shift = shift, .alt = alt, .gui = gui};
}
constexpr KeySpec gui(std::uint8_t ch) { return key(ch, false, false, false, true); }
// Letters are passed in lower case: with gui held, scancodeToKeySpec keeps 's' and the shift flag,
// so a row holding 'S' would never match Ctrl+Shift+S.
constexpr KeySpec shiftGui(std::uint8_t ch) { return key(ch, false, true, false, true); }
constexpr KeySpec shift(std::uint8_t ch) { return key(ch, false, true); }
constexpr KeySpec alt(std::uint8_t ch) { return key(ch, false, false, true); }
constexpr KeySpec altGui(std::uint8_t ch) { return key(ch, false, false, true, true); }

BindingTable makeDefaults() {
  BindingTable t{};
  // Row i belongs to the action with value i, which keyFor and setKey rely on when they index
  // without searching. Actions not given a key below stay unbound.
  for (std::size_t i = 0; i < t.size(); ++i) t[i].action = static_cast<AppAction>(i);
  auto set = [&](AppAction a, KeySpec k) { t[static_cast<std::size_t>(a)].key = k; };
  using A = AppAction;
  using namespace key_char;
  set(A::save, gui('s'));
  set(A::save_all, shiftGui('s'));
  set(A::find, gui('f'));
  set(A::find_in_files, shiftGui('f'));
  set(A::replace, gui('r'));
  set(A::goto_definition, key(f(12)));
  set(A::find_references, shift(f(12)));
  set(A::rename_symbol, key(f(2)));
  set(A::goto_line, gui('g'));
  set(A::open_file, gui('o'));
  set(A::command_palette, gui('k'));
  set(A::next_diagnostic, key(f(8)));
  set(A::prev_diagnostic, shift(f(8)));
  set(A::settings, gui(','));
  set(A::duplicate_line, shiftGui('d'));
  set(A::move_line_up, alt(up));
  set(A::move_line_down, alt(down));
  set(A::play_from_cursor, key(f(5)));
  set(A::cycle_theme, key(f(10)));
  set(A::show_diag_peek, gui('.'));
  set(A::focus_files_panel, gui('1'));
  set(A::focus_actors_panel, gui('2'));
  set(A::focus_locations_panel, gui('3'));
  set(A::focus_search_panel, gui('4'));
  set(A::focus_story_panel, altGui('1'));
  set(A::focus_test_panel, altGui('2'));
  set(A::focus_state_panel, altGui('3'));
  set(A::focus_flow_graph_panel, altGui('4'));
  set(A::focus_locale_panel, altGui('5'));
  set(A::story_rewind, alt(up));
  set(A::story_fast_forward, alt(down));
  set(A::add_cursor_next_occurrence, gui('d'));
  set(A::add_cursor_above, altGui(up));
  set(A::add_cursor_below, altGui(down));
  set(A::toggle_bookmark, key('m', true));
  set(A::next_bookmark, key(f(3)));
  set(A::prev_bookmark, shift(f(3)));
  set(A::show_bookmarks, key('m', true, true));
  set(A::line_start, key(home));
  set(A::line_end, key(end));
  set(A::page_up, key(page_up));
  set(A::page_down, key(page_down));
  set(A::delete_forward, key(delete_));
  set(A::file_start, gui(home));
  set(A::file_end, gui(end));
  return t;
}

HelperHiddenFlags makeHiddenDefaults() {
  HelperHiddenFlags h{};
  using A = AppAction;
  for (A a : {A::save, A::save_all, A::find, A::find_in_files, A::replace, A::focus_files_panel, A::focus_actors_panel,
              A::focus_locations_panel, A::focus_search_panel, A::focus_story_panel, A::focus_test_panel,
              A::focus_state_panel, A::focus_flow_graph_panel, A::focus_locale_panel, A::line_start, A::line_end,
              A::page_up, A::page_down, A::delete_forward, A::file_start, A::file_end}) {
    h[static_cast<std::size_t>(a)] = true;
  }
  return h;
}

}  // namespace

const BindingTable& defaultKeyBindings() {
  static const BindingTable table = makeDefaults();
  return table;
}

const HelperHiddenFlags& defaultHelperHidden() {
  static const HelperHiddenFlags flags = makeHiddenDefaults();
  return flags;
}

void KeyBindings::resetToDefaults() {
  // Both arrays are overwritten in place, so references returned by keyFor stay valid but now show
  // the default keys.
  rows = defaultKeyBindings();
  helper_hidden = defaultHelperHidden();
}

std::vector<AppAction> KeyBindings::actionsFor(const KeySpec& key) const {
  std::vector<AppAction> out;
  // Without this check an empty key would equal the key of every unbound row and return all of
  // those actions.
  if (key.unbound()) return out;
  for (const auto& row : rows) {
    if (row.key == key) out.push_back(row.action);
  }
  return out;
}

}  // namespace input
