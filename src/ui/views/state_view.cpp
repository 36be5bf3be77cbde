#include "ui/views/state_view.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "config/files.h"
#include "utils/atomic_file.h"

namespace ui {

namespace {

constexpr std::array<std::string_view, 11> kKindKeys = {"nil", "bool",  "number", "string", "visit", "enum_value",
                                                         "ref", "list", "map",    "set",    "instance"};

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

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  for (const char c : t) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
  }
  double v = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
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

std::string StateView::savesFolder() const { return *project_root + "/.mirvel/saves"; }

void StateView::setProjectRoot(std::optional<std::string> root) {
  project_root = std::move(root);
  refreshSavesList();
  if (open_path) {
    bool keep = false;
    if (project_root) {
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

void StateView::setIndex(std::optional<std::vector<IndexFile>> index) {
  index_ = std::move(index);
  if (doc) rebuildEntries();
}

void StateView::refreshSavesList() {
  saves.clear();
  if (!project_root) return;
  const std::string folder = savesFolder();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name.size() < 5 || !name.ends_with(".json")) continue;
    const std::string path = folder + "/" + std::string(name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    saves.emplace_back(path, std::string(name.substr(0, name.size() - 5)));
  }
  ::closedir(dir);
  std::sort(saves.begin(), saves.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
}

void StateView::closeDoc() {
  doc.reset();
  entries.clear();
  dirty = false;
  expanded.clear();
  edit_active = false;
}

void StateView::openSave(const std::string& path) {
  closeDoc();
  open_path = path;
  auto text = config::files::readFile(path);
  if (!text) {
    setStatus("Failed to read save: " + std::string(errorName(text.error())), true);
    return;
  }
  auto parsed = config::json::parse(*text);
  if (!parsed) {
    setStatus("Invalid JSON: " + std::string(errorName(parsed.error())), true);
    return;
  }
  doc = std::move(*parsed);
  setStatus("Loaded '" + baseName(path) + "'", false);
  rebuildEntries();
}

void StateView::rebuildEntries() {
  entries.clear();
  edit_active = false;  // an edit refers to its row by position
  if (!doc) return;
  if (!doc->is_object()) {
    setStatus("Save root is not a JSON object", true);
    return;
  }
  if (!index_) return;
  std::set<std::string, std::less<>> matched;
  std::set<std::string, std::less<>> globals;
  for (const IndexFile& file : *index_) {
    for (const Symbol& s : file.symbols) {
      if (s.kind != editor::SymbolIndex::SymbolKind::variable) continue;
      if (!globals.insert(s.name).second) continue;  // the first one wins
      Entry e;
      e.name = s.name;
      e.key = s.name;
      e.declared = s.value_type;
      const auto it = doc->find(s.name);
      if (it != doc->end()) matched.insert(s.name);
      e.kind = it != doc->end() ? kindOfSlot(&*it) : static_cast<std::uint8_t>(unset);
      entries.push_back(std::move(e));
    }
  }
  for (const IndexFile& file : *index_) {
    for (const Symbol& s : file.symbols) {
      if (s.kind != editor::SymbolIndex::SymbolKind::divert_location) continue;
      Entry e;
      e.name = s.name;
      // Without a written line ID the save keys the counter by the qualified name.
      e.key = s.has_line_id ? std::string(s.lineId()) : s.name;
      if (s.has_line_id) e.line_id = std::string(s.lineId());
      e.visit = true;
      e.bough_file = file.path;
      e.bough_line = s.line;
      const auto it = doc->find(e.key);
      if (it != doc->end()) matched.insert(e.key);
      e.kind = it != doc->end() ? kindOfSlot(&*it) : static_cast<std::uint8_t>(visit);
      entries.push_back(std::move(e));
    }
  }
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
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.visit != b.visit) return !a.visit;
    return a.name < b.name;
  });
}

// --- Values ---------------------------------------------------------------------------

std::uint8_t StateView::kindOfSlot(const Value* value) {
  if (value == nullptr) return unset;
  if (!value->is_object()) return unsupported;
  for (std::size_t i = 0; i < kKindKeys.size(); ++i) {
    if (value->contains(kKindKeys[i])) return static_cast<std::uint8_t>(i + 1);
  }
  return unsupported;
}

std::string StateView::formatNumber(const Value* value) {
  if (value == nullptr || !value->is_object()) return "0";
  const auto it = value->find("number");
  if (it == value->end()) return "0";
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
  if (it->is_number_float()) {
    std::string out(400, '\0');
    const auto r = std::to_chars(out.data(), out.data() + out.size(), it->get<double>(), std::chars_format::fixed);
    if (r.ec != std::errc()) return "0";
    out.resize(static_cast<std::size_t>(r.ptr - out.data()));
    return out;
  }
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
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) return static_cast<std::int64_t>(it->get<std::uint64_t>());
  if (it->is_number_float()) return static_cast<std::int64_t>(std::trunc(it->get<double>()));
  return 0;
}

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
    default: ok = false; break;
  }
  return ok && containsFolded(e.name, filter_text);
}

StateView::Value* StateView::slotOf(const Entry& e) {
  if (!doc || !doc->is_object()) return nullptr;
  const auto it = doc->find(e.key);
  return it == doc->end() ? nullptr : &*it;
}

void StateView::ensureSlotForEntry(Entry& e, std::string_view kindKey, Value value) {
  if (!doc || !doc->is_object()) return;
  Value obj = Value::object();
  obj[std::string(kindKey)] = std::move(value);
  (*doc)[e.key] = std::move(obj);
  e.kind = kindOfSlot(slotOf(e));
}

// --- Edits ------------------------------------------------------------------------------

void StateView::startEdit(std::size_t index) {
  if (index >= entries.size()) return;
  const Entry& e = entries[index];
  const Value* slot = slotOf(e);
  using Tag = TypeHint::Tag;
  std::string text;
  std::uint8_t kind = 0;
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
    text = std::to_string(visitCount(slot));
  } else {
    return;
  }
  edit_active = true;
  edit_entry = index;
  edit_kind = kind;
  edit_text = std::move(text);
}

void StateView::commitEdit() {
  if (!edit_active) return;
  edit_active = false;
  if (!doc || edit_entry >= entries.size()) return;
  Entry& e = entries[edit_entry];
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
      value = *n;
      break;
    }
    default:
      return;
  }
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

void StateView::toggleExpanded(std::size_t index) {
  if (index >= entries.size()) return;
  const std::string& name = entries[index].name;
  if (!expanded.erase(name)) expanded.insert(name);
}

// --- Writing ------------------------------------------------------------------------------

namespace {

// Errors of creating the temporary file, as opposed to writing it.
bool isCreateError(Error e) {
  switch (e) {
    case Error::AccessDenied:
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
    bytes = doc->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const std::exception&) {
    setStatus("Write failed: " + std::string(errorName(Error::InvalidJson)), true);
    return;
  }
  if (auto r = utils::writeFileAtomic(*open_path, bytes); !r) {
    setStatus(std::string(isCreateError(r.error()) ? "Create failed: " : "Write failed: ") +
                  std::string(errorName(r.error())),
              true);
    return;
  }
  dirty = false;
  setStatus("Saved '" + baseName(*open_path) + "'.", false);
}

void StateView::revertChanges() {
  if (!open_path) return;
  const std::string path = *open_path;
  openSave(path);
}

void StateView::newSave() {
  if (!project_root) {
    setStatus("Open a project first.", true);
    return;
  }
  const std::string folder = savesFolder();
  (void)config::files::createDirectories(folder);
  std::string candidate;
  for (std::uint64_t n = 1;; ++n) {
    candidate = folder + "/untitled-" + std::to_string(n) + ".json";
    if (!fileExists(candidate)) break;
  }
  if (auto r = utils::writeFileAtomic(candidate, "{}"); !r) {
    setStatus("Create failed: " + std::string(errorName(r.error())), true);
    return;
  }
  refreshSavesList();
  openSave(candidate);
}

void StateView::copyCurrent() {
  if (!project_root) return;
  if (!open_path) {
    setStatus("Load a save first.", true);
    return;
  }
  const std::string folder = savesFolder();
  const std::string stem = stemOf(*open_path);
  std::string candidate;
  for (std::uint64_t n = 1;; ++n) {
    candidate = folder + "/" + stem + "-copy-" + std::to_string(n) + ".json";
    if (!fileExists(candidate)) break;
  }
  auto bytes = config::files::readFile(*open_path);  // as stored: unsaved edits are not copied
  if (!bytes) {
    setStatus("Read source: " + std::string(errorName(bytes.error())), true);
    return;
  }
  if (auto r = utils::writeFileAtomic(candidate, *bytes); !r) {
    setStatus("Copy failed: " + std::string(errorName(r.error())), true);
    return;
  }
  refreshSavesList();
  openSave(candidate);
}

}  // namespace ui
