/*
 * Converts a project's JSON files to and from plain records, and reads and writes them under the
 * project root. The parse and serialize functions work on text alone; the functions that take a
 * root add the path, the size limit, the logging and the keeping aside of files that fail. A read
 * goes through readProjectFile into a strict parser and ends in defaults on failure, so its caller
 * gets no error. A write builds the full text first and hands it to the atomic writer.
 * mergeBookmarks also locks the folder and rereads the file, so that instances can share one
 * bookmark file.
 */
#include "config/project_files.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <set>

#include "config/file_hashes.h"
#include "config/files.h"
#include "config/json.h"
#include "config/json_bytes.h"
#include "log/log.h"
#include "utils/atomic_file.h"
#include "utils/file_limits.h"
#include "utils/folder_lock.h"

namespace config::project_files {

namespace {

constexpr auto kLog = logging::scoped(logging::Scope::settings);

using json::Value;

// A whole number within [min, max]: an integer, or a number with a fraction
// or exponent whose value is whole.
template <typename T>
Result<T> wholeNumber(const Value& v) {
  // The value is checked in the JSON number's own type before the cast, which would otherwise
  // change a value outside T. Read as std::int32_t, 600, 600.0 and 6e2 all give 600, 600.5 gives
  // InvalidNumber and 3000000000 gives Overflow.
  constexpr auto lo = std::numeric_limits<T>::min();
  constexpr auto hi = std::numeric_limits<T>::max();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(hi)) return std::unexpected(Error::Overflow);
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < 0 && lo == 0) return std::unexpected(Error::Overflow);
    if (i < static_cast<std::int64_t>(lo) || (i > 0 && static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(hi))) {
      return std::unexpected(Error::Overflow);
    }
    return static_cast<T>(i);
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d) || d != std::floor(d)) return std::unexpected(Error::InvalidNumber);
    // 2^64 and 2^63 are exact doubles; the bounds below are exclusive there.
    if (d < static_cast<double>(lo) || d >= static_cast<double>(hi) + 1.0) return std::unexpected(Error::Overflow);
    // Here d is whole and inside T. For std::int32_t the bound was 2147483648, so 2147483647.0
    // passes; for std::uint64_t the maximum already rounds up to 2^64 as a double, and adding 1
    // leaves it there.
    return static_cast<T>(d);
  }
  return std::unexpected(Error::UnexpectedToken);
}

Result<bool> boolean(const Value& v) {
  if (!v.is_boolean()) return std::unexpected(Error::UnexpectedToken);
  return v.get<bool>();
}

Result<std::string> string(const Value& v) {
  if (!v.is_string()) return std::unexpected(Error::UnexpectedToken);
  return v.get<std::string>();
}

// An array of byte strings (json::bytes: a string, or the {"bytes": B}
// form of one that is not UTF-8).
Result<std::vector<std::string>> byteStrings(const Value& v) {
  if (!v.is_array()) return std::unexpected(Error::UnexpectedToken);
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto s = json::bytes(item);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

// Runs `body` and turns a memory shortage into OutOfMemory.
template <typename F>
auto guarded(F&& body) -> decltype(body()) {
  // Only std::bad_alloc is caught; any other exception passes through to the caller.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

// "read PATH failed" or "parse NAME failed", then the file is kept aside.
void reportUnreadable(const std::string& path, std::string_view what, Error error) {
  kLog.warn(what, " failed: ", error);
  if (auto bad = files::keepAside(path)) kLog.warn("kept unreadable ", path, " as ", *bad);
}

// "parse NAME failed", naming the line and column of a syntax error as the
// settings do (the error's name for a document that is JSON but not of the
// file's form), then the file is kept aside.
void reportUnparsable(const std::string& path, std::string_view name, std::string_view text, Error error) {
  // A description comes back only for a syntax error. Well-formed JSON of the wrong shape, such as
  // an array at the top of workspace.json, falls through to the error's name below.
  if (auto where = json::describeSyntaxError(name, text)) {
    kLog.warn("parse ", name, " failed: ", *where);
    if (auto bad = files::keepAside(path)) kLog.warn("kept unreadable ", path, " as ", *bad);
    return;
  }
  reportUnreadable(path, "parse " + std::string(name), error);
}

// The text of a project file; none (after reporting) when it is missing or
// cannot be read.
std::optional<std::string> readProjectFile(const std::string& path, std::size_t maxBytes) {
  auto text = files::readFile(path, maxBytes);
  if (text) return std::move(*text);
  // A missing file is normal for a new project and stays silent. Of the other errors, those
  // unreadableKeptAside picks move the file aside; the rest are only logged and the file stays in
  // place.
  if (text.error() == Error::FileNotFound) return std::nullopt;
  if (files::unreadableKeptAside(text.error())) {
    reportUnreadable(path, "read " + path, text.error());
  } else {
    kLog.warn("read ", path, " failed: ", text.error());
  }
  return std::nullopt;
}

Result<void> writeProjectFile(const std::string& path, const std::string& text) {
  auto r = utils::writeFileAtomic(path, text);
  if (!r) kLog.warn("write ", path, " failed: ", r.error());
  return r;
}

}  // namespace

// --- workspace.json ----------------------------------------------------------------

Result<Workspace> parseWorkspace(std::string_view text) {
  // All or nothing: the first bad value ends the parse and the partly filled record is dropped. A
  // key that is left out keeps its default from Workspace.
  return guarded([&]() -> Result<Workspace> {
    auto doc = json::parse(text);
    if (!doc) return std::unexpected(doc.error());
    if (!doc->is_object()) return std::unexpected(Error::UnexpectedToken);
    Workspace w;
    for (const auto& [key, v] : doc->items()) {
      Result<void> r;
      auto take = [&r](auto parsed, auto& into) {
        if (parsed) {
          into = std::move(*parsed);
        } else {
          r = std::unexpected(parsed.error());
        }
      };
      if (key == "open_tabs") {
        take(byteStrings(v), w.open_tabs);
      } else if (key == "active_tab_index") {
        // null is what serializeWorkspace writes for no active tab. The index is not compared with
        // open_tabs, so 7 parses even with three tabs; whoever uses the record has to check it.
        if (v.is_null()) {
          w.active_tab_index.reset();
        } else {
          take(wholeNumber<std::uint64_t>(v), w.active_tab_index);
        }
      } else if (key == "sidebar_open") {
        take(boolean(v), w.sidebar_open);
      } else if (key == "sidebar_view") {
        take(string(v), w.sidebar_view);
      } else if (key == "story_panel_open") {
        take(boolean(v), w.story_panel_open);
      } else if (key == "story_panel_width") {
        take(wholeNumber<std::int32_t>(v), w.story_panel_width);
      } else if (key == "right_panel_view") {
        take(string(v), w.right_panel_view);
      }
      if (!r) return std::unexpected(r.error());
    }
    return w;
  });
}

std::string serializeWorkspace(const Workspace& w) {
  Value doc = Value::object();
  doc["open_tabs"] = Value::array();
  for (const auto& path : w.open_tabs) doc["open_tabs"].push_back(json::bytesValue(path));
  doc["active_tab_index"] = w.active_tab_index ? Value(*w.active_tab_index) : Value(nullptr);
  doc["sidebar_open"] = w.sidebar_open;
  doc["sidebar_view"] = w.sidebar_view;
  doc["story_panel_open"] = w.story_panel_open;
  doc["story_panel_width"] = w.story_panel_width;
  doc["right_panel_view"] = w.right_panel_view;
  return json::dump(doc);
}

// --- bookmarks.json ----------------------------------------------------------------

Result<std::vector<BookmarkRecord>> parseBookmarks(std::string_view text) {
  return guarded([&]() -> Result<std::vector<BookmarkRecord>> {
    auto doc = json::parse(text);
    if (!doc) return std::unexpected(doc.error());
    if (!doc->is_object()) return std::unexpected(Error::UnexpectedToken);
    std::vector<BookmarkRecord> out;
    const auto files = doc->find("files");
    // An object without "files" is a valid file with no bookmarks, not an error.
    if (files == doc->end()) return out;
    if (!files->is_array()) return std::unexpected(Error::UnexpectedToken);
    for (const auto& entry : *files) {
      if (!entry.is_object()) return std::unexpected(Error::UnexpectedToken);
      const auto path = entry.find("path");
      const auto lines = entry.find("lines");
      if (path == entry.end() || lines == entry.end()) return std::unexpected(Error::MissingField);
      BookmarkRecord record;
      auto p = json::bytes(*path);
      if (!p) return std::unexpected(p.error());
      record.path = std::move(*p);
      if (!lines->is_array()) return std::unexpected(Error::UnexpectedToken);
      record.lines.reserve(lines->size());
      for (const auto& line : *lines) {
        auto n = wholeNumber<std::size_t>(line);
        if (!n) return std::unexpected(n.error());
        record.lines.push_back(*n);
      }
      out.push_back(std::move(record));
    }
    return out;
  });
}

std::string serializeBookmarks(const std::vector<BookmarkRecord>& records) {
  Value files = Value::array();
  for (const auto& record : records) {
    std::vector<std::size_t> lines = record.lines;
    std::sort(lines.begin(), lines.end());
    Value entry = Value::object();
    entry["path"] = json::bytesValue(record.path);
    entry["lines"] = Value::array();
    for (const auto line : lines) entry["lines"].push_back(static_cast<std::uint64_t>(line));
    files.push_back(std::move(entry));
  }
  Value doc = Value::object();
  doc["files"] = std::move(files);
  return json::dump(doc);
}

std::vector<std::pair<std::string, std::vector<std::size_t>>> bookmarkEntries(
    const std::vector<BookmarkRecord>& records, std::string_view root) {
  std::vector<std::pair<std::string, std::vector<std::size_t>>> out;
  for (const auto& record : records) {
    // Skipped before paths are compared, so an empty first record does not shut out a later one of
    // the same path that has lines.
    if (record.lines.empty()) continue;
    std::string key = record.path.empty() || record.path.front() != '/'
                          ? std::string(root) + "/" + record.path
                          : record.path;
    // With root /p, the paths a.txt and /p/a.txt both have the key /p/a.txt by now and count as
    // one file.
    if (std::any_of(out.begin(), out.end(), [&](const auto& e) { return e.first == key; })) continue;
    std::vector<std::size_t> lines = record.lines;
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    out.emplace_back(std::move(key), std::move(lines));
  }
  return out;
}

std::string_view relativeToRoot(std::string_view path, std::string_view root) noexcept {
  // The size test keeps the index inside path, and the separator test keeps siblings apart: with
  // root /p, /p/a.txt gives a.txt, while /pq/a.txt and /p itself come back unchanged. The result
  // is a view into path and must not outlive its text.
  if (path.size() > root.size() && path.starts_with(root) && (path[root.size()] == '/' || path[root.size()] == '\\')) {
    return path.substr(root.size() + 1);
  }
  return path;
}

// --- file_hashes.json --------------------------------------------------------------

namespace {

// The member of a path that is not UTF-8: {"bytes": B, "hash": N}, B being
// the path's bytes in the form json::bytesValue gives them.
std::optional<std::pair<std::string, std::uint64_t>> nonUtf8HashEntry(const Value& value) {
  // Exactly these two members are accepted. The path is taken from the bytes and not from the
  // member's name, in which appendFileHashMember may have replaced some of them.
  if (!value.is_object() || value.size() != 2) return std::nullopt;
  const auto bytes = value.find("bytes");
  const auto hash = value.find("hash");
  if (bytes == value.end() || hash == value.end() || !hash->is_number_unsigned()) return std::nullopt;
  Value encoded = Value::object();
  encoded["bytes"] = *bytes;
  auto path = json::bytes(encoded);
  if (!path) return std::nullopt;
  return std::pair{std::move(*path), hash->get<std::uint64_t>()};
}

}  // namespace

void appendFileHashMember(std::string& out, std::string_view path, std::uint64_t hash) {
  // Appends one member, such as "a.txt": 42, without comma or braces, which are left to the
  // caller. The form bytesValue picks for the path decides between the two layouts.
  const Value encoded = json::bytesValue(path);
  if (encoded.is_string()) {
    out += encoded.dump(-1, ' ', false);
    out += ": ";
    out += std::to_string(hash);
    return;
  }
  // The name shows the path, and ends in its Base64 after a "#" so that two
  // paths that differ only in their stray bytes stay two members.
  const std::string& base64 = encoded["bytes"].get_ref<const std::string&>();
  // Without the replace handler dump throws on bytes that are not UTF-8. With it, "a" plus byte FF
  // and "a" plus byte FE look alike, which is why the Base64 part is needed.
  out += Value(std::string(path) + "#" + base64).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out += ": ";
  Value value = Value::object();
  value["bytes"] = encoded["bytes"];
  value["hash"] = hash;
  out += value.dump(-1, ' ', false);
}

std::vector<std::pair<std::string, std::uint64_t>> parseFileHashes(std::string_view text) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  try {
    // The library's parser is called directly, not json::parse, so a key given twice does not fail
    // the text. A syntax error gives a discarded value instead of an exception, but a memory
    // shortage still throws, hence the try.
    const auto doc = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) return out;
    for (const auto& [key, value] : doc.items()) {
      if (value.is_number_unsigned()) {
        out.emplace_back(key, value.get<std::uint64_t>());
      } else if (auto entry = nonUtf8HashEntry(value)) {
        out.push_back(std::move(*entry));
      }
    }
  } catch (const std::bad_alloc&) {
    // What was read so far stands; the rest counts as changed.
  }
  return out;
}

// --- Files of a project root -------------------------------------------------------

std::string workspacePath(std::string_view root) { return files::joinPath({root, ".mirvel", "workspace.json"}); }
std::string bookmarksPath(std::string_view root) { return files::joinPath({root, ".mirvel", "bookmarks.json"}); }

Workspace readWorkspace(std::string_view root) {
  const std::string path = workspacePath(root);
  const auto text = readProjectFile(path, utils::file_limits::kWorkspaceBytes);
  if (!text) return {};
  auto parsed = parseWorkspace(*text);
  if (parsed) return std::move(*parsed);
  reportUnparsable(path, "workspace.json", *text, parsed.error());
  return {};
}

std::vector<BookmarkRecord> readBookmarks(std::string_view root) {
  const std::string path = bookmarksPath(root);
  const auto text = readProjectFile(path, utils::file_limits::kBookmarksBytes);
  if (!text) return {};
  auto parsed = parseBookmarks(*text);
  if (parsed) return std::move(*parsed);
  reportUnparsable(path, "bookmarks.json", *text, parsed.error());
  return {};
}

// Replaces the whole file without lock or merge: between two instances, the last layout written
// stands.
Result<void> writeWorkspace(std::string_view root, const Workspace& workspace) {
  return writeProjectFile(workspacePath(root), serializeWorkspace(workspace));
}

Result<void> writeBookmarks(std::string_view root, const std::vector<BookmarkRecord>& records) {
  return writeProjectFile(bookmarksPath(root), serializeBookmarks(records));
}

namespace {

// Bookmarked lines by path (relative to the root where it lies inside).
using LineSets = std::map<std::string, std::set<std::size_t>>;

// Gives records one form for comparison: bookmarkEntries makes paths absolute and drops repeats,
// then relativeToRoot shortens them. With root /p, both a.txt and /p/a.txt end up under the key
// a.txt.
LineSets lineSets(const std::vector<BookmarkRecord>& records, std::string_view root) {
  LineSets out;
  for (auto& [path, lines] : bookmarkEntries(records, root)) {
    out[std::string(relativeToRoot(path, root))].insert(lines.begin(), lines.end());
  }
  return out;
}

}  // namespace

Result<void> mergeBookmarks(std::string_view root, const std::vector<BookmarkRecord>& base,
                            const std::vector<BookmarkRecord>& mine) {
  const std::string path = bookmarksPath(root);
  return guarded([&]() -> Result<void> {
    const std::string folder = files::joinPath({root, ".mirvel"});
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows in the write
    // The lock needs the folder, so that is created first. turn lives to the end of the lambda and
    // so spans the read, the merge and the write.
    const utils::FolderLock turn(folder);
    const LineSets before = lineSets(base, root);
    const LineSets now = lineSets(mine, root);
    // The starting point when the file is there but cannot be used: applying both kinds of change
    // to the base then gives exactly mine.
    LineSets merged = before;
    if (auto text = files::readFile(path, utils::file_limits::kBookmarksBytes)) {
      if (auto parsed = parseBookmarks(*text)) merged = lineSets(*parsed, root);
    } else if (text.error() == Error::FileNotFound) {
      // Only lines added since the base are written in this case: base 1 with mine 1, 2 gives 2.
      merged.clear();
    }
    for (const auto& [file, lines] : before) {
      const auto kept = now.find(file);
      for (const std::size_t line : lines) {
        if (kept == now.end() || !kept->second.contains(line)) {
          if (auto m = merged.find(file); m != merged.end()) m->second.erase(line);
        }
      }
    }
    for (const auto& [file, lines] : now) {
      const auto was = before.find(file);
      for (const std::size_t line : lines) {
        if (was == before.end() || !was->second.contains(line)) merged[file].insert(line);
      }
    }
    std::vector<BookmarkRecord> records;
    for (auto& [file, lines] : merged) {
      // Removing lines can leave a set empty; such a file gets no record.
      if (lines.empty()) continue;
      records.push_back({file, std::vector<std::size_t>(lines.begin(), lines.end())});
    }
    return writeProjectFile(path, serializeBookmarks(records));
  });
}

}  // namespace config::project_files
