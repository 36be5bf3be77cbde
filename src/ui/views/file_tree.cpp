/*
 * Keeps a folder tree as one flat list in which an expanded folder is followed by its children one
 * depth deeper; selection, anchor and drop target are row indices into that list. listFolder reads
 * and sorts one folder, and loading, expanding and reloading build the rows from it.
 * checkForChanges compares a hash of the rows with a hash of the same folders on disk and reloads
 * when they differ. Mouse handling and painting share the same row offset and scroll. Code that
 * adds or removes rows also invalidates the index of expanded paths that hashDir searches.
 */
#include "ui/views/file_tree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_set>

#include <sys/stat.h>
#include <time.h>

#include "config/theme.h"
#include "ui/views/dir_walk.h"
#include "utils/wyhash.h"

namespace ui {

namespace {

using rendering::Color;

constexpr std::string_view kQorl = ".qorl";
constexpr std::string_view kLocales = ".locales";

// Folders first, then by name bytewise; a name that is a prefix of another first.
bool listedBefore(const FileTree::Entry& a, const FileTree::Entry& b) noexcept {
  // When one of the two is a folder and the other is not, the folder goes first, so folder "z"
  // precedes file "a.qorl". sortedPosInBlock repeats this order when it places a single row, so
  // the two must change together.
  if (a.isDirectory != b.isDirectory) return a.isDirectory;
  return a.name < b.name;
}

// A hidden locale folder's name: at least 8 bytes ending in ".locales".
bool isLocalesName(std::string_view name) noexcept { return name.size() >= kLocales.size() && name.ends_with(kLocales); }

// is_transparent, paired with std::equal_to<> in PathSet, lets a lookup take a string view without
// building a std::string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using PathSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

}  // namespace

// --- model ------------------------------------------------------------------------

bool FileTree::hasAllowedExtension(std::span<const std::string_view> extensions, std::string_view name) noexcept {
  // A case-sensitive suffix test: "a.QORL" does not match ".qorl". An empty extension list matches
  // nothing, which leaves a listing with folders alone.
  for (std::string_view ext : extensions) {
    if (name.ends_with(ext)) return true;
  }
  return false;
}

// Locale folders are hidden when the scripts themselves are listed. listFolder and listForHash
// both ask here, so the rows and the disk hash agree on what is hidden.
bool FileTree::showsQorl() const noexcept {
  return std::find(extensions_.begin(), extensions_.end(), kQorl) != extensions_.end();
}

// Reads one folder without descending and changes no member, so a failure leaves the tree as it
// was. Its name filter must stay in step with listForHash: an entry kept by one and dropped by the
// other would make checkForChanges report a change again and again.
Result<std::vector<FileTree::Entry>> FileTree::listFolder(std::string_view folder, std::uint16_t depth) const {
  try {
    std::vector<Entry> kept;
    bool anyLocales = false;
    // Opening the folder needs a NUL-terminated path, which a string view does not guarantee.
    const std::string folderPath(folder);
    auto listed = dir_walk::forEach(folderPath, [&](std::string_view name, bool isDirectory) {
      if (name.starts_with('.')) return;
      if (!isDirectory && !hasAllowedExtension(extensions_, name)) return;
      // The matching script may come later, since the file system sets the order, so the loop
      // merely notes that a candidate exists.
      anyLocales = anyLocales || (isDirectory && isLocalesName(name));
      kept.push_back(Entry{std::string(name), dir_walk::join(folder, name), depth, isDirectory, false});
    });
    if (!listed) return std::unexpected(listed.error());
    if (anyLocales && showsQorl()) {
      // "X.locales" beside a listed "X.qorl" holds that script's compiled
      // locale files and is not shown.
      std::unordered_set<std::string_view> files;
      for (const Entry& e : kept) {
        if (!e.isDirectory) files.insert(e.name);
      }
      std::string sibling;
      std::erase_if(kept, [&](const Entry& e) {
        if (!e.isDirectory || !isLocalesName(e.name)) return false;
        sibling.assign(e.name, 0, e.name.size() - kLocales.size()).append(kQorl);
        return files.contains(sibling);
      });
    }
    std::stable_sort(kept.begin(), kept.end(), listedBefore);
    return kept;
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

// The listing is complete before entries_ is touched, so a folder that cannot be read leaves the
// rows unchanged. The new rows arrive collapsed and already sorted; the caller picks a position
// that keeps them directly below their parent.
Result<void> FileTree::enumerateDir(std::string_view folder, std::uint16_t depth, std::size_t position) {
  auto listed = listFolder(folder, depth);
  if (!listed) return std::unexpected(listed.error());
  try {
    position = std::min(position, entries_.size());
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(position),
                    std::make_move_iterator(listed->begin()), std::make_move_iterator(listed->end()));
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  invalidateExpandedIndex();
  return {};
}

// Selection, anchor and drag state are row indices and would point at unrelated rows of the new
// tree, so they are dropped first. A root that cannot be listed stays set with no rows and hash 0;
// checkForChanges then fills the tree once the folder yields entries.
void FileTree::loadRoot(std::string_view path) {
  entries_.clear();
  folderCache_.clear();
  invalidateExpandedIndex();
  root_.assign(path);
  clearSelection();
  anchor_.reset();
  dropTarget_.reset();
  dragHover_.reset();
  dropOnRoot_ = false;
  dragging_ = false;
  structureHash_ = 0;
  if (enumerateDir(root_, 0, 0)) structureHash_ = structureHashOf(entries_);
}

// Expanding lists the folder afresh and inserts its direct children below it; collapsing removes
// the whole run of deeper rows, nested expanded folders included. A file row or an index past the
// end counts as success and changes nothing.
Result<void> FileTree::toggleExpand(std::size_t index) {
  if (index >= entries_.size() || !entries_[index].isDirectory) return {};
  Entry& folder = entries_[index];
  if (!folder.expanded) {
    const std::string path = folder.path;  // the insertion may move the entry
    const std::uint16_t depth = folder.depth;
    if (auto r = enumerateDir(path, static_cast<std::uint16_t>(depth + 1), index + 1); !r) return r;
    // Set after the insertion has succeeded, so a failed listing leaves a collapsed folder, not an
    // open one without children.
    entries_[index].expanded = true;
    return {};
  }
  std::size_t end = index + 1;
  while (end < entries_.size() && entries_[end].depth > folder.depth) ++end;
  // With the folder at row 2 and its subtree in rows 3 and 4, end is 5 and removed is 2: a
  // selected row 6 becomes 4, rows 3 and 4 leave the selection, and row 1 keeps its index.
  const std::size_t removed = end - (index + 1);
  std::vector<std::size_t> kept;
  kept.reserve(selection_.size());
  for (std::size_t s : selection_) {
    if (s <= index) {
      kept.push_back(s);
    } else if (s >= end) {
      kept.push_back(s - removed);
    }
  }
  setSelection(std::move(kept));
  // The anchor shifts like the selection. One inside the collapsed subtree is dropped, after which
  // a shift click selects a single row like a plain click.
  if (anchor_ && *anchor_ > index) {
    if (*anchor_ < end) {
      anchor_.reset();
    } else {
      *anchor_ -= removed;
    }
  }
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index + 1),
                 entries_.begin() + static_cast<std::ptrdiff_t>(end));
  entries_[index].expanded = false;
  invalidateExpandedIndex();
  return {};
}

// Appends rows in display order, a folder before its subtree, and descends into the folders whose
// path is in `expanded`. The error for an unreadable `folder` comes back before anything is
// appended, so the calling level can leave that folder as a collapsed row.
template <class Set>
Result<void> FileTree::listTree(std::string_view folder, std::uint16_t depth, const Set& expanded,
                                std::vector<Entry>& out) {
  auto listed = listFolder(folder, depth);
  if (!listed) return std::unexpected(listed.error());
  for (Entry& e : *listed) {
    // Decided before the move on the next line, after which e.path can no longer be relied on.
    const bool open = e.isDirectory && expanded.contains(e.path);
    out.push_back(std::move(e));
    if (!open) continue;
    // A folder that cannot be listed stays collapsed.
    const std::size_t at = out.size() - 1;
    // Copied because the recursion appends to `out` and may reallocate it, which would leave a
    // view of this path dangling. The index `at` stays valid.
    const std::string path = out[at].path;
    if (listTree(path, static_cast<std::uint16_t>(depth + 1), expanded, out)) out[at].expanded = true;
  }
  return {};
}

// Carries state over by path, because row numbers shift when entries appear or vanish. A path gone
// from the disk, by renaming too, loses its expanded or selected state. The restored selection is
// in row order, not in the order of the clicks.
void FileTree::reloadPreservingState() {
  PathSet expanded, selected;
  std::optional<std::string> anchorPath;
  for (const Entry& e : entries_) {
    if (e.isDirectory && e.expanded) expanded.insert(e.path);
  }
  for (std::size_t s : selection_) {
    if (s < entries_.size()) selected.insert(entries_[s].path);
  }
  if (anchor_ && *anchor_ < entries_.size()) anchorPath = entries_[*anchor_].path;

  entries_.clear();
  invalidateExpandedIndex();
  clearSelection();
  anchor_.reset();
  // Zero is also what diskHash gives for a root that no longer exists, so after a failed reload
  // the empty tree matches the missing root and is not rebuilt at the next check.
  structureHash_ = 0;

  std::vector<Entry> rebuilt;
  try {
    if (!listTree(root_, 0, expanded, rebuilt)) return;
  } catch (const std::bad_alloc&) {
    return;
  }
  entries_ = std::move(rebuilt);

  std::vector<std::size_t> restored;
  if (!selected.empty() || anchorPath) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (selected.contains(entries_[i].path)) restored.push_back(i);
      if (anchorPath && entries_[i].path == *anchorPath) anchor_ = i;
    }
  }
  setSelection(std::move(restored));
  structureHash_ = structureHashOf(entries_);
}

// --- change check -------------------------------------------------------------------

std::uint64_t FileTree::entryHash(std::string_view name, bool isDirectory, std::uint16_t depth) noexcept {
  // Names up to 509 bytes fit here with their three extra bytes; longer ones go to the heap
  // string. The extra bytes separate a file from a folder of the same name and one depth from
  // another: folder "ab" at depth 300 is hashed as 'a', 'b', 1, 44, 1.
  char buffer[512];
  const std::size_t n = name.size() + 3;
  std::string heap;
  char* p = buffer;
  if (n > sizeof buffer) {
    heap.resize(n);
    p = heap.data();
  }
  std::memcpy(p, name.data(), name.size());
  p[name.size()] = isDirectory ? 1 : 0;
  p[name.size() + 1] = static_cast<char>(depth & 0xFF);
  p[name.size() + 2] = static_cast<char>(depth >> 8);
  return utils::wyhash::hash(0, p, n);
}

// XOR makes the result independent of order, which matters because the rows are sorted while
// hashDir meets the entries in the file system's order. No rows give 0.
std::uint64_t FileTree::structureHashOf(std::span<const Entry> entries) noexcept {
  std::uint64_t h = 0;
  for (const Entry& e : entries) h ^= entryHash(e.name, e.isDirectory, e.depth);
  return h;
}

// Mixes one folder's entries into `hash`, then descends into the subfolders that are expanded in
// the tree, so it covers what the rows cover. A folder that cannot be read adds nothing and its
// subfolders are not visited.
void FileTree::hashDir(std::string_view folder, std::uint16_t depth, std::uint64_t& hash) const {
  // Rebuilt on the first call after the rows changed, then reused by the recursion and by later
  // checks. Sorting is what makes the binary search below valid.
  if (!expandedIndexValid_) {
    expandedIndex_.clear();
    for (const Entry& e : entries_) {
      if (e.isDirectory && e.expanded) expandedIndex_.push_back(e.path);
    }
    std::sort(expandedIndex_.begin(), expandedIndex_.end());
    expandedIndexValid_ = true;
  }
  char path[kMaxHashPath + 1];
  if (folder.size() >= sizeof path) return;
  std::memcpy(path, folder.data(), folder.size());
  path[folder.size()] = '\0';

  // A folder whose entries have not changed since it was last listed (same
  // inode, same modification time, listed well after that time) contributes
  // what it did then, without reading it again.
  struct stat st;
  if (::stat(path, &st) != 0) return;
  auto cached = folderCache_.find(folder);
  if (cached == folderCache_.end()) cached = folderCache_.emplace(std::string(folder), FolderHash{}).first;
  // The recursive calls below can add entries to folderCache_ while this reference and its folder
  // names are still in use, so the container must keep references stable on insertion.
  FolderHash& entry = cached->second;
  if (!entry.sameAs(st, depth)) {
    // Read again into the entry's own storage: a folder changed a moment ago
    // is read at every check until its time can be trusted, and that must not
    // cost the idle frame an allocation. Untrusted until the listing is whole.
    entry.trusted = false;
    if (!listForHash(path, depth, entry)) return;
    // `st` was read before the listing, so a change made while the folder is being read gives it a
    // later time than the one stamped here, and the next check lists it again.
    entry.stamp(st, depth);
  }
  hash ^= entry.hash;
  for (const std::string& name : entry.folders) {
    char child[kMaxHashPath + 1];
    if (!dir_walk::joinInto(child, folder, name)) continue;
    const std::string_view childPath(child, folder.size() + 1 + name.size());
    if (std::binary_search(expandedIndex_.begin(), expandedIndex_.end(), childPath)) {
      hashDir(childPath, static_cast<std::uint16_t>(depth + 1), hash);
    }
  }
}

// Applies listFolder's filter while reading, without collecting the entries first. Subfolder names
// are kept whether or not they are expanded, so expanding one later does not require reading this
// folder again.
bool FileTree::listForHash(const char* path, std::uint16_t depth, FolderHash& out) const {
  auto opened = dir_walk::Folder::open(path);
  if (!opened) return false;
  dir_walk::Folder& dir = *opened;
  const bool hideLocales = showsQorl();
  std::string_view name;
  bool isDirectory = false;
  out.hash = 0;
  std::size_t folders = 0;
  while (dir.next(name, isDirectory)) {
    if (name.starts_with('.')) continue;
    if (!isDirectory) {
      if (hasAllowedExtension(extensions_, name)) out.hash ^= entryHash(name, false, depth);
      continue;
    }
    if (hideLocales && isLocalesName(name)) {
      char sibling[kMaxNameBuffer];
      const std::size_t stem = name.size() - kLocales.size();
      if (stem + kQorl.size() + 1 > sizeof sibling) continue;
      // For "intro.locales" this builds "intro.qorl" and asks the folder for it directly, since
      // the script may not have been returned yet. A subfolder named "intro.qorl" does not hide
      // it.
      std::memcpy(sibling, name.data(), stem);
      std::memcpy(sibling + stem, kQorl.data(), kQorl.size());
      sibling[stem + kQorl.size()] = '\0';
      if (dir.hasNonFolder(sibling)) continue;
    }
    out.hash ^= entryHash(name, true, depth);
    // Names kept from the last listing are overwritten in place.
    if (folders < out.folders.size()) {
      out.folders[folders].assign(name);
    } else {
      out.folders.emplace_back(name);
    }
    ++folders;
  }
  // Drops names left from a longer previous listing: after five folders then and three now, the
  // last two go.
  out.folders.resize(folders);
  return true;
}

void FileTree::FolderHash::stamp(const struct stat& st, std::uint16_t atDepth) noexcept {
  device = st.st_dev;
  inode = st.st_ino;
  mtimeSec = st.st_mtim.tv_sec;
  mtimeNsec = st.st_mtim.tv_nsec;
  depth = atDepth;
  // File systems stamp changes with a coarse clock: a change within the
  // same tick as the listing would leave the time as it was. Trust the
  // listing only once it was taken clearly after the last change.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The seconds fields are compared, so a change at 100.9 stamped at 102.0 is trusted, while one
  // at 100.1 stamped at 101.9 is not. A modification time in the future gives a negative
  // difference and the folder is listed again at the next check.
  trusted = now.tv_sec - st.st_mtim.tv_sec >= 2;
}

// Depth takes part because it is mixed into the entry hashes. Device and inode catch another
// folder put in place at the same path.
bool FileTree::FolderHash::sameAs(const struct stat& st, std::uint16_t atDepth) const noexcept {
  return trusted && depth == atDepth && device == st.st_dev && inode == st.st_ino &&
         mtimeSec == st.st_mtim.tv_sec && mtimeNsec == st.st_mtim.tv_nsec;
}

std::uint64_t FileTree::diskHash() const {
  std::uint64_t hash = 0;
  if (!root_.empty()) hashDir(root_, 0, hash);
  return hash;
}

// True means a reload took place, even one that left the tree empty, so row indices and path views
// held by the caller are stale.
bool FileTree::checkForChanges() {
  if (root_.empty()) return false;
  if (diskHash() == structureHash_) return false;
  reloadPreservingState();
  return true;
}

// --- selection ------------------------------------------------------------------------

bool FileTree::isSelected(std::size_t index) const noexcept {
  // The mask grows on demand, so an index past its end means not selected.
  return index < selectedMask_.size() && selectedMask_[index];
}

// selection_ keeps the rows in the order they were added and selectedMask_ answers isSelected
// without a search; the two must change together. The mask keeps its length, so nothing is
// allocated here.
void FileTree::clearSelection() noexcept {
  selection_.clear();
  std::fill(selectedMask_.begin(), selectedMask_.end(), false);
}

void FileTree::addToSelection(std::size_t index) {
  if (isSelected(index)) return;
  selection_.push_back(index);
  // Growing to the row count at once spares a resize for each further row of a range selection.
  if (selectedMask_.size() <= index) selectedMask_.resize(std::max(index + 1, entries_.size()), false);
  selectedMask_[index] = true;
}

void FileTree::removeFromSelection(std::size_t index) noexcept {
  if (!isSelected(index)) return;
  selectedMask_[index] = false;
  std::erase(selection_, index);
}

void FileTree::setSelection(std::vector<std::size_t> indices) {
  clearSelection();
  for (std::size_t i : indices) addToSelection(i);
}

void FileTree::selectOnly(std::size_t row) {
  if (row >= entries_.size()) return;
  clearSelection();
  addToSelection(row);
  anchor_ = row;
}

// The anchor wins over the first selected row. A folder answers with its own path, a file with its
// parent's: "/p/a/b.qorl" gives "/p/a". The view points into a row or into root_ and goes stale
// when they change.
std::string_view FileTree::selectedParentPath() const {
  std::optional<std::size_t> chosen;
  if (anchor_ && *anchor_ < entries_.size()) {
    chosen = anchor_;
  } else if (!selection_.empty() && selection_.front() < entries_.size()) {
    chosen = selection_.front();
  }
  if (!chosen) return root_;
  const Entry& e = entries_[*chosen];
  if (e.isDirectory) return e.path;
  std::string_view path = e.path;
  while (path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return root_;
  return path.substr(0, slash);
}

// --- created entries ------------------------------------------------------------------

std::size_t FileTree::sortedPosInBlock(std::size_t begin, std::uint16_t depth, bool isDirectory,
                                       std::string_view name) const {
  // Scans one sibling block from `begin`, stepping over deeper rows so that a new row lands after
  // the previous sibling's whole subtree. With folder "b", its child, folder "d" and file "a.qorl"
  // in rows 0 to 3, a new folder "c" at depth 0 goes to row 2 and a file "b.qorl" to row 4.
  for (std::size_t k = begin; k < entries_.size(); ++k) {
    const Entry& e = entries_[k];
    if (e.depth < depth) return k;
    if (e.depth > depth) continue;
    if (isDirectory) {
      if (!e.isDirectory || std::string_view(e.name) > name) return k;
    } else if (!e.isDirectory && std::string_view(e.name) > name) {
      return k;
    }
  }
  return entries_.size();
}

std::size_t FileTree::findSortedRootPos(bool isDirectory, std::string_view name) const {
  return sortedPosInBlock(0, 0, isDirectory, name);
}

// Position and depth come from the anchor while the stored path comes from parentPath, so
// parentPath must name the folder the anchor stands for: the anchor itself, a file's parent, or
// the root without an anchor. The returned view lasts until the rows change.
Result<std::string_view> FileTree::insertEntry(std::string_view name, std::string_view parentPath,
                                               bool isDirectory) {
  std::size_t position = 0;
  std::uint16_t depth = 0;
  if (!anchor_ || *anchor_ >= entries_.size()) {
    position = findSortedRootPos(isDirectory, name);
  } else {
    const std::size_t a = *anchor_;
    const std::uint16_t d = entries_[a].depth;
    if (!entries_[a].isDirectory) {
      // Walks up to the nearest shallower row, which is the parent; the sibling block starts just
      // below it. For a file at row 4, depth 1, whose folder is row 2, begin becomes 3. At depth 0
      // no row is shallower and begin stays 0.
      std::size_t begin = 0;
      for (std::size_t k = a; k > 0; --k) {
        if (entries_[k - 1].depth < d) {
          begin = k;
          break;
        }
      }
      position = sortedPosInBlock(begin, d, isDirectory, name);
      depth = d;
    } else {
      if (!entries_[a].expanded) {
        // The fresh listing already holds the created entry.
        if (auto r = toggleExpand(a); !r) return std::unexpected(r.error());
        // Rows deeper than the anchor are its subtree. Finding the name among the direct children
        // avoids adding a second row for the same entry.
        for (std::size_t k = a + 1; k < entries_.size() && entries_[k].depth > d; ++k) {
          if (entries_[k].depth == d + 1 && entries_[k].name == name) {
            selectOnly(k);
            return std::string_view(entries_[k].path);
          }
        }
      }
      // Reached when the folder was already open, or when the fresh listing left the name out, for
      // example because of its extension.
      position = sortedPosInBlock(a + 1, static_cast<std::uint16_t>(d + 1), isDirectory, name);
      depth = static_cast<std::uint16_t>(d + 1);
    }
  }
  try {
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(position),
                    Entry{std::string(name), dir_walk::join(parentPath, name), depth, isDirectory, false});
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  invalidateExpandedIndex();
  selectOnly(position);
  return std::string_view(entries_[position].path);
}

// --- input --------------------------------------------------------------------------

std::optional<float> FileTree::buttonLeft(std::size_t button, const ViewArea& area) noexcept {
  if (button >= toolbar_buttons.size() || !toolbar_buttons[button].visible) return std::nullopt;
  // Buttons run from right to left and a hidden one leaves no gap. In an area at x 0 and 240 wide
  // the first visible button starts at 200, and the next visible one kButtonPitch further left.
  float bx = area.inner.x + area.inner.width - 40.0f;
  for (std::size_t i = 0; i < button; ++i) {
    if (toolbar_buttons[i].visible) bx -= kButtonPitch;
  }
  return bx;
}

// The 24 is the footer band's 16 of padding plus the 8 left below it in paint, so rowsBottom falls
// on the band's top edge. With a line height of 18 the footer takes 42.
float FileTree::footerHeight(float lineHeight) const noexcept { return title_.empty() ? 0.0f : lineHeight + 24.0f; }

float FileTree::rowsBottom(const ViewArea& area, float lineHeight) const noexcept {
  return area.inner.y + area.inner.height - footerHeight(lineHeight);
}

std::optional<std::size_t> FileTree::rowAt(const ViewArea& area, float lineHeight, float mouseY) const noexcept {
  // The footer covers the rows that scroll under it.
  if (mouseY >= rowsBottom(area, lineHeight)) return std::nullopt;
  // The inverse of the row's y in paint. With a line height of 20 and a scroll of 50, a point 10
  // below the start of the rows gives 60, which is row 3.
  const float r = mouseY - (area.inner.y + kRowsOffset) + area.scroll;
  if (r < 0.0f) return std::nullopt;
  const auto row = static_cast<std::size_t>(std::floor(r / lineHeight));
  if (row >= entries_.size()) return std::nullopt;
  return row;
}

std::optional<std::size_t> FileTree::hitTestEntry(const ViewArea& area, const rendering::font::Atlas* font,
                                                  float mouseY) const {
  // With the list scrolled, a point above the rows would otherwise map to a row hidden under the
  // toolbar, because the scroll makes `r` positive.
  if (!font || mouseY < area.inner.y + kRowsOffset) return std::nullopt;
  return rowAt(area, font->lineHeight(), mouseY);
}

FileTreeClick FileTree::handleClick(int clickCount, input::Modifiers mods, const ViewArea& area,
                                    const rendering::font::Atlas* font, float mouseX, float mouseY) {
  using Kind = FileTreeClick::Kind;
  if (!font) return {};
  // The toolbar is tested before the rows, since rows scroll beneath it. A press between its
  // buttons clears the selection like a press on empty space.
  if (mouseY >= area.inner.y && mouseY < area.inner.y + kToolbarHeight) {
    for (std::size_t b = 0; b < toolbar_buttons.size(); ++b) {
      const auto bx = buttonLeft(b, area);
      if (bx && mouseX >= *bx && mouseX <= *bx + kButtonSize) {
        return {b == 0 ? Kind::create_file : Kind::create_folder, {}};
      }
    }
    clearSelection();
    anchor_.reset();
    return {Kind::cleared, {}};
  }
  const auto hit = rowAt(area, font->lineHeight(), mouseY);
  if (!hit) {
    clearSelection();
    anchor_.reset();
    return {Kind::cleared, {}};
  }
  const std::size_t row = *hit;
  if (clickCount >= 2) {
    selectOnly(row);
    // Toggling changes rows below this one, so `row` still names the folder that was just
    // selected.
    if (entries_[row].isDirectory) return {toggleExpand(row) ? Kind::toggled : Kind::none, {}};
    return {Kind::open_entry, entries_[row].path};
  }
  if (mods.gui) {
    if (isSelected(row)) {
      removeFromSelection(row);
    } else {
      addToSelection(row);
    }
    // The anchor moves here even when the click deselected the row, so a following shift click
    // extends from it.
    anchor_ = row;
  } else if (mods.shift && anchor_) {
    // The anchor stays put, so repeated shift clicks re-span from the same row: with the anchor at
    // 5, a click on 2 selects 2 to 5 and a click on 7 then selects 5 to 7.
    const std::size_t lo = std::min(*anchor_, row);
    const std::size_t hi = std::max(*anchor_, row);
    clearSelection();
    for (std::size_t i = lo; i <= hi; ++i) addToSelection(i);
  } else {
    selectOnly(row);
  }
  // The start point against which handleMouseMove measures the drag threshold.
  downX_ = mouseX;
  downY_ = mouseY;
  return {Kind::selected, {}};
}

void FileTree::handleMouseMove(bool leftHeld, const ViewArea& area, const rendering::font::Atlas* font,
                               float mouseX, float mouseY) {
  hoveredButton_.reset();
  if (!dragging_ && mouseY >= area.inner.y && mouseY < area.inner.y + kToolbarHeight) {
    for (std::size_t b = 0; b < toolbar_buttons.size(); ++b) {
      const auto bx = buttonLeft(b, area);
      if (bx && mouseX >= *bx && mouseX <= *bx + kButtonSize) {
        hoveredButton_ = b;
        break;
      }
    }
  }
  if (!leftHeld || selection_.empty()) return;
  if (!dragging_) {
    // A press that wanders up to kDragThreshold on both axes remains a click; passing it on one
    // axis starts the drag, which then lasts until handleDrop.
    if (std::fabs(mouseX - downX_) <= kDragThreshold && std::fabs(mouseY - downY_) <= kDragThreshold) return;
    dragging_ = true;
  }
  // The target is worked out afresh on each move. Where a return below leaves both fields unset,
  // dropping there yields no destination.
  dropTarget_.reset();
  dropOnRoot_ = false;
  if (!font) return;
  const auto hit = rowAt(area, font->lineHeight(), mouseY);
  // Empty space below the rows and the footer both stand for the root folder.
  if (!hit) {
    dragHover_.reset();
    dropOnRoot_ = true;
    return;
  }
  const std::size_t row = *hit;
  dragHover_ = row;
  std::size_t candidate = row;
  if (!entries_[row].isDirectory) {
    const std::uint16_t depth = entries_[row].depth;
    if (depth == 0) {
      dropOnRoot_ = true;
      return;
    }
    std::optional<std::size_t> parent;
    // A parent stands above its children, so the nearest folder upwards that is one level
    // shallower is this file's parent. Dropping on a file thus means dropping into its folder.
    for (std::size_t k = row; k > 0; --k) {
      const Entry& e = entries_[k - 1];
      if (e.isDirectory && e.depth == depth - 1) {
        parent = k - 1;
        break;
      }
    }
    if (!parent) return;
    candidate = *parent;
  }
  // Refused: the candidate is itself being moved, or lies inside a moved folder.
  if (isSelected(candidate)) return;
  const Entry& target = entries_[candidate];
  for (std::size_t s : selection_) {
    // A folder that contains the candidate stands above it in the list, so selected rows at or
    // below the candidate need no check.
    if (s >= candidate || s >= entries_.size()) continue;
    const Entry& moved = entries_[s];
    if (moved.isDirectory && moved.depth < target.depth && target.path.starts_with(moved.path)) return;
  }
  dropTarget_ = candidate;
}

// Ends the drag and gives the destination folder. No value means there was no drag or the place
// was refused. The view points into a row or root_, so it must be used before the rows are
// reloaded.
std::optional<std::string_view> FileTree::handleDrop() {
  if (!dragging_) return std::nullopt;
  std::optional<std::string_view> result;
  if (dropTarget_ && *dropTarget_ < entries_.size()) {
    result = entries_[*dropTarget_].path;
  } else if (dropOnRoot_) {
    result = root_;
  }
  dragging_ = false;
  dropTarget_.reset();
  dragHover_.reset();
  dropOnRoot_ = false;
  return result;
}

std::optional<TooltipAnchor> FileTree::tooltipInfo(std::size_t button, const ViewArea& area) {
  // Also guards the array access below: an index out of range or a hidden button has no left edge.
  const auto bx = buttonLeft(button, area);
  if (!bx) return std::nullopt;
  return TooltipAnchor{toolbar_buttons[button].label, {*bx, area.inner.y, kButtonSize, kButtonSize}};
}

// --- painting -------------------------------------------------------------------------

float FileTree::contentHeight(const rendering::font::Atlas* font) const noexcept {
  // The footer's height is counted in so that the last row can be scrolled clear of it.
  if (!font) return 0.0f;
  const float L = font->lineHeight();
  return kRowsOffset + static_cast<float>(entries_.size()) * L + footerHeight(L);
}

// Gives the half-open range of rows to paint, partly visible ones included. With a line height of
// 20, a scroll of 50 and an area 352 high, first is 2 and last is ceil(350 / 20) = 18, cut to the
// row count.
FileTree::RowRange FileTree::visibleRows(const ViewArea& area, float lineHeight) const noexcept {
  const float first = std::max(std::floor(area.scroll / lineHeight), 0.0f);
  const float last = std::ceil((area.scroll + area.inner.height - 52.0f) / lineHeight);
  RowRange range;
  range.first = static_cast<std::size_t>(first);
  range.last = last <= 0.0f ? 0 : std::min(static_cast<std::size_t>(last), entries_.size());
  if (range.last < range.first) range.last = range.first;
  return range;
}

// A guide at `level` runs through a row while a later row at that level follows before a shallower
// one. For depths 0, 1, 2, 1, the row at depth 2 has a guide at level 1 but none at level 0.
bool FileTree::hasIndentGuide(std::size_t row, std::uint16_t level) const noexcept {
  for (std::size_t j = row + 1; j < entries_.size(); ++j) {
    const std::uint16_t d = entries_[j].depth;
    if (d == level) return true;
    if (d < level) return false;
  }
  return false;
}

Result<void> FileTree::paint(rendering::Canvas& canvas, const ViewArea& area, const config::Theme& theme) const {
  using rendering::flatSprite;
  const rendering::font::Atlas* font = canvas.fontAtlas(rendering::FontSlot::ui);
  // Row positions all derive from the font's line height, so without a font nothing is painted and
  // that counts as success.
  if (!font) return {};
  const float L = font->lineHeight();
  const float A = font->cellWidth();
  const auto& ft = theme.file_tree;
  const float left = area.inner.x;
  const float top = area.inner.y;
  const float cw = area.inner.width;

  if (auto r = canvas.addInstance(0, flatSprite(ft.toolbar_bg, left, top - 1, cw, kToolbarHeight + 1, 0.8f)); !r) {
    return r;
  }
  if (auto r = canvas.addInstance(0, flatSprite(ft.toolbar_border, left, top + 34, cw, 1, 0.9f)); !r) return r;
  for (std::size_t b = 0; b < toolbar_buttons.size(); ++b) {
    const auto bx = buttonLeft(b, area);
    if (!bx) continue;
    const ToolbarButton& button = toolbar_buttons[b];
    if (!button.disabled && hoveredButton_ == b) {
      if (auto r = canvas.drawRoundedRect(theme.controls.bg_hover, *bx + 2, top + 1, 32, 32, 4, 0.85f); !r) return r;
    }
    const Color iconColor = button.disabled ? theme.controls.fg_disabled : theme.editor.text;
    if (auto r = canvas.drawImage(button.icon, iconColor, *bx + 10, top + 9, 16, 16, 0.95f); !r) return r;
  }
  if (dragging_ && dropOnRoot_) {
    if (auto r = canvas.addInstance(
            0, flatSprite(withAlpha(ft.drop_target_bg, 0.2f), left, top + (kToolbarHeight - 1), cw, area.inner.height - 52,
                          0.75f));
        !r) {
      return r;
    }
  }

  // Rows scroll between the toolbar and the footer; neither lets one show through.
  const auto clipTop = static_cast<std::int32_t>(std::ceil(top + kToolbarHeight - 1));
  // Top rounds up and bottom rounds down, so the clip does not reach into the toolbar or footer: a
  // bottom of 300.7 becomes 300. The height is held at zero or more for a sidebar shorter than
  // both together.
  const auto clipBottom = static_cast<std::int32_t>(std::floor(rowsBottom(area, L)));
  auto saved = canvas.pushScissor(rendering::ScissorRect{static_cast<std::int32_t>(left), clipTop,
                                                         static_cast<std::int32_t>(cw), std::max(clipBottom - clipTop, 0)});
  if (!saved) return std::unexpected(saved.error());
  const RowRange rows = visibleRows(area, L);
  for (std::size_t i = rows.first; i < rows.last; ++i) {
    const Entry& e = entries_[i];
    const float y = top + kRowsOffset + static_cast<float>(i) * L - area.scroll;
    if (isSelected(i)) {
      if (auto r = canvas.drawRoundedRect(ft.selected_bg, left + 2, y, cw - 4, L, 4, 1.0f); !r) return r;
    }
    // The drop target gets the strong fill and outline, the hovered row a faint tint. Over a file
    // inside a folder both can show at once, the outline on the folder and the tint on the file.
    if (dragging_ && dropTarget_ == i) {
      if (auto r = canvas.drawRoundedRect(ft.drop_target_bg, left + 2, y, cw - 4, L, 4, 1.1f); !r) return r;
      if (auto r = canvas.drawShape(rendering::SpriteMode::rounded, theme.controls.accent, left + 2, y, cw - 4, L, 4, 1,
                                    1.2f);
          !r) {
        return r;
      }
    } else if (dragging_ && dragHover_ == i) {
      if (auto r = canvas.drawRoundedRect(withAlpha(ft.drop_target_bg, 0.2f), left + 2, y, cw - 4, L, 4, 1.05f); !r) {
        return r;
      }
    }
    // One possible guide per ancestor level: a row at depth 2 tests levels 0 and 1, drawn at left
    // + 8 + A / 2 and left + 24 + A / 2.
    for (std::uint16_t k = 0; k < e.depth; ++k) {
      if (!hasIndentGuide(i, k)) continue;
      const float gx = left + 8 + 16.0f * k + A / 2;
      if (auto r = canvas.addInstance(0, flatSprite(withAlpha(ft.dir_text, 0.2f), gx, y, 1, L, 0.95f)); !r) return r;
    }
    const float indent = left + 8 + 16.0f * e.depth;
    if (e.isDirectory) {
      const auto icon = e.expanded ? rendering::Icon::folder_open : rendering::Icon::folder;
      if (auto r = canvas.drawImage(icon, ft.dir_text, indent, y, L, L, 0.9f); !r) return r;
    }
    const Color nameColor = e.isDirectory ? ft.dir_text : ft.file_text;
    // File names are set in by the same two cells that a folder's icon needs, so names at one
    // depth line up.
    if (auto r = canvas.drawText(rendering::FontSlot::ui, e.name, nameColor, indent + 2 * A, y); !r) return r;
  }
  // Restored before the footer and scrollbar are drawn, because the footer lies outside the rows'
  // clip.
  if (auto r = canvas.popScissor(*saved); !r) return r;

  // The footer shows while it fits below the toolbar; a sidebar too short
  // for both keeps the toolbar.
  if (!title_.empty() && area.inner.height - 8 - L - 16 >= kToolbarHeight) {
    const float fb = top + area.inner.height - 8;
    if (auto r = canvas.addInstance(0, flatSprite(theme.panel.bg, left, fb - L - 16, cw, L + 16, 1.5f)); !r) return r;
    if (auto r = canvas.addInstance(0, flatSprite(withAlpha(ft.dir_text, 0.4f), left, fb - L - 16, cw, 1, 1.6f)); !r) {
      return r;
    }
    if (auto r = canvas.drawText(rendering::FontSlot::ui, title_, withAlpha(ft.dir_text, 0.4f), left + 8, fb - L - 8);
        !r) {
      return r;
    }
  }

  if (const auto thumb = area.scrollbarThumb(contentHeight(font))) {
    return paintScrollbarThumb(canvas, *thumb, area.scrollbarDragging, theme, 2.0f);
  }
  return {};
}

}  // namespace ui
