/*
 * Lists commands or the project's ".qorl" files in a panel, narrows them by a typed query and
 * hands the pick back as a PaletteRequest for the caller to carry out. Opening fills commands_ or
 * files_, and rebuildFilter then writes filtered_, a list of indices into whichever of the two the
 * mode uses. Selection, painting and picking go through filtered_, so those lists must not change
 * under an open palette without a rebuild. The query is a TextInput, while foldedQuery_ holds the
 * folded text the current rows were built for. Opening and the input handlers do nothing while
 * host_ is null.
 */
#include "ui/views/command_palette.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "config/theme.h"
#include "input/key_text.h"

namespace ui {

namespace {

using input::AppAction;

struct FixedEntry {
  input::Command command;  // listed under its label
  std::string_view hint;
};

// Their hints are fixed texts, written with blanks as they have always been
// shown, not derived from the binding table.
constexpr std::array<FixedEntry, kPaletteFixedCount> kFixedEntries = {{
    {input::Command::newProject, "Ctrl + Shift + N"},
    {input::Command::openProject, "Ctrl + Shift + O"},
    {input::Command::closeProject, ""},
    {input::Command::createFileAtRoot, ""},
    {input::Command::createFolderAtRoot, ""},
    {input::Command::createActor, ""},
    {input::Command::createLocation, ""},
    {input::Command::undo, "Ctrl + Z"},
    {input::Command::redo, "Ctrl + Shift + Z"},
    {input::Command::cut, "Ctrl + X"},
    {input::Command::copy, "Ctrl + C"},
    {input::Command::paste, "Ctrl + V"},
    {input::Command::syntaxHelp, ""},
    {input::Command::about, ""},
}};

// Changes ASCII capitals only and leaves the bytes of longer UTF-8 sequences as they are. The
// length stays the same, which the stored offsets and the bytewise comparison in filteredFor
// depend on.
constexpr char foldByte(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

constexpr bool isSeparator(char c) noexcept { return c == '-' || c == '.' || c == '/' || c == '\\' || c == '_'; }

// Whether `needle` (folded) occurs in `hay` with ASCII letters folded.
bool containsFolded(std::string_view hay, std::string_view needle) noexcept {
  // Without this test the unsigned subtraction below would wrap for a needle longer than the text.
  if (needle.size() > hay.size()) return false;
  const std::size_t last = hay.size() - needle.size();
  for (std::size_t i = 0; i <= last; ++i) {
    std::size_t k = 0;
    while (k < needle.size() && foldByte(hay[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// The comparison is exact, so a name ending in ".QORL" is not listed.
bool endsWithQorl(std::string_view name) noexcept {
  constexpr std::string_view ext = ".qorl";
  return name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext;
}

namespace sc = input::scancode;
constexpr std::uint16_t kKeypadEnter = 88;

}  // namespace

// Gives an empty hint for an unbound key, for a chord without text and for one longer than the
// limit; paint then draws the label alone.
std::string paletteHint(const input::KeySpec& key) {
  if (key.unbound()) return {};
  auto text = input::chordText(key);
  if (!text || text->size() > CommandPalette::kMaxHintBytes) return {};
  // The string sits inside the result object, so it needs an explicit move to avoid a copy.
  return std::move(*text);
}

void foldAscii(std::string& text) noexcept {
  for (char& c : text) c = foldByte(c);
}

// Compares bytes as they are, so both arguments must already be folded. The query must occur in
// order but may have gaps; nullopt means no match, while a low or negative score is still a match.
std::optional<std::int32_t> fuzzyScore(std::string_view text, std::string_view query) noexcept {
  if (text.empty() || query.empty()) return std::nullopt;
  std::size_t q = 0;
  std::int32_t score = 0;
  bool matched = false;
  std::size_t last = 0;
  // The first byte is treated apart because the loop looks at the byte before each hit, which
  // position 0 does not have.
  if (text[0] == query[0]) {
    score = 19;
    q = 1;
    matched = true;
  }
  const std::size_t n = text.size();
  const std::size_t m = query.size();
  const char* bytes = text.data();
  // Each query byte takes the first position after the previous match; the
  // search for it runs through memchr, the bytes in between only count.
  for (std::size_t from = 1; q < m && from < n;) {
    const void* hit = std::memchr(bytes + from, query[q], n - from);
    if (!hit) return std::nullopt;
    const auto j = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes);
    // For "sm" in "src/map.qorl" the leading s gives 19, m after the slash adds 9 and the three
    // bytes skipped cost 3, making 25.
    score += isSeparator(text[j - 1]) ? 9 : 1;
    // Bytes before the first match cost nothing, so a match deep in a path is not punished for its
    // depth.
    if (matched) {
      if (last == j - 1) score += 5;
      score -= static_cast<std::int32_t>(j - last - 1);
    }
    ++q;
    matched = true;
    last = j;
    from = j + 1;
  }
  // The text can run out before the query does, as with "abc" against "ab".
  if (q != m) return std::nullopt;
  return score;
}

CommandPalette::CommandPalette() = default;

float CommandPalette::panelLeft(const Rect& window) noexcept {
  return panelLeft(windowBounds(window).width);
}

// Both are cleared together because openFiles can return without rebuilding, and filteredFor would
// then compare against the query of the previous opening.
void CommandPalette::resetQuery() {
  query_.clear();
  foldedQuery_.clear();
}

void CommandPalette::openCommands() {
  if (!host_) return;
  freeFileEntries();
  commands_.clear();
  // An upper bound: some actions are skipped below.
  commands_.reserve(kFixedCount + input::kAppActionCount);
  for (const FixedEntry& fixed : kFixedEntries) {
    commands_.push_back(PaletteCommand{.label = std::string(input::commandLabel(fixed.command)),
                                       .hint = std::string(fixed.hint),
                                       .is_action = false,
                                       .action = {},
                                       .function = fixed.command});
  }
  const input::BindingTable& bindings = host_->bindings();
  for (std::size_t i = 0; i < input::kAppActionCount; ++i) {
    // The index serves both as the action's value and as its place in the binding table, so the
    // two must keep the same order.
    const auto action = static_cast<AppAction>(i);
    // Keys of the editor (page moves, Home, Delete...) are no commands to pick.
    if (action == AppAction::command_palette || action == AppAction::half_page_down ||
        action == AppAction::half_page_up || input::isEditorKeyAction(action)) {
      continue;
    }
    PaletteCommand command{.label = {}, .hint = paletteHint(bindings[i].key), .is_action = true, .action = action,
                           .function = {}};
    if (input::actionGroupOf(action) == input::ActionGroup::panels) {
      // The host words the label of a panel action; an empty answer falls through to the fixed
      // label below.
      command.label = host_->toggleLabel(action);
    }
    if (command.label.empty()) command.label = std::string(input::labelForAppAction(action));
    commands_.push_back(std::move(command));
  }
  open_ = true;
  seat_.opened();
  fileMode_ = false;
  resetQuery();
  selected_ = 0;
  // Runs last because it reads the mode, the query and the selection set just above.
  rebuildFilter();
}

void CommandPalette::openFiles() {
  if (!host_) return;
  freeFileEntries();
  open_ = true;
  seat_.opened();
  fileMode_ = true;
  resetQuery();
  selected_ = 0;
  std::string root(host_->projectRoot());
  if (root.empty()) {
    // Indices left from an earlier opening would point into the now empty files_. The palette
    // stays open without rows.
    filtered_.clear();
    return;
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // Trailing slashes are gone by now, so the relative part begins one separator after this length:
  // under "/work/p", the folder "/work/p/maps" is listed as "maps".
  walkDirectory(root, root.size());
  buildFileTexts();
  rebuildFilter();
}

// Releases the file lists but leaves filtered_ as it was, so its indices must not be used on
// files_ until the next opening renews them.
void CommandPalette::close() {
  open_ = false;
  seat_.closed();
  freeFileEntries();
}

void CommandPalette::freeFileEntries() noexcept {
  files_.clear();
  fileTexts_.clear();
  fileTextBytes_.clear();
}

void CommandPalette::walkDirectory(const std::string& folder, std::size_t rootLength) {
  // Unlike the subfolder opening in walkInto, this one follows a symbolic link, so the project
  // root may be one.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A root that cannot be opened gives an empty list, not an error.
  if (fd < 0) return;
  std::string path = folder;
  walkInto(fd, path, rootLength, 0);
}

// Reads the folder open as `fd` and closes it. `path` is its path; it is
// extended with each entry's name and cut back afterwards, so the walk
// shares one buffer. Entries come from the kernel in blocks, one block
// buffer per depth kept across openings; subfolders are opened relative to
// their parent, which spares the kernel a walk of the whole path for each.
void CommandPalette::walkInto(int fd, std::string& path, std::size_t rootLength, std::size_t depth) {
  // Each depth needs its own block, because a parent is still partway through its entries while a
  // child is read. Depth grows by one per call, so one push is enough, and the unique_ptr keeps a
  // parent's block in place when the vector grows.
  if (walkBuffers_.size() <= depth) walkBuffers_.push_back(std::make_unique<char[]>(kWalkBlock));
  char* block = walkBuffers_[depth].get();
  const std::size_t folderLength = path.size();
  for (;;) {
    const ssize_t got = ::getdents64(fd, block, kWalkBlock);
    // Zero is the end of the folder and a negative value an error; both end this folder and keep
    // the files found so far.
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(block + at);
      // Records vary in length. Advancing here, before any continue, lets a skipped entry still
      // move the loop on.
      at += entry->d_reclen;
      const std::string_view name(entry->d_name);
      // Leaves out hidden entries and also "." and "..", which would otherwise send the walk round
      // in circles.
      if (name.empty() || name.front() == '.') continue;
      bool isDir = entry->d_type == DT_DIR;
      // Some file systems do not report a type, so it is asked for here. A symbolic link is not
      // followed and thus does not count as a folder.
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st {};
        isDir = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (isDir) {
        // O_NOFOLLOW keeps the walk out of linked folders even if the entry has become a link
        // since it was read. A failure skips this subfolder alone.
        const int child = ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        // A file entry leaves its name on the shared buffer, so the path is cut back before each
        // append.
        path.resize(folderLength);
        path += '/';
        path += name;
        // The called walk takes over the descriptor and closes it.
        walkInto(child, path, rootLength, depth + 1);
        continue;
      }
      if (!endsWithQorl(name)) continue;  // also refuses ".qorl" itself: it starts with "."
      path.resize(folderLength);
      path += '/';
      path += name;
      // The folder is the part between the root's separator and the last "/".
      std::string folderPart;
      const std::size_t relStart = rootLength + 1;
      // Files directly in the root fail this test and keep an empty folder.
      if (folderLength > relStart) folderPart = path.substr(relStart, folderLength - relStart);
      files_.push_back(PaletteFileEntry{.name = std::string(name), .folder = std::move(folderPart), .path = path});
    }
  }
  path.resize(folderLength);
  ::close(fd);
}

// Joins folder and name into one shared buffer for the search, so "maps" and "Town.qorl" become
// "maps/town.qorl". Entries hold offsets and not pointers, since the buffer may move while it
// grows.
void CommandPalette::buildFileTexts() {
  fileTexts_.clear();
  fileTextBytes_.clear();
  fileTexts_.reserve(files_.size());
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const PaletteFileEntry& file = files_[i];
    const std::size_t offset = fileTextBytes_.size();
    if (!file.folder.empty()) {
      fileTextBytes_ += file.folder;
      fileTextBytes_ += '/';
    }
    fileTextBytes_ += file.name;
    const std::size_t length = fileTextBytes_.size() - offset;
    if (fileTextBytes_.size() > std::numeric_limits<std::uint32_t>::max()) {
      fileTextBytes_.resize(offset);  // past 4 GiB of names the rest are not matched
      break;
    }
    // The file index is kept next to the text so a match leads back to files_, whose strings
    // retain their capitals for display.
    fileTexts_.push_back(FileText{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length),
                                  static_cast<std::uint32_t>(i)});
  }
  for (char& c : fileTextBytes_) c = foldByte(c);
}

// Searches the entries one by one, and gives an empty view for a file that has no stored text.
std::string_view CommandPalette::fileText(std::size_t fileIndex) const noexcept {
  for (const FileText& t : fileTexts_) {
    if (t.file == fileIndex) return std::string_view(fileTextBytes_).substr(t.offset, t.length);
  }
  return {};
}

void CommandPalette::rebuildFilter() {
  // The filters append, so the old rows must go first.
  filtered_.clear();
  foldedQuery_.assign(query_.text);
  foldAscii(foldedQuery_);
  if (fileMode_) {
    filterFiles(foldedQuery_);
  } else {
    filterCommands(foldedQuery_);
  }
  clampSelection();
}

bool CommandPalette::filteredFor(std::string_view query) const noexcept {
  // Together with the folding below, this makes a change of case alone count as the same query:
  // "Map" keeps the rows built for "map".
  if (query.size() != foldedQuery_.size()) return false;
  for (std::size_t i = 0; i < query.size(); ++i) {
    if (foldByte(query[i]) != foldedQuery_[i]) return false;
  }
  return true;
}

void CommandPalette::filterCommands(std::string_view query) {
  for (std::size_t i = 0; i < commands_.size(); ++i) {
    // Commands match by plain substring of the label, without scoring, so they stay in list order;
    // the hint is not searched.
    if (query.empty() || containsFolded(commands_[i].label, query)) filtered_.push_back(static_cast<std::uint32_t>(i));
  }
}

void CommandPalette::filterFiles(std::string_view query) {
  // An empty query needs its own path because fuzzyScore reports no match for it.
  if (query.empty()) {
    for (const FileText& t : fileTexts_) filtered_.push_back(t.file);
    return;
  }
  // Kept as a member so its storage is reused from one keystroke to the next.
  scored_.clear();
  const std::string_view bytes(fileTextBytes_);
  for (const FileText& t : fileTexts_) {
    if (auto score = fuzzyScore(bytes.substr(t.offset, t.length), query)) scored_.push_back({*score, t.file});
  }
  // Highest score first; equal scores keep walk order. The walk position
  // breaks ties, so an unstable sort gives the stable order without the
  // buffer a stable sort would allocate.
  std::sort(scored_.begin(), scored_.end(), [](const Scored& a, const Scored& b) {
    return a.score != b.score ? a.score > b.score : a.file < b.file;
  });
  for (const Scored& s : scored_) filtered_.push_back(s.file);
}

void CommandPalette::clampSelection() noexcept {
  // The selected position is kept where it still exists: position 7 becomes 2 when three rows
  // remain, and 0 when none do.
  if (selected_ >= filtered_.size()) selected_ = filtered_.empty() ? 0 : filtered_.size() - 1;
}

PaletteRequest CommandPalette::executeSelected() {
  // With no row to pick, the palette stays open and the request is empty.
  if (!host_ || filtered_.empty() || selected_ >= filtered_.size()) return {};
  const std::uint32_t index = filtered_[selected_];
  PaletteRequest request;
  if (!fileMode_) {
    // This reference is used only before close, which leaves commands_ alone anyway.
    const PaletteCommand& command = commands_[index];
    if (command.is_action) {
      request.kind = PaletteRequest::Kind::pending_command;
      request.pending = input::commandForAction(command.action);
    } else {
      request.kind = PaletteRequest::Kind::function;
      request.function = command.function;
    }
    close();
    return request;
  }
  request.kind = PaletteRequest::Kind::open_file;
  request.path = files_[index].path;  // a copy: the entries are freed below
  close();
  return request;
}

PaletteRequest CommandPalette::handleKeyDown(std::uint16_t scancode, input::Modifiers mods,
                                             platform::Clipboard& clipboard) {
  if (!host_ || !open_) return {};
  switch (scancode) {
    case sc::escape:
      close();
      return {};
    case sc::return_:
    case kKeypadEnter:
      return executeSelected();
    case sc::down:
      // The selection stops at the last match and does not wrap to the top.
      if (!filtered_.empty() && selected_ + 1 < filtered_.size()) ++selected_;
      return {};
    case sc::up:
      if (selected_ > 0) --selected_;
      return {};
    default:
      break;
  }
  // The result is ignored: a key the query does not handle is not passed on, and the caller sees
  // an empty request.
  query_.handleKeyDown(scancode, mods, clipboard);
  // Filter again when the query changed. Comparing lengths alone would miss
  // a paste over a selection of the same length and leave stale rows.
  if (!filteredFor(query_.text)) rebuildFilter();
  return {};
}

void CommandPalette::handleTextInput(std::string_view text) {
  if (!host_ || !open_) return;
  // Done once up front, so input made of line breaks alone still removes the selection.
  query_.deleteSelection();
  // Line breaks are dropped; the runs between them go in one by one.
  while (!text.empty()) {
    const std::size_t cut = std::min(text.find_first_of("\r\n"), text.size());
    if (cut > 0) query_.insert(text.substr(0, cut));
    // Drops the run and the break after it: "ab\ncd" puts in "ab", then "cd". The min matters for
    // the last run, which has no break behind it, as removing more than the view holds is
    // undefined.
    text.remove_prefix(std::min(cut + 1, text.size()));
  }
  rebuildFilter();
}

std::optional<std::size_t> CommandPalette::rowAt(const Rect& window, float x, float y) const noexcept {
  const float x0 = panelLeft(window);
  const std::size_t rows = visibleRows();
  // These tests also ensure that y - kRowTop is not negative before it is converted to an unsigned
  // row.
  if (x < x0 || x > x0 + kPanelWidth || y < kRowTop || y > kRowTop + kRowHeight * static_cast<float>(rows)) {
    return std::nullopt;
  }
  const auto row = static_cast<std::size_t>((y - kRowTop) / kRowHeight);
  // The lower edge is inclusive above, so with 3 rows a y exactly on it gives row 3, which does
  // not exist.
  if (row >= rows) return std::nullopt;
  return row;
}

void CommandPalette::handleMouseMove(const Rect& window, float x, float y) {
  if (!host_ || !open_) return;
  // Rows are drawn from the first match on, so a row number is directly a position in filtered_.
  if (auto row = rowAt(window, x, y)) selected_ = *row;
}

PaletteRequest CommandPalette::handleMouseDown(const Rect& window, float x, float y) {
  if (!host_ || !open_) return {};
  if (auto row = rowAt(window, x, y)) {
    selected_ = *row;
    return executeSelected();
  }
  const float x0 = panelLeft(window);
  // The lower edge follows the number of rows shown, so the area that counts as inside shrinks
  // with the matches.
  const float bottom = kPanelTop + 44.0f + 8.0f + kRowHeight * static_cast<float>(visibleRows());
  // A press inside the panel but off the rows, such as on the query field, leaves the palette
  // open.
  if (x < x0 || x > x0 + kPanelWidth || y < kPanelTop || y > bottom) close();
  return {};
}

Result<void> CommandPalette::paint(rendering::Canvas& canvas, const Rect& window, const config::Theme& theme) const {
  using rendering::FontSlot;
  using rendering::SpriteMode;
  if (!open_) return {};
  const Rect bounds = windowBounds(window);
  const float width = bounds.width;
  const float height = bounds.height;
  const float x0 = panelLeft(window);
  const float rows = static_cast<float>(visibleRows());
  const rendering::Color black{0, 0, 0, 1};

  // The depths rise from this dimming layer through shadow and panel to the highlight and the
  // ring.
  if (auto r = canvas.addInstance(0, rendering::flatSprite(withAlpha(black, 0.6f), 0, 0, width, height, 2.0f)); !r) {
    return r;
  }
  if (auto r = canvas.drawShape(SpriteMode::soft, withAlpha(black, 0.2f), x0 - 16, 68, 432, kRowHeight * rows + 84,
                          10, 16, 2.05f);
      !r) {
    return r;
  }
  if (auto r = canvas.drawRoundedRect(theme.menu_bar.bg, x0, kPanelTop, kPanelWidth, panelHeight(), 10, 2.1f); !r) {
    return r;
  }
  if (auto r = canvas.drawShape(SpriteMode::rounded, theme.menu_bar.border, x0, kPanelTop, kPanelWidth,
                          panelHeight(), 10, 1, 2.15f);
      !r) {
    return r;
  }
  if (auto r = paintQuery(canvas, x0 + kQueryInset, kPanelTop + kQueryInset, theme); !r) return r;

  const rendering::font::Atlas* font = canvas.fontAtlas(FontSlot::ui);
  // Without the font the panel and the query field are still drawn, but no rows.
  if (!font) return {};
  const float textDy = (kRowHeight - font->lineHeight()) / 2.0f;
  // Measured once here and passed down, so the rows do not measure it again.
  const float ellipsis = canvas.measureText(FontSlot::ui, "...");
  for (std::size_t i = 0; i < visibleRows(); ++i) {
    const float y = kRowTop + kRowHeight * static_cast<float>(i);
    if (i == selected_) {
      if (auto r = canvas.drawRoundedRect(withAlpha(theme.syntax.function, 0.2f), x0 + 6, y, kHighlightWidth, kRowHeight,
                                          4, 2.12f);
          !r) {
        return r;
      }
    }
    const float ty = y + textDy;
    if (!fileMode_) {
      const PaletteCommand& command = commands_[filtered_[i]];
      if (auto r = canvas.drawText(FontSlot::ui, command.label, theme.menu_bar.text, x0 + kTextLeft, ty); !r) return r;
      if (!command.hint.empty()) {
        // Right-aligned: the hint's own width is taken off the right text edge.
        const float hx = x0 + kTextRight - canvas.measureText(FontSlot::ui, command.hint);
        if (auto r = canvas.drawText(FontSlot::ui, command.hint, withAlpha(theme.menu_bar.text, 0.6f), hx, ty); !r) {
          return r;
        }
      }
      continue;
    }
    const PaletteFileEntry& file = files_[filtered_[i]];
    if (auto r = drawTruncatedText(canvas, file.name, theme.menu_bar.text, x0 + kTextLeft, ty, kNameMaxWidth,
                                   ellipsis);
        !r) {
      return r;
    }
    if (file.folder.empty()) continue;
    // A shortened name takes at most kNameMaxWidth, so the folder starts after the width used and
    // not after the full name's width.
    const float nameWidth = std::min(canvas.measureText(FontSlot::ui, file.name), kNameMaxWidth);
    const float fx = x0 + kTextLeft + nameWidth + 12;
    const float room = x0 + kTextRight - fx;
    // A space no wider than the ellipsis could not show any of the folder, so it is left out.
    if (room <= ellipsis) continue;
    if (auto r = drawTruncatedText(canvas, file.folder, withAlpha(theme.menu_bar.text, 0.4f), fx, ty, room, ellipsis);
        !r) {
      return r;
    }
  }
  return {};
}

Result<void> CommandPalette::paintQuery(rendering::Canvas& canvas, float x, float y, const config::Theme& theme) const {
  const TextInput::Colors colors{theme.menu_bar.bg, theme.menu_bar.text, theme.menu_bar.border,
                                 withAlpha(theme.syntax.function, 0.4f)};
  // The field is always painted as focused, so the caret shows for as long as the palette does.
  return query_.render(canvas, true, colors, {x, y, kQueryWidth, kQueryHeight});
}

Result<void> CommandPalette::drawTruncatedText(rendering::Canvas& canvas, std::string_view text,
                                               rendering::Color color, float x, float y, float maxWidth,
                                               float ellipsisWidth) {
  using rendering::FontSlot;
  if (canvas.measureText(FontSlot::ui, text) <= maxWidth) return canvas.drawText(FontSlot::ui, text, color, x, y);
  // With a limit of 100 and an ellipsis of 12, 88 remain: at 10 per character eight fit, and the
  // ellipsis starts at 80.
  const float room = maxWidth - ellipsisWidth;
  if (room <= 0.0f) return {};
  // The longest prefix ending on a sequence boundary that fits; a sequence
  // running past the end stops the walk.
  std::size_t fit = 0;
  std::size_t at = 0;
  // Whole sequences are added one at a time and the prefix is measured anew, so a character is not
  // split.
  while (at < text.size()) {
    const std::size_t next = at + utf8SequenceLength(static_cast<unsigned char>(text[at]));
    if (next > text.size() || canvas.measureText(FontSlot::ui, text.substr(0, next)) > room) break;
    fit = at = next;
  }
  const std::string_view prefix = text.substr(0, fit);
  if (!prefix.empty()) {
    if (auto r = canvas.drawText(FontSlot::ui, prefix, color, x, y); !r) return r;
  }
  // The ellipsis follows the prefix directly instead of sitting at the right limit; when no
  // character fits it stands alone at x.
  return canvas.drawText(FontSlot::ui, "...", color, x + canvas.measureText(FontSlot::ui, prefix), y);
}

}  // namespace ui
