/*
 * Lists, edits and writes back the story saves of a project, which are JSON objects whose members
 * hold a value under a tag such as "number" or "visit". Opening a save parses it into `doc`, and
 * `rebuildEntries` joins its keys with the symbols of the project index into one sorted row list.
 * Rows refer to the document by key, so painting and editing look the slot up again. An edit
 * changes `doc` and sets `dirty`; the open file changes when `saveChanges` writes it. Painting,
 * hover and clicks share `geometry` and `walkRows`, so what is drawn and what reacts stay aligned.
 */
#include "ui/views/state_view.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "config/files.h"
#include "config/theme.h"
#include "log/log.h"
#include "ui/controls.h"
#include "utils/atomic_file.h"
#include "utils/file_limits.h"
#include "utils/path_inside.h"
#include "utils/read_file.h"

namespace ui {

namespace font = rendering::font;

namespace {

// The position of a tag here plus one is the row kind, 0 being `unset`: "number" sits at 2 and
// gives kind 3. The `kTags` and `kNames` tables in `paint` follow the same order, so a new tag has
// to go into all of them and the enum together.
constexpr std::array<std::string_view, 11> kKindKeys = {"nil", "bool",  "number", "string", "visit", "enum_value",
                                                         "ref", "list", "map",    "set",    "instance"};

// Trailing slashes go first, so "/a/b/" gives "b" and not an empty name. The loop stops at one
// character, which keeps a lone "/" from being emptied before the search.
std::string baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The base name up to its last "."; all of it without one.
std::string stemOf(std::string_view path) {
  std::string base = baseName(path);
  const auto dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  return base;
}

// Folds ASCII letters only; bytes of other UTF-8 characters pass through and have to match
// exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Plain search at every start position. An empty needle matches everything, which is what makes an
// empty filter field show all rows. The size test comes before the loop because a longer needle
// can never fit.
bool containsFolded(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > hay.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lower(hay[i + k]) == lower(needle[k])) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// Sign, digits, fraction and exponent covering the whole text; finite only.
std::optional<double> parseNumber(std::string_view text) {
  std::string_view t = text;
  // `from_chars` takes a leading minus but no plus, so the plus is removed by hand.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  // `from_chars` would also read "inf" and "nan", and this filter refuses them by their letters. A
  // row that shows "nan" can therefore be opened for editing but not committed with that text.
  for (const char c : t) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
  }
  double v = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  // The pointer test refuses leftovers: "1.5.2" parses as 1.5 and stops before the second dot, so
  // the whole text is rejected. A value beyond the range of a double, such as "1e999", fails
  // through `ec`.
  if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Optional sign, digits with "_" allowed between digits, within 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Refusing an underscore at either end also makes `text[i - 1]` in the loop valid, since an
  // underscore can then no longer be the first character. "1_000" gives 1000, while "_1", "1_" and
  // "1__0" give nothing.
  if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      if (text[i - 1] == '_') return std::nullopt;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits += c;
  }
  // The sign is put back before parsing, not applied to the result, so that the lowest value,
  // -9223372036854775808, is accepted although its positive counterpart does not fit in 64 bits.
  if (negative) digits.insert(digits.begin(), '-');
  std::int64_t v = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// A root key (the view's own texts never point into the document).
const std::string& keyText(const std::string& k) { return k; }

}  // namespace

// --- Project and saves ---------------------------------------------------------------

namespace {

// Whether the saves folder resolves inside the project root. A saves folder
// that is a link out of the project is not ours to list, read or write.
bool savesFolderInside(const std::optional<std::string>& root, const std::string& folder) {
  if (!root) return false;
  if (utils::resolveInside(*root, folder)) return true;
  logging::scoped(logging::Scope::project).warn("ignored saves folder outside the project: ", folder);
  return false;
}

}  // namespace

// Needs a project root; callers test `project_root` before they call it, because an empty optional
// is dereferenced here.
std::string StateView::savesFolder() const { return *project_root + "/.mirvel/saves"; }

// Lists the saves of the new project, then keeps the open save only when its path lies under the
// new root. Otherwise the document is closed together with its unsaved edits. The test compares
// path texts and does not resolve links.
void StateView::setProjectRoot(std::optional<std::string> root) {
  project_root = std::move(root);
  refreshSavesList();
  if (open_path) {
    bool keep = false;
    if (project_root) {
      // Trailing slashes are cut so that the character after the prefix is the separator:
      // "/a/proj/" becomes "/a/proj". The root "/" cannot be cut further and has its separator
      // inside the prefix, hence the extra test for it below.
      std::string prefix = *project_root;
      while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
      // Under the root at a "/" boundary: /a/proj keeps /a/proj/x, not /a/proj2/x.
      keep = open_path->size() > prefix.size() && open_path->starts_with(prefix) &&
             ((*open_path)[prefix.size()] == '/' || prefix == "/");
    }
    if (!keep) {
      closeDoc();
      open_path.reset();
    }
  }
}

// The rows are built anew from the document, so edits already committed survive a new index. An
// edit still being typed is dropped, as `rebuildEntries` ends it.
void StateView::setIndex(std::optional<std::vector<IndexFile>> index) {
  index_ = std::move(index);
  if (doc) rebuildEntries();
}

// Rebuilds the list from the folder as it is now. Any early return leaves it empty, so saves of a
// former project never remain. The root is tested first in the condition because `savesFolder`
// needs it.
void StateView::refreshSavesList() {
  saves.clear();
  if (!project_root || !savesFolderInside(project_root, savesFolder())) return;
  const std::string folder = savesFolder();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name.size() < 5 || !name.ends_with(".json")) continue;
    const std::string path = folder + "/" + std::string(name);
    struct stat st {};
    // `lstat` looks at the link itself, so a symbolic link is not a regular file here and is left
    // out, as are folders whose names end in ".json".
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    saves.emplace_back(path, std::string(name.substr(0, name.size() - 5)));
  }
  ::closedir(dir);
  // `readdir` returns names in no particular order, so the dropdown gets its order here, by file
  // name without the ending.
  std::sort(saves.begin(), saves.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
}

// Forgets everything tied to the document, including which rows were unfolded, but leaves
// `open_path` alone: the callers decide whether the path stays.
void StateView::closeDoc() {
  doc.reset();
  entries.clear();
  dirty = false;
  expanded.clear();
  edit_active = false;
}

// The former document is closed before anything can fail, so after an error there is no document
// and no row, only a status. A path outside the project also clears `open_path`; a file that
// cannot be read or parsed keeps it, so the toolbar still shows which save was picked.
void StateView::openSave(const std::string& path) {
  closeDoc();
  if (!project_root || !utils::resolveInside(*project_root, path)) {
    open_path.reset();
    logging::scoped(logging::Scope::project).warn("ignored save outside the project: ", path);
    setStatus("The save lies outside the project.", true);
    return;
  }
  open_path = path;
  auto text = config::files::readFile(path, utils::file_limits::kSaveStateBytes);
  if (!text) {
    setStatus("Failed to read save '" + baseName(path) + "': " + std::string(utils::describeFileError(text.error())), true);
    return;
  }
  auto parsed = config::json::parse(*text);
  if (!parsed) {
    setStatus("Invalid JSON in '" + baseName(path) + "': " + std::string(describeError(parsed.error())), true);
    return;
  }
  doc = std::move(*parsed);
  setStatus("Loaded '" + baseName(path) + "'", false);
  rebuildEntries();
}

// Makes the rows in three passes: global variables of the index, boughs of the index, then
// counters in the save that neither pass claimed. Without an index there are no rows at all, since
// every counter would otherwise look like an orphan.
void StateView::rebuildEntries() {
  entries.clear();
  edit_active = false;  // an edit refers to its row by position
  if (!doc) return;
  // The document stays set in this case, which is why `slotOf`, `ensureSlotForEntry` and `paint`
  // test for an object again.
  if (!doc->is_object()) {
    setStatus("Save root is not a JSON object", true);
    return;
  }
  if (!index_) return;
  std::set<std::string, std::less<>> matched;
  std::set<std::string, std::less<>> globals;
  for (const IndexFile& file : *index_) {
    for (const Symbol& s : file.symbols) {
      if (s.kind != analysis::SymbolIndex::SymbolKind::variable) continue;
      // Names are tracked across all files, so a global declared in two files gives one row, taken
      // from the file that comes first in the index.
      if (!globals.emplace(s.name).second) continue;  // the first one wins
      Entry e;
      e.name = s.name;
      e.key = s.name;
      if (s.value_type) e.declared = *s.value_type;
      const auto it = doc->find(s.name);
      if (it != doc->end()) matched.emplace(s.name);
      // A variable missing from the save is `unset`, and its declared type then decides how it can
      // be edited. A missing bough counter, further down, gets the kind `visit` instead, because
      // no counter simply means zero visits.
      e.kind = it != doc->end() ? kindOfSlot(&*it) : static_cast<std::uint8_t>(unset);
      entries.push_back(std::move(e));
    }
  }
  for (const IndexFile& file : *index_) {
    for (const Symbol& s : file.symbols) {
      if (s.kind != analysis::SymbolIndex::SymbolKind::divert_location) continue;
      const bool written = s.has_line_id && s.line_id_written;
      // An unnamed fork or choice without a written ID is named after an ID
      // the parser made up: a new one on every parse, so no save can keep
      // its counter and the row could only mislead.
      if (!written && s.has_line_id && s.name.ends_with(s.lineId())) continue;
      Entry e;
      e.name = s.name;
      e.visit = true;
      e.bough_file = file.path;
      e.bough_line = s.line;
      // The story's own key: the line ID when it was written in the source,
      // else the qualified name. As when a save is loaded, a counter kept
      // under the name is still found after the ID was written in.
      if (written) e.line_id = std::string(s.lineId());
      auto it = written ? doc->find(*e.line_id) : doc->end();
      e.key = written ? *e.line_id : s.name;
      // For a bough without a written ID this is the only lookup, as `it` starts at the end. When
      // neither ID nor name is found, `e.key` keeps its first value, so a count typed into the row
      // is stored under the written ID if there is one.
      if (it == doc->end()) {
        if (const auto byName = doc->find(s.name); byName != doc->end()) {
          it = byName;
          e.key = s.name;
        }
      }
      // Records the key that was really found, not the one preferred, so that the last pass does
      // not list the same counter a second time as an orphan.
      if (it != doc->end()) matched.insert(e.key);
      e.kind = it != doc->end() ? kindOfSlot(&*it) : static_cast<std::uint8_t>(visit);
      entries.push_back(std::move(e));
    }
  }
  // What is left is a counter whose bough is no longer in the index, for example after a rename.
  // Other unclaimed members get no row but stay in the document and are written back on saving.
  // Keys beginning with "__" are left out too.
  for (auto it = doc->begin(); it != doc->end(); ++it) {
    const std::string& key = keyText(it.key());
    if (key.starts_with("__") || matched.contains(key)) continue;
    if (!it->is_object() || !it->contains("visit")) continue;
    Entry e;
    e.name = key;
    e.key = key;
    e.kind = visit;
    e.visit = true;
    e.orphan = true;
    entries.push_back(std::move(e));
  }
  // Variables come before visits, each group by name. `walkRows` depends on this grouping: it
  // places one "Visits" header before the first visit row and nothing marks a return to variables.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.visit != b.visit) return !a.visit;
    return a.name < b.name;
  });
}

// --- Values ---------------------------------------------------------------------------

std::uint8_t StateView::kindOfSlot(const Value* value) {
  if (value == nullptr) return unset;
  if (!value->is_object()) return unsupported;
  // The first tag found in table order wins when a slot holds several. The cast relies on the
  // table matching the enum, so {"visit": 3} has index 4 and gives kind 5.
  for (std::size_t i = 0; i < kKindKeys.size(); ++i) {
    if (value->contains(kKindKeys[i])) return static_cast<std::uint8_t>(i + 1);
  }
  return unsupported;
}

std::string StateView::formatNumber(const Value* value) {
  if (value == nullptr || !value->is_object()) return "0";
  const auto it = value->find("number");
  if (it == value->end()) return "0";
  if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());  // before the integer test, which takes it too
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  if (it->is_number_float()) {
    // Fixed notation can be long: the largest double has 309 digits before the point, and the
    // smallest ones need over 320 places after it. 400 characters hold either with sign and point.
    // No precision is given, so the shortest digits that read back the same are written: 0.1 gives
    // "0.1" and 5.0 gives "5".
    std::string out(400, '\0');
    const auto r = std::to_chars(out.data(), out.data() + out.size(), it->get<double>(), std::chars_format::fixed);
    if (r.ec != std::errc()) return "0";
    out.resize(static_cast<std::size_t>(r.ptr - out.data()));
    return out;
  }
  // JSON has no numbers for these three, so a save carries them as strings. Any other string under
  // "number" shows as "0".
  if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    if (s == "nan" || s == "inf" || s == "-inf") return s;
  }
  return "0";
}

std::int64_t StateView::visitCount(const Value* value) {
  if (value == nullptr || !value->is_object()) return 0;
  const auto it = value->find("visit");
  if (it == value->end()) return 0;
  // A count past the signed range (a hand-edited or foreign save) shows as
  // the nearest count that can be held, never wrapped into a negative one.
  // Unsigned first: the reader's integer test is true for unsigned numbers.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (it->is_number_unsigned()) {
    const std::uint64_t n = it->get<std::uint64_t>();
    return n > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(n);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    // Fractions are cut toward zero, so 3.7 counts as 3. The comparison of `d` with itself is the
    // NaN test, which must come before the range tests because NaN passes neither of them and the
    // cast would be undefined.
    const double d = std::trunc(it->get<double>());
    if (d != d) return 0;
    // The greatest signed value, 2^63 - 1, has no exact double, so the first value too large is
    // 2^63 itself and the test is "at least". The lower limit, -2^63, is exact and fits, so only
    // values below it are clamped.
    if (d >= 9223372036854775808.0) return kMax;  // 2^63
    if (d < -9223372036854775808.0) return kMin;
    return static_cast<std::int64_t>(d);
  }
  return 0;
}

// A row passes when both the type choice and the name filter accept it. Most type choices look at
// the stored kind and the declared type, so an unset global declared as a number is still found
// under numbers. Choice 5 takes visit rows, orphans included.
bool StateView::entryMatchesFilter(const Entry& e) const {
  using Tag = TypeHint::Tag;
  const auto declared = [&e](Tag tag) { return e.declared && e.declared->tag == tag; };
  bool ok = true;
  switch (type_filter) {
    case 0: ok = true; break;
    case 1: ok = e.kind == number || declared(Tag::number); break;
    case 2: ok = e.kind == boolean || declared(Tag::bool_); break;
    case 3: ok = e.kind == string || declared(Tag::string); break;
    case 4: ok = e.kind == enum_value; break;
    case 5: ok = e.visit; break;
    case 6: ok = e.kind == ref; break;
    case 7: ok = e.kind == list || declared(Tag::list); break;
    case 8: ok = e.kind == map || declared(Tag::map); break;
    case 9: ok = e.kind == set || declared(Tag::set); break;
    case 10: ok = e.kind == instance || declared(Tag::instance); break;
    // The cycler arrows keep the choice within 0 to 10, so this is reached only if another value
    // is set from elsewhere.
    default: ok = false; break;
  }
  return ok && containsFolded(e.name, filter.text);
}

// Finds the slot afresh by key and returns null when the save lacks it. Do not keep the pointer
// across an insertion into the document, which may move the members.
StateView::Value* StateView::slotOf(const Entry& e) {
  if (!doc || !doc->is_object()) return nullptr;
  const auto it = doc->find(e.key);
  return it == doc->end() ? nullptr : &*it;
}

// Puts a fresh object with a single tag under the row's key, replacing whatever was there, and
// reads the kind back from it. Storing true under "bool" turns an `unset` row into a `boolean`
// one. It does not set `dirty`; the callers do.
void StateView::ensureSlotForEntry(Entry& e, std::string_view kindKey, Value value) {
  if (!doc || !doc->is_object()) return;
  Value obj = Value::object();
  obj[std::string(kindKey)] = std::move(value);
  (*doc)[e.key] = std::move(obj);
  e.kind = kindOfSlot(slotOf(e));
}

// --- Edits ------------------------------------------------------------------------------

void StateView::startEdit(std::size_t index) {
  // Works out the kind and the starting text for a row, and only then switches to editing. Rows
  // that have no text form return before any edit state is touched. Starting on another row
  // replaces a running edit without committing it.
  if (index >= entries.size()) return;
  const Entry& e = entries[index];
  const Value* slot = slotOf(e);
  using Tag = TypeHint::Tag;
  std::string text;
  std::uint8_t kind = 0;
  // An unset global has no stored value to go by, so its declared type picks the kind and the
  // field starts empty.
  if (e.kind == unset && e.declared && e.declared->tag == Tag::string) {
    kind = string;
  } else if (e.kind == unset && e.declared && e.declared->tag == Tag::number) {
    kind = number;
  } else if (e.kind == number) {
    kind = number;
    text = slot ? formatNumber(slot) : "0";
  } else if (e.kind == string) {
    kind = string;
    if (slot && slot->contains("string") && (*slot)["string"].is_string()) text = (*slot)["string"].get<std::string>();
  } else if (e.kind == visit) {
    kind = visit;
    // The slot may be null for a bough never visited; `visitCount` turns that into 0, so the field
    // starts with "0".
    text = std::to_string(visitCount(slot));
  } else {
    return;
  }
  edit_active = true;
  edit_entry = index;
  edit_kind = kind;
  edit_field.setText(text);
  // All of it selected: the cursor at the end, the anchor at 0 (none when empty).
  edit_field.anchor = 0;
  // With everything selected the first typed character replaces the old value.
  edit_field.has_anchor = !text.empty();
  // Only one field may take input; the key and text handlers give the edit precedence anyway.
  filter_focused = false;
}

// While a value is being edited it receives all keys, and Enter and Escape end the edit before the
// field sees them. The filter gets keys only when no edit runs and it has the focus.
void StateView::handleKeyDown(std::uint16_t scancode, input::Modifiers mods, platform::Clipboard& clipboard) {
  namespace sc = input::scancode;
  constexpr std::uint16_t kKeypadEnter = 88;
  if (edit_active) {
    if (scancode == sc::return_ || scancode == kKeypadEnter) {
      commitEdit();
    } else if (scancode == sc::escape) {
      cancelEdit();
    } else {
      edit_field.handleKeyDown(scancode, mods, clipboard);
    }
    return;
  }
  if (filter_focused) filter.handleKeyDown(scancode, mods, clipboard);
}

void StateView::handleTextInput(std::string_view text) {
  // Line breaks are dropped from typed text before either field gets it; the rest is passed on
  // unchanged.
  std::string clean;
  for (const char c : text) {
    if (c != '\r' && c != '\n') clean += c;
  }
  if (edit_active) {
    edit_field.insert(clean);
  } else if (filter_focused) {
    filter.insert(clean);
  }
}

// Parses the field according to `edit_kind` and stores the result in the document, not in the
// file. The edit ends first, so text that does not parse is discarded with a status message, the
// row shows its stored value again, and `dirty` stays as it was.
void StateView::commitEdit() {
  if (!edit_active) return;
  edit_active = false;
  // `rebuildEntries` ends an edit whenever the rows change, so the index should be valid; the test
  // guards the access all the same.
  if (!doc || edit_entry >= entries.size()) return;
  Entry& e = entries[edit_entry];
  const std::string& edit_text = edit_field.text;
  std::string_view key;
  Value value;
  switch (edit_kind) {
    case visit: {
      const auto n = parseInteger(edit_text);
      if (!n) {
        setStatus("Not an integer: " + edit_text, true);
        return;
      }
      key = "visit";
      value = *n;
      break;
    }
    case string:
      key = "string";
      value = edit_text;
      break;
    case number: {
      const auto n = parseNumber(edit_text);
      if (!n) {
        setStatus("Not a number: " + edit_text, true);
        return;
      }
      key = "number";
      // The value is a double, so typing 5 stores a floating-point number, which JSON output
      // writes as 5.0 and `formatNumber` shows as "5".
      value = *n;
      break;
    }
    default:
      return;
  }
  // The slot is replaced as a whole, not patched, so it holds exactly one tag afterwards and
  // `kindOfSlot` cannot meet an older one. A missing slot, as for an unset global, goes through
  // `ensureSlotForEntry`, which adds the key.
  if (Value* slot = slotOf(e); slot && slot->is_object()) {
    Value obj = Value::object();
    obj[std::string(key)] = std::move(value);
    *slot = std::move(obj);
    e.kind = kindOfSlot(slot);
  } else {
    ensureSlotForEntry(e, key, std::move(value));
  }
  dirty = true;
}

// Flips a stored boolean. A "bool" member holding something else counts as off and becomes true.
// An unset global declared as a boolean is drawn as off, so its first click creates the slot with
// true.
void StateView::toggleBool(std::size_t index) {
  if (index >= entries.size() || !doc) return;
  Entry& e = entries[index];
  if (e.kind == boolean) {
    Value* slot = slotOf(e);
    if (slot == nullptr || !slot->is_object()) return;
    const bool on = (*slot)["bool"].is_boolean() && (*slot)["bool"].get<bool>();
    (*slot)["bool"] = !on;
    dirty = true;
  } else if (e.kind == unset && e.declared && e.declared->tag == TypeHint::Tag::bool_) {
    ensureSlotForEntry(e, "bool", true);
    dirty = true;
  }
}

void StateView::cycleEnum() {
  setStatus("Enum editing lands with ref/instance editing in the next pass.", false);
}

// Unfolded rows are remembered by name, not by position, so they stay unfolded when a new index
// reorders the rows. `erase` returns 0 for a name that was not in the set, which means the row was
// folded.
void StateView::toggleExpanded(std::size_t index) {
  if (index >= entries.size()) return;
  const std::string& name = entries[index].name;
  if (!expanded.erase(name)) expanded.insert(name);
}

// --- Writing ------------------------------------------------------------------------------

namespace {

// Errors of creating the temporary file, as opposed to writing it.
bool isCreateError(Error e) {
  // The result only picks the wording of the status, "Create failed" or "Write failed"; both are
  // handled alike.
  switch (e) {
    case Error::AccessDenied:
    case Error::ReadOnlyFileSystem:
    case Error::FileNotFound:
    case Error::NotDir:
    case Error::IsDir:
    case Error::NameTooLong:
    case Error::PathAlreadyExists:
    case Error::InvalidArgument:
      return true;
    default:
      return false;
  }
}

}  // namespace

void StateView::saveChanges() {
  if (!open_path || !doc) return;
  std::string bytes;
  try {
    // Compact output on one line. The `replace` handler turns bytes that are not valid UTF-8 into
    // the replacement character, where the default handler would throw and nothing could be saved.
    bytes = doc->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const std::exception&) {
    setStatus("Write failed: '" + baseName(*open_path) + "': " + std::string(describeError(Error::InvalidJson)), true);
    return;
  }
  if (auto r = utils::writeFileAtomic(*open_path, bytes); !r) {
    setStatus(std::string(isCreateError(r.error()) ? "Create failed: '" : "Write failed: '") + baseName(*open_path) +
                  "': " + std::string(utils::describeWriteError(r.error())),
              true);
    return;
  }
  // Cleared only after the write succeeded. On each failure above, the edits stay in the document
  // and `dirty` stays set, so Save remains enabled for another try.
  dirty = false;
  setStatus("Saved '" + baseName(*open_path) + "'.", false);
}

void StateView::revertChanges() {
  if (!open_path) return;
  // A copy is needed: `openSave` takes its path by reference and may reset `open_path`, which
  // would destroy the string it is still using for the log line.
  const std::string path = *open_path;
  openSave(path);
}

void StateView::newSave() {
  if (!project_root) {
    setStatus("Open a project first.", true);
    return;
  }
  // The folder may not exist yet in a new project. The result of creating it is not reported by
  // itself; the check and the write that follow decide what the user sees.
  const std::string folder = savesFolder();
  (void)config::files::createDirectories(folder);
  if (!savesFolderInside(project_root, savesFolder())) {
    setStatus("The saves folder lies outside the project.", true);
    return;
  }
  std::string candidate;
  // Takes the first free number and so fills gaps: with untitled-1 and untitled-3 present, the new
  // save is untitled-2.
  for (std::uint64_t n = 1;; ++n) {
    candidate = folder + "/untitled-" + std::to_string(n) + ".json";
    if (!utils::fileExists(candidate)) break;
  }
  // An empty object is the smallest text that `rebuildEntries` accepts as a save. Opened, it shows
  // each global of the index as unset and each listed bough with zero visits.
  if (auto r = utils::writeFileAtomic(candidate, "{}"); !r) {
    setStatus("Create failed: '" + baseName(candidate) + "': " + std::string(utils::describeWriteError(r.error())), true);
    return;
  }
  // The list is read again before opening so that the dropdown already contains the new file.
  refreshSavesList();
  openSave(candidate);
}

// Copies the file's bytes without parsing them, so a save whose JSON is invalid can be copied too.
// The copy goes into the saves folder whatever folder the original is in, and becomes the open
// save.
void StateView::copyCurrent() {
  if (!project_root) return;
  if (!open_path) {
    setStatus("Load a save first.", true);
    return;
  }
  if (!savesFolderInside(project_root, savesFolder())) {
    setStatus("The saves folder lies outside the project.", true);
    return;
  }
  const std::string folder = savesFolder();
  const std::string stem = stemOf(*open_path);
  std::string candidate;
  for (std::uint64_t n = 1;; ++n) {
    // The number is appended to the full stem: "act1.json" gives "act1-copy-1.json", and copying
    // that one gives "act1-copy-1-copy-1.json".
    candidate = folder + "/" + stem + "-copy-" + std::to_string(n) + ".json";
    if (!utils::fileExists(candidate)) break;
  }
  auto bytes = config::files::readFile(*open_path, utils::file_limits::kSaveStateBytes);  // as stored: unsaved edits are not copied
  if (!bytes) {
    setStatus("Could not read '" + baseName(*open_path) + "': " + std::string(utils::describeFileError(bytes.error())), true);
    return;
  }
  if (auto r = utils::writeFileAtomic(candidate, *bytes); !r) {
    setStatus("Copy failed: '" + baseName(candidate) + "': " + std::string(utils::describeWriteError(r.error())), true);
    return;
  }
  refreshSavesList();
  openSave(candidate);
}

// --- Geometry, input and painting ------------------------------------------------------------

namespace {

// A 28-high value box with one unit free above and below; hence the `ty + 1.0f` in the click,
// hover and paint code.
constexpr float kRowHeight = 30.0f;
constexpr float kValueWidth = 180.0f;

// Relies on the enum keeping `ref`, `list`, `map`, `set` and `instance` next to each other in that
// order.
bool expandable(std::uint8_t kind) { return kind >= StateView::ref && kind <= StateView::instance; }

}  // namespace

// Lays out the toolbar from both ends: the dropdown at the left, then Save, Revert and the type
// cycler from the right, with the filter taking what remains. With x 0, width 800 and buttons 70
// wide, Save starts at 718, Revert at 640 and the cycler at 456, which leaves the filter 180 to
// 448.
StateView::Geometry StateView::geometry(const rendering::Canvas& canvas, const Rect& bounds) const {
  const float x = bounds.x, y = bounds.y, w = bounds.width;
  Geometry g;
  // Both buttons take the width measured for the longer label, "Revert", so they come out equal.
  g.bw = std::max(canvas.measureText(rendering::FontSlot::ui, "Revert") + 28.0f, 60.0f);
  const float rx = x + w - 12.0f;
  g.dropdown_button = {x + 12.0f, y + 4.0f, 160.0f, 28.0f};
  g.save = {rx - g.bw, y + 4.0f, g.bw, 28.0f};
  g.revert = {rx - 2.0f * g.bw - 8.0f, y + 4.0f, g.bw, 28.0f};
  g.cycler_x = rx - 2.0f * g.bw - 16.0f - 176.0f;
  g.cycler_left = {g.cycler_x, y + 4.0f, 28.0f, 26.0f};
  g.cycler_right = {g.cycler_x + 148.0f, y + 4.0f, 28.0f, 26.0f};
  g.filter = {x + 180.0f, y + 4.0f, std::max(g.cycler_x - 8.0f - (x + 180.0f), 0.0f), 28.0f};
  const float items = 2.0f + static_cast<float>(saves.size());
  // The two 8s are the separator and the padding, 4 above and 4 below. Three saves make 5 items
  // and a height of 156: 4 + 56 + 8 + 84 + 4. The items therefore start at y + 38, where the mouse
  // handlers and `paint` begin counting.
  g.list = {x + 12.0f, y + 34.0f, 160.0f, 8.0f + 28.0f * items + 8.0f};
  g.value_x = x + w - 12.0f - kValueWidth;
  return g;
}

template <class F>
float StateView::walkRows(float top, float lh, F&& f) const {
  // The one place that knows where rows lie. It calls `f` with an index for each row that passes
  // the filter, with nothing for the "Visits" header, and returns the lower end. From top 48 with
  // line height 16, one variable and one visit row give 48, a header at 86, the visit at 106 and
  // an end of 136.
  float ty = top;
  bool header = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (!entryMatchesFilter(e)) continue;
    // The header belongs to the first visit row that passes the filter, so it vanishes when none
    // does.
    if (e.visit && !header) {
      header = true;
      ty += 8.0f;
      f(std::nullopt, ty);
      ty += lh + 4.0f;
    }
    f(std::optional<std::size_t>(i), ty);
    ty += kRowHeight;
    // Room for the line of JSON that `paint` puts under an unfolded row; both must use the same
    // height.
    if (expandable(e.kind) && expanded.contains(e.name)) ty += lh + 4.0f;
  }
  return ty;
}

// The height the scroll range needs; it has to follow what `paint` draws. Walking the rows with an
// empty callback gives just the lower end, starting from 48 as `paint` does.
float StateView::contentHeight(const rendering::Canvas& canvas) const {
  const font::Atlas* ui = canvas.fontAtlas(rendering::FontSlot::ui);
  if (ui == nullptr) return 0.0f;
  const float lh = ui->lineHeight();
  if (!open_path) return 3.0f * lh + 48.0f;
  float end = walkRows(48.0f, lh, [](std::optional<std::size_t>, float) {});
  if (entries.empty() && doc && doc->is_object()) end += lh + 4.0f;  // "No globals found in project."
  // The status line takes 12 above it, its own height and 12 below it.
  return end + lh + 24.0f;
}

// Decides by row kind what a click does, the row itself being already found. `vx` is the left edge
// of the value column and `ty` the top of the row; the rectangles repeat those used in `paint`.
void StateView::handleRowClick(std::size_t index, float px, float py, float vx, float ty) {
  Entry& e = entries[index];
  using Tag = TypeHint::Tag;
  const Rect box{vx, ty + 1.0f, kValueWidth, 28.0f};
  const Rect toggle{vx + 140.0f, ty + 4.0f, 40.0f, 22.0f};
  // A click left of the value column only records a request to open the bough's source line.
  // Orphans have no file and fall through, as do clicks on the value, which edit the count.
  if (e.visit && !e.bough_file.empty() && e.bough_line != 0 && px < vx) {
    open_request = OpenRequest{e.bough_file, e.bough_line};
    return;
  }
  const bool declaredEditable =
      e.kind == unset && e.declared && (e.declared->tag == Tag::string || e.declared->tag == Tag::number);
  if (e.kind == number || e.kind == string || e.kind == visit || declaredEditable) {
    if (box.contains(px, py)) startEdit(index);
  } else if (e.kind == boolean || (e.kind == unset && e.declared && e.declared->tag == Tag::bool_)) {
    if (toggle.contains(px, py)) toggleBool(index);
  } else if (e.kind == enum_value) {
    // Only the arrows react. They are 28 wide at either end of the 180-wide control, so the right
    // one starts at 152, after 28 for the left arrow and 124 for the value.
    if (py >= ty + 1.0f && py < ty + 27.0f && ((px >= vx && px < vx + 28.0f) || (px >= vx + 152.0f && px < vx + 180.0f))) {
      cycleEnum();
    }
  } else if (expandable(e.kind)) {
    if (box.contains(px, py)) toggleExpanded(index);
  }
}

void StateView::handleMouseDown(const ViewArea& area, const rendering::Canvas& canvas, float px, float py) {
  const font::Atlas* ui = canvas.fontAtlas(rendering::FontSlot::ui);
  if (ui == nullptr) return;
  const float y = area.bounds.y, scroll = area.scroll;
  const Geometry g = geometry(canvas, area.bounds);
  // The open list takes every click, because it lies over the rows. A click outside merely closes
  // it and does not reach what is underneath.
  if (dropdown_open) {
    if (!g.list.contains(px, py)) {
      dropdown_open = false;
      return;
    }
    float iy = y + 38.0f;
    const std::size_t count = 3 + saves.size();
    for (std::size_t i = 0; i < count; ++i) {
      const float band = i == 2 ? 8.0f : 28.0f;
      // Entry 2 is the separator, 8 high instead of 28. A click on it or on the padding does
      // nothing and leaves the list open. Saves start at entry 3, hence `i - 3`.
      if (i != 2 && py >= iy && py < iy + band) {
        dropdown_open = false;
        if (i == 0) {
          newSave();
        } else if (i == 1) {
          copyCurrent();
        } else {
          const std::string path = saves[i - 3].first;
          openSave(path);
        }
        return;
      }
      iy += band;
    }
    return;
  }
  if (g.dropdown_button.contains(px, py)) {
    // Saves the story wrote since the last look are listed too.
    refreshSavesList();
    dropdown_open = true;
    dropdown_hovered.reset();
    return;
  }
  if (g.filter.contains(px, py)) {
    filter_focused = true;
    filter.handleMouseDown(g.filter, canvas, px, py, false);
    return;
  }
  // Reached by a click on anything but the dropdown and the filter field, so such a click takes
  // the focus from the filter.
  filter_focused = false;
  if (py >= y + 4.0f && py < y + 30.0f && g.cycler_left.contains(px, py)) {
    // Adding 10 modulo 11 is one step back without going below zero: 0 becomes 10 and 5 becomes 4.
    type_filter = static_cast<std::uint8_t>((type_filter + 10) % 11);
    return;
  }
  if (py >= y + 4.0f && py < y + 30.0f && g.cycler_right.contains(px, py)) {
    type_filter = static_cast<std::uint8_t>((type_filter + 1) % 11);
    return;
  }
  if (g.save.contains(px, py)) {
    // The click is used up even when there is nothing to save, so a disabled button does not pass
    // it on to a row.
    if (dirty) saveChanges();
    return;
  }
  if (g.revert.contains(px, py)) {
    if (dirty) revertChanges();
    return;
  }
  const float lh = ui->lineHeight();
  // The click is handled after the walk, not inside it, because it can change the kind and the
  // unfolded state that `walkRows` is still reading.
  std::optional<std::pair<std::size_t, float>> hit;
  walkRows(y + 48.0f - scroll, lh, [&](std::optional<std::size_t> i, float ty) {
    if (i && !hit && py >= ty && py < ty + kRowHeight) hit = std::pair{*i, ty};
  });
  if (hit) handleRowClick(hit->first, px, py, g.value_x, hit->second);
}

void StateView::handleMouseMove(const ViewArea& area, const rendering::Canvas& canvas, float px, float py) {
  const font::Atlas* ui = canvas.fontAtlas(rendering::FontSlot::ui);
  if (ui == nullptr) return;
  const float x = area.bounds.x, y = area.bounds.y, scroll = area.scroll;
  const Geometry g = geometry(canvas, area.bounds);
  save_hovered = g.save.contains(px, py);
  revert_hovered = g.revert.contains(px, py);
  // Hover is worked out from nothing on each move, so it disappears as soon as the pointer leaves
  // an item.
  dropdown_hovered.reset();
  if (dropdown_open && px >= x + 12.0f && px < x + 172.0f) {
    float iy = y + 38.0f;
    for (std::size_t i = 0; i < 3 + saves.size(); ++i) {
      const float band = i == 2 ? 8.0f : 28.0f;
      if (i != 2 && py >= iy && py < iy + band) dropdown_hovered = i;
      iy += band;
    }
  }
  value_hovered.reset();
  walkRows(y + 48.0f - scroll, ui->lineHeight(), [&](std::optional<std::size_t> i, float ty) {
    if (!i || value_hovered) return;
    const Rect box{g.value_x, ty + 1.0f, kValueWidth, 28.0f};
    if (box.contains(px, py)) value_hovered = *i;
  });
}

// Draws the toolbar, then the rows clipped below it, then the open dropdown over both. Without the
// interface font nothing is drawn and that is no error. Positions come from `geometry` and
// `walkRows`, so a change of layout belongs there first.
Result<void> StateView::paint(rendering::Canvas& canvas, const ViewArea& area, const config::Theme& theme) {
  const font::Atlas* ui = canvas.fontAtlas(rendering::FontSlot::ui);
  if (ui == nullptr) return {};
  using rendering::FontSlot;
  using Color = rendering::Color;
  const config::Theme& t = theme;
  const float x = area.bounds.x, y = area.bounds.y, w = area.bounds.width, h = area.bounds.height, scroll = area.scroll;
  const float lh = ui->lineHeight();
  const Geometry g = geometry(canvas, area.bounds);
  const Color dim = withAlpha(t.editor.text, 0.6f);
  // Truncated text: the longest byte prefix that fits, then "...".
  const auto drawTruncated = [&](float tx, float ty, float maxWidth, std::string_view text, Color c) -> Result<void> {
    if (maxWidth <= 0.0f) return {};
    if (canvas.measureText(FontSlot::ui, text) <= maxWidth) return canvas.drawText(FontSlot::ui, text, c, tx, ty);
    const float room = maxWidth - canvas.measureText(FontSlot::ui, "...");
    if (room <= 0.0f) return {};
    // Binary search for the longest prefix that fits. `mid` is rounded up so that `lo = mid`
    // always advances: with lo 3 and hi 4, rounding down would give 3 again and never end. It
    // assumes that a longer prefix is never narrower.
    std::size_t lo = 0, hi = text.size();
    while (lo < hi) {
      const std::size_t mid = (lo + hi + 1) / 2;
      if (canvas.measureText(FontSlot::ui, text.substr(0, mid)) <= room) lo = mid; else hi = mid - 1;
    }
    if (auto r = canvas.drawText(FontSlot::ui, text.substr(0, lo), c, tx, ty); !r) return r;
    return canvas.drawText(FontSlot::ui, "...", c, tx + canvas.measureText(FontSlot::ui, text.substr(0, lo)), ty);
  };
  const auto drawValueBox = [&](float bx, float by, std::string_view text, bool hovered, bool enabled) -> Result<void> {
    const Color fill = !enabled ? t.controls.bg_disabled : hovered ? t.controls.bg_hover : t.controls.bg;
    if (auto r = canvas.drawRoundedRect(fill, bx, by, kValueWidth, 28.0f, 4.0f, 0.3f); !r) return r;
    if (auto r = canvas.drawShape(rendering::SpriteMode::rounded, hovered && enabled ? t.controls.border_hover : t.controls.border,
                                  bx, by, kValueWidth, 28.0f, 4.0f, 1.0f, 0.31f); !r) return r;
    // 164 is the box width of 180 less 8 at each side.
    return drawTruncated(bx + 8.0f, by + (28.0f - lh) / 2.0f, 164.0f, text, enabled ? t.controls.fg : t.controls.fg_disabled);
  };

  // Toolbar.
  MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(t.tab_bar.bg, x, y, w, kHeaderHeight, 0.2f)));
  MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(t.panel.border, x, y + (kHeaderHeight - 1.0f), w, 1.0f, 0.2f)));
  const Rect& db = g.dropdown_button;
  MIRVEL_TRY(canvas.drawRoundedRect(dropdown_open ? t.controls.bg_hover : t.controls.bg, db.x, db.y, db.width, db.height, 4.0f, 0.3f));
  MIRVEL_TRY(canvas.drawShape(rendering::SpriteMode::rounded, dropdown_open ? t.controls.border_hover : t.controls.border,
                            db.x, db.y, db.width, db.height, 4.0f, 1.0f, 0.31f));
  const std::string label = open_path ? stemOf(*open_path) : std::string("(no save)");
  MIRVEL_TRY(drawTruncated(x + 22.0f, y + 4.0f + (28.0f - lh) / 2.0f, 120.0f, label, t.controls.fg));
  MIRVEL_TRY(canvas.drawImage(static_cast<std::uint8_t>(dropdown_open ? 0 : 1), t.controls.fg, x + 148.0f, y + 11.0f, 14.0f, 14.0f, 0.32f));
  MIRVEL_TRY(filter.render(canvas, filter_focused,
                         TextInput::Colors{t.controls.bg, t.controls.fg,
                                           filter_focused ? t.controls.focus_ring : t.controls.border,
                                           withAlpha(t.controls.accent, 0.2f)},
                         {g.filter.x, g.filter.y, std::max(g.filter.width, 60.0f), g.filter.height}));
  if (filter.text.empty() && !filter_focused) {
    // Inside the field as painted: a narrow field says "Search", cut with
    // "..." only when even that does not fit.
    const float room = std::max(g.filter.width, 60.0f) - 12.0f;
    const std::string_view hint =
        canvas.measureText(FontSlot::ui, "Search name...") <= room ? "Search name..." : "Search";
    MIRVEL_TRY(drawTruncated(x + 186.0f, y + 4.0f + (28.0f - lh) / 2.0f, room, hint, dim));
  }
  controls::Cycler cycler;
  // The modulo keeps the index inside the label table whatever the choice holds.
  cycler.value = kFilterLabels[type_filter % kFilterLabels.size()];
  cycler.value_width = 120.0f;
  MIRVEL_TRY(cycler.render(canvas, g.cycler_x, y + 4.0f));
  controls::Button save;
  save.label = "Save";
  save.style = controls::Button::Style::primary;
  save.state = !dirty ? controls::Button::State::disabled
                      : save_hovered ? controls::Button::State::hovered : controls::Button::State::normal;
  MIRVEL_TRY(save.render(canvas, {g.save.x, g.save.y, g.save.width, 28.0f}));
  controls::Button revert = save;
  revert.label = "Revert";
  revert.style = controls::Button::Style::secondary;
  revert.state = !dirty ? controls::Button::State::disabled
                        : revert_hovered ? controls::Button::State::hovered : controls::Button::State::normal;
  MIRVEL_TRY(revert.render(canvas, {g.revert.x, g.revert.y, g.revert.width, 28.0f}));

  // Content, scrolled under the toolbar, never over it.
  const auto rowsTop = static_cast<std::int32_t>(std::lround(y + kHeaderHeight));
  auto rowsSaved = canvas.pushScissor(
      {static_cast<std::int32_t>(std::lround(x)), rowsTop, static_cast<std::int32_t>(std::lround(w)),
       std::max(0, static_cast<std::int32_t>(std::lround(y + h)) - rowsTop)});
  if (!rowsSaved) return std::unexpected(rowsSaved.error());
  float ty = y + 48.0f - scroll;
  if (!open_path) {
    MIRVEL_TRY(canvas.drawText(FontSlot::ui, "Pick a save above to inspect globals.", dim, x + 12.0f, ty));
    ty += lh + 4.0f;
    if (saves.empty()) {
      MIRVEL_TRY(canvas.drawText(FontSlot::ui, project_root ? "No saves in .mirvel/saves/ yet." : "Open a project to view saves.",
                               dim, x + 12.0f, ty));
    }
  } else if (entries.empty()) {
    // A save that could not be read has no rows either; its status says
    // why, and the project's globals are not in question.
    if (doc && doc->is_object()) {
      MIRVEL_TRY(canvas.drawText(FontSlot::ui, "No globals found in project.", dim, x + 12.0f, ty));
      ty += lh + 4.0f;
    }
  } else {
    // Holds the latest drawing result, so despite its name it tests true while all is well.
    // `walkRows` cannot be stopped, so after an error the remaining calls return at once and the
    // error is passed on after the walk.
    Result<void> failed;
    // Only rows in sight are drawn: a save holds a counter for every bough,
    // fork and choice a playthrough passed, and finding a row's value walks
    // the document's keys, so drawing every row of a large save would cost
    // each frame the square of its size.
    const float clipTop = static_cast<float>(rowsTop);
    const float clipBottom = y + h;
    // All rows are walked even though few are drawn, because the end position is needed to place
    // the status below the last one.
    ty = walkRows(ty, lh, [&](std::optional<std::size_t> index, float rowTop) {
      if (!failed) return;
      if (!index) {
        if (rowTop + lh > clipTop && rowTop < clipBottom) {
          failed = canvas.drawText(FontSlot::ui, "Visits", t.syntax.keyword, x + 12.0f, rowTop);
        }
        return;
      }
      const Entry& e = entries[*index];
      // Counts the unfolded line as part of the row; otherwise that line would vanish once the row
      // above it had scrolled out of sight.
      const float rowBottom =
          rowTop + kRowHeight + (expandable(e.kind) && expanded.contains(e.name) ? lh + 4.0f : 0.0f);
      if (rowBottom <= clipTop || rowTop >= clipBottom) return;
      const Value* slot = slotOf(e);
      using Tag = TypeHint::Tag;
      std::string_view tag = "?";
      Color tagColor = t.syntax.comment;
      static constexpr std::array<std::string_view, 8> kDeclared = {"", "list", "set", "map", "str", "num", "bool", "?"};
      if (e.visit) {
        tag = "visit";
      } else if (e.kind == unset) {
        if (e.declared) {
          // An instance shows the name of its declared class; the other types index the table by
          // their tag number, so its order must follow the `Tag` enum.
          tag = e.declared->tag == Tag::instance ? std::string_view(e.declared->class_name)
                                                 : kDeclared[static_cast<std::size_t>(e.declared->tag)];
          tagColor = t.syntax.type_name;
        }
      } else {
        static constexpr std::array<std::string_view, 13> kTags = {"?", "nil", "bool", "num", "str", "visit", "enum",
                                                                   "ref", "list", "map", "set", "obj", "?"};
        tag = kTags[e.kind];
        tagColor = e.kind == nil || e.kind == unsupported ? t.syntax.comment
                   : e.kind == boolean                    ? t.syntax.keyword
                   : e.kind == number                     ? t.syntax.number
                   : e.kind == string                     ? t.syntax.string
                                                          : t.syntax.type_name;
      }
      const float tw = canvas.measureText(FontSlot::ui, tag);
      if (!(failed = canvas.drawRoundedRect(withAlpha(tagColor, 0.2f), x + 12.0f, rowTop + 6.0f, tw + 12.0f, 18.0f, 4.0f, 0.3f))) return;
      if (!(failed = canvas.drawText(FontSlot::ui, tag, tagColor, x + 18.0f, rowTop + 6.0f + (18.0f - lh) / 2.0f))) return;
      // The tag's pill starts at 12 and is the text plus 12 wide; 8 more as a gap makes 32. When
      // the tag leaves no room before the value column, the width passed next is negative and
      // `drawTruncated` draws nothing.
      const float nx = x + tw + 32.0f;
      if (!(failed = drawTruncated(nx, rowTop + (30.0f - lh) / 2.0f, (g.value_x - 8.0f) - nx, e.name,
                                   e.orphan ? dim : t.editor.text))) return;
      const float vx = g.value_x;
      const bool hovered = value_hovered == *index;
      // The field stands in for the value of the row being edited, so the stored value is not
      // drawn until the edit ends.
      if (edit_active && edit_entry == *index) {
        failed = edit_field.render(canvas, true,
                              TextInput::Colors{t.controls.bg, t.controls.fg, t.controls.focus_ring,
                                                withAlpha(t.controls.accent, 0.2f)},
                              {vx, rowTop + 1.0f, kValueWidth, 28.0f});
        return;
      }
      switch (e.kind) {
        case unset: {
          if (e.declared && e.declared->tag == Tag::bool_) {
            controls::Toggle toggle;
            toggle.hovered = hovered;
            failed = toggle.render(canvas, vx + 140.0f, rowTop + 4.0f);
          } else if (e.declared && (e.declared->tag == Tag::string || e.declared->tag == Tag::number)) {
            failed = drawValueBox(vx, rowTop + 1.0f, "", hovered, true);
          } else {
            std::string_view text = "(unset)";
            if (e.declared) text = e.declared->tag == Tag::instance ? std::string_view(e.declared->class_name)
                                                                    : kDeclared[static_cast<std::size_t>(e.declared->tag)];
            failed = canvas.drawText(FontSlot::ui, text, dim, vx + kValueWidth - canvas.measureText(FontSlot::ui, text),
                                     rowTop + 1.0f + (28.0f - lh) / 2.0f);
          }
          break;
        }
        case nil: failed = drawValueBox(vx, rowTop + 1.0f, "nil", false, false); break;
        case boolean: {
          controls::Toggle toggle;
          toggle.on = slot && slot->contains("bool") && (*slot)["bool"].is_boolean() && (*slot)["bool"].get<bool>();
          toggle.hovered = hovered;
          failed = toggle.render(canvas, vx + 140.0f, rowTop + 4.0f);
          break;
        }
        case number: failed = drawValueBox(vx, rowTop + 1.0f, formatNumber(slot), hovered, true); break;
        case string: {
          std::string text;
          if (slot && slot->contains("string") && (*slot)["string"].is_string()) text = (*slot)["string"].get<std::string>();
          failed = drawValueBox(vx, rowTop + 1.0f, text, hovered, true);
          break;
        }
        case visit: failed = drawValueBox(vx, rowTop + 1.0f, std::to_string(visitCount(slot)), hovered, true); break;
        case enum_value: {
          controls::Cycler c;
          c.value = "?";
          c.value_width = 124.0f;
          failed = c.render(canvas, vx, rowTop + 1.0f);
          break;
        }
        case unsupported: failed = drawValueBox(vx, rowTop + 1.0f, "(unsupported)", false, false); break;
        default: {
          static constexpr std::array<std::string_view, 5> kNames = {"ref", "list", "map", "set", "instance"};
          // Only `ref` to `instance` get here, so the difference is 0 to 4: `map` is 9 and `ref`
          // is 7, which gives index 2. The suffix tells unfolded rows from folded ones.
          std::string text(kNames[e.kind - ref]);
          text += expanded.contains(e.name) ? " v" : " >";
          failed = drawValueBox(vx, rowTop + 1.0f, text, false, false);
          if (failed && expanded.contains(e.name) && slot) {
            // Fills the extra height that `walkRows` left under the row with the whole slot as
            // JSON on one line, cut to the view's width.
            failed = drawTruncated(x + 24.0f, rowTop + kRowHeight, w - 36.0f, slot->dump(), dim);
          }
          break;
        }
      }
    });
    if (!failed) return failed;
  }
  // The status scrolls with the rows, 12 below the last one, and is skipped when it lies wholly
  // outside the clip.
  if (!status.empty() && ty + 12.0f < y + h && ty + 12.0f + lh > static_cast<float>(rowsTop)) {
    MIRVEL_TRY(canvas.drawText(FontSlot::ui, status, status_is_error ? t.syntax.string : t.syntax.keyword, x + 12.0f, ty + 12.0f));
  }
  // Ended before the dropdown is drawn, so that the list is not cut to the area of the rows.
  MIRVEL_TRY(canvas.popScissor(*rowsSaved));
  if (dropdown_open) {
    const Rect& l = g.list;
    MIRVEL_TRY(canvas.drawShape(rendering::SpriteMode::soft, Color{0, 0, 0, 0.15f}, x + 4.0f, y + 26.0f, 176.0f, l.height + 16.0f,
                              6.0f, 8.0f, 0.9f));
    MIRVEL_TRY(canvas.drawRoundedRect(t.controls.bg, l.x, l.y, l.width, l.height, 6.0f, 0.91f));
    MIRVEL_TRY(canvas.drawShape(rendering::SpriteMode::rounded, t.controls.border, l.x, l.y, l.width, l.height, 6.0f, 1.0f, 0.92f));
    float iy = y + 38.0f;
    const std::string openStem = open_path ? stemOf(*open_path) : std::string();
    bool openMarked = false;
    // The steps of `iy` must match those in `handleMouseDown` and `handleMouseMove`, or clicks
    // would land on another entry than the one highlighted.
    for (std::size_t i = 0; i < 3 + saves.size(); ++i) {
      if (i == 2) {
        MIRVEL_TRY(canvas.addInstance(0, rendering::flatSprite(t.controls.border, x + 20.0f, iy + 4.0f, 144.0f, 1.0f, 0.93f)));
        iy += 8.0f;
        continue;
      }
      const std::string_view text = i == 0 ? "+ New save..." : i == 1 ? "+ Copy current" : std::string_view(saves[i - 3].second);
      const bool isOpen = i >= 3 && open_path && !openMarked && saves[i - 3].second == openStem;
      if (isOpen) openMarked = true;
      // Hover wins over the mark of the open save, so an entry gets one background at most.
      if (dropdown_hovered == i) {
        MIRVEL_TRY(canvas.drawRoundedRect(t.controls.bg_hover, x + 16.0f, iy, 152.0f, 28.0f, 4.0f, 0.93f));
      } else if (isOpen) {
        MIRVEL_TRY(canvas.drawRoundedRect(withAlpha(t.controls.accent, 0.2f), x + 16.0f, iy, 152.0f, 28.0f, 4.0f, 0.93f));
      }
      MIRVEL_TRY(drawTruncated(x + 22.0f, iy + (28.0f - lh) / 2.0f, 140.0f, text, i < 2 ? t.controls.accent : t.controls.fg));
      iy += 28.0f;
    }
  }
  return {};
}

}  // namespace ui
