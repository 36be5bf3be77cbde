// The "State" page of the right panel: inspects and edits story saves (the
// save-state JSON in the project's ".mirvel/saves") as a generic, order-keeping
// JSON document. Rows come from the project's symbol index: every top-level
// global and every bough's visit counter, with its value from the open save;
// counters the save holds for boughs the project no longer has are listed as
// orphans. Edits change the document; Save writes it back compactly in its own
// key order, new keys last, through the atomic writer.
//
// Rows never point into the document: inserting a key moves the root's
// members, so each row owns its key and finds its value by it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/json.h"
#include "analysis/symbol_index.h"
#include "rendering/canvas.h"
#include "ui/rect.h"
#include "ui/text_input.h"
#include "ui/views/view_area.h"

namespace config {
struct Theme;
}

namespace ui {

class StateView {
 public:
  using Value = config::json::Value;
  using Symbol = analysis::SymbolIndex::Symbol;
  using TypeHint = analysis::SymbolIndex::TypeHint;

  // One file of the symbol index as the view reads it.
  struct IndexFile {
    std::string path;
    std::span<const Symbol> symbols;  // lent; outlives the rows (rebuilt when the index changes)
  };

  // Kinds of a stored value, in the order their keys are tried.
  enum Kind : std::uint8_t {
    unset = 0, nil, boolean, number, string, visit, enum_value, ref, list, map, set, instance, unsupported
  };

  struct Entry {
    std::string name;                   // shown
    std::string key;                    // the value's key in the save's root
    std::optional<TypeHint> declared;   // globals only
    std::string bough_file;             // visit rows of project boughs
    std::uint64_t bough_line = 0;
    bool visit = false;
    std::optional<std::string> line_id;
    std::uint8_t kind = unset;
    bool orphan = false;
  };

  static constexpr std::array<std::string_view, 11> kFilterLabels = {
      "All types", "Number", "Bool", "String", "Enum", "Visit", "Ref", "List", "Map", "Set", "Instance"};

  // --- project and saves -----------------------------------------------------
  void setProjectRoot(std::optional<std::string> root);
  void setIndex(std::optional<std::vector<IndexFile>> index);
  void refreshSavesList();
  void openSave(const std::string& path);
  void closeDoc();
  void rebuildEntries();
  void saveChanges();
  void revertChanges();
  void newSave();
  void copyCurrent();

  // --- rows and edits ---------------------------------------------------------
  static std::uint8_t kindOfSlot(const Value* value);
  // The value's "number" member as shown: integers in decimal, floats in the
  // shortest text that reads back the same (all digits, no exponent), the
  // strings "nan", "inf" and "-inf" as they are, anything else "0".
  static std::string formatNumber(const Value* value);
  static std::int64_t visitCount(const Value* value);
  bool entryMatchesFilter(const Entry& entry) const;
  // The row's value in the document, found by its key (null when none).
  Value* slotOf(const Entry& entry);
  void startEdit(std::size_t entry);
  // Return or keypad Enter: applies the edit text.
  void commitEdit();
  void cancelEdit() { edit_active = false; }
  // Keys while an edit is active or the filter has the focus: Return and keypad
  // Enter commit, Escape drops the edit, others edit the focused field.
  void handleKeyDown(std::uint16_t scancode, input::Modifiers mods, platform::Clipboard& clipboard);
  // Typed text, line breaks dropped: to the edit field, else the focused filter.
  void handleTextInput(std::string_view text);
  // A press on a bool row's toggle, or on an unset row declared bool.
  void toggleBool(std::size_t entry);
  void cycleEnum();
  void toggleExpanded(std::size_t entry);
  void ensureSlotForEntry(Entry& entry, std::string_view kindKey, Value value);

  // --- input and painting (inner rectangle of the right panel, its scroll) -----
  struct Geometry {
    Rect dropdown_button, save, revert, cycler_left, cycler_right, filter, list;
    float cycler_x = 0, value_x = 0, bw = 0;
  };
  // The toolbar's controls along the top of the panel's rectangle.
  Geometry geometry(const rendering::Canvas& canvas, const Rect& bounds) const;
  void handleMouseDown(const ViewArea& area, const rendering::Canvas& canvas, float mouseX, float mouseY);
  void handleMouseMove(const ViewArea& area, const rendering::Canvas& canvas, float mouseX, float mouseY);
  float contentHeight(const rendering::Canvas& canvas) const;
  Result<void> paint(rendering::Canvas& canvas, const ViewArea& area, const config::Theme& theme);
  static constexpr float kHeaderHeight = kPanelHeaderHeight;

  // A press on a project bough's visit row asks the shell to open its file.
  struct OpenRequest {
    std::string path;
    std::uint64_t line = 0;
  };
  std::optional<OpenRequest> open_request;

  // --- state -------------------------------------------------------------------
  std::optional<std::string> project_root;
  std::vector<std::pair<std::string, std::string>> saves;  // (path, name)
  std::optional<std::string> open_path;
  std::optional<Value> doc;
  std::vector<Entry> entries;
  TextInput filter;  // the name filter
  bool filter_focused = false;
  bool dropdown_open = false;
  std::optional<std::size_t> dropdown_hovered;
  bool save_hovered = false;
  bool revert_hovered = false;
  std::optional<std::size_t> value_hovered;  // row index
  std::uint8_t type_filter = 0;
  std::set<std::string> expanded;
  bool edit_active = false;
  std::size_t edit_entry = 0;
  TextInput edit_field;
  std::uint8_t edit_kind = 0;  // number, string or visit
  std::string status;
  bool status_is_error = false;
  bool dirty = false;

 private:
  void setStatus(std::string text, bool error) {
    status = std::move(text);
    status_is_error = error;
  }
  std::string savesFolder() const;
  // Calls `f(index, rowTop)` for each matching row in painting order, with the
  // "Visits" header's offset applied; returns the pen after the last row.
  template <class F>
  float walkRows(float top, float lh, F&& f) const;
  void handleRowClick(std::size_t index, float px, float py, float valueX, float rowTop);
  std::optional<std::vector<IndexFile>> index_;
};

}  // namespace ui
