/*
 * Counts how far one story file and its localization CSV have come in the translation work, and
 * lays out, draws and hit-tests the panel that shows it. A tab change or a finished command leads
 * to LocaleStats::count, which parses the story once, checks its IDs against the project's other
 * stories, then balances them against the CSV's rows. The resulting record replaces the view's own
 * in one assignment, and the labels, enabled states and colours are read from it. Painting,
 * hit-testing and the content height share one set of layout arithmetic, so a changed distance has
 * to be changed in all of them.
 */
#include "ui/views/locale_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <utility>
#include <vector>

#include "config/theme.h"
#include "frontend/token.h"
#include "locale/csv.h"
#include "locale/duplicates.h"
#include "locale/id_table.h"
#include "locale/locale.h"
#include "module/module.h"
#include "stamp/walk.h"
#include "ui/controls.h"
#include "ui/views/dir_walk.h"
#include "utils/file_limits.h"
#include "utils/read_file.h"

namespace ui {

namespace {

using rendering::Color;
using rendering::FontSlot;

constexpr std::size_t kMaxPath = 1024;

// The path made absolute (symbolic links resolved when it exists); empty when
// it would be longer than kMaxPath.
std::string absolutePath(const std::string& path) {
  // Callers take an empty result as "no usable path": the story is then not parsed, and a stat of
  // it fails.
  std::string out;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    out = real;
    ::free(real);
  } else {
    // realpath fails for a path that does not exist yet. With an error code, absolute() reports
    // failure by an empty path instead of throwing.
    std::error_code ec;
    out = std::filesystem::absolute(path, ec).string();
  }
  if (out.size() > kMaxPath) out.clear();
  return out;
}

// "prefix" + number in a 64-byte buffer; `fallback` when it does not fit.
std::string_view numbered(std::span<char, 64> buffer, std::string_view prefix, std::uint64_t value,
                          std::string_view fallback) noexcept {
  // A prefix that fills the whole buffer leaves no room for a digit, so equality is refused too.
  // "Localizable lines: " has 19 characters and a 64-bit number at most 20 digits, so 39 of the 64
  // bytes are the most that label needs.
  if (prefix.size() >= buffer.size()) return fallback;
  char* p = std::copy(prefix.begin(), prefix.end(), buffer.data());
  auto r = std::to_chars(p, buffer.data() + buffer.size(), value);
  if (r.ec != std::errc()) return fallback;
  // The view points into the caller's buffer and has no terminator; the next call with the same
  // buffer overwrites it.
  return {buffer.data(), static_cast<std::size_t>(r.ptr - buffer.data())};
}

// Trailing slashes are dropped first, so "/a/b/" gives "b". A lone "/" is kept by the loop and
// then gives an empty name.
std::string_view baseName(std::string_view path) noexcept {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// --- statistics -----------------------------------------------------------------------

void LocaleView::walkLocalizable(utils::arena::Slice<frontend::ast::Statement> statements, std::uint64_t& count) {
  // Adds to count without resetting it, so the caller must set the start value. The leaf reports
  // success for each statement and so does not end the walk early.
  auto leaf = [&count](const frontend::ast::Statement&) -> Result<void> {
    ++count;
    return {};
  };
  (void)stamp::walk(statements, stamp::Leaves::localizable, leaf);
}

// One pass over the bytes that splits no fields. A break inside quotes is data, and a blank line
// after the header counts as a row. "h\r\na\r\nb" gives 2: the first break ends the header, the
// second ends "a", and "b" is counted after the loop.
std::uint64_t LocaleView::countCsvRows(std::string_view text) noexcept {
  bool quoted = false;
  bool headerEnded = false;
  std::uint64_t rows = 0;
  bool lineOpen = false;  // bytes since the last break
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A doubled quote inside a quoted field flips the state twice and so leaves it as it was.
    if (c == '"') quoted = !quoted;
    // A CR LF pair is one break, as a CSV saved with Windows line ends has
    // the same rows as one saved with LF alone.
    if (!quoted && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (!quoted && (c == '\r' || c == '\n')) {
      // The first unquoted break ends the header and is not a row; each later one closes a data
      // row.
      if (headerEnded) ++rows;
      headerEnded = true;
      lineOpen = false;
    } else {
      lineOpen = true;
    }
  }
  // Counts a last row that has no line break after it. A text holding just a header line stays at
  // 0.
  if (lineOpen && headerEnded) ++rows;
  return rows;
}

// Counts from the file on disk. The deferred flag is cleared even without a file, so a later
// refresh does not try again. Status and detail are not part of the record and survive.
void LocaleView::updateStats() {
  stats_deferred = false;
  if (!file) return;
  takeStats(LocaleStats::count(*file, std::nullopt, project_root));
}

LocaleStats LocaleStats::count(const std::string& file, std::optional<std::string_view> text,
                               const std::optional<std::string>& projectRoot) {
  // Starts from a fresh record, so a field that countInto does not reach keeps its default and not
  // a value of an earlier file.
  LocaleStats stats;
  stats.countInto(file, text, projectRoot);
  return stats;
}

void LocaleStats::countInto(const std::string& file, std::optional<std::string_view> given,
                            const std::optional<std::string>& projectRoot) {
  // An empty path skips the parse, and the CSV's name is then formed from the path as it was
  // given.
  const std::string path = absolutePath(file);
  missingIds = damagedIds = laterCopies = 0;
  duplicates.clear();
  localizableLines = 0;
  csvRows = csvMissingRows = csvLeftOverRows = csvChangedRows = csvHeldRows = 0;
  // The file's line IDs, each counted +1 per line and -1 per CSV row: what
  // is left above 0 is missing from the CSV, below 0 a row too many.
  locale::IdIndex ids;
  // Runs parallel to ids: it grows by one whenever a key is new, so balance[n] relies on add()
  // numbering new keys 0, 1, 2 and so on.
  std::vector<std::int64_t> balance;
  const auto count = [&](locale::IdKey key, std::int64_t by) {
    bool added = false;
    const std::uint32_t n = ids.add(key, added);
    if (added) balance.push_back(0);
    balance[n] += by;
  };
  // One parse serves all counts: the missing IDs by the localization walk,
  // the localizable lines by the view's own count, the lines' IDs, and the
  // lines' texts against the rows'.
  std::unique_ptr<module::Module> story;
  // Stands for "the file's lines are known". It is set back to null when loading or parsing fails,
  // and the steps below test it before they use the statements.
  module::File* main = nullptr;
  if (!path.empty()) {
    if (auto created = module::Module::init(path)) {
      story = std::move(*created);
      main = story->main_file;
      // The text given is what the file holds (just written there).
      const auto loaded = [&]() -> bool {
        if (!given) return main->loadSource().has_value();
        // A given text over the source limit is handled like a file that could not be loaded.
        if (given->size() > frontend::token::kMaxSourceBytes) return false;
        main->borrowSource(*given);  // the caller's text outlives the module
        return true;
      };
      if (main && loaded() && main->buildTree(/*checkIncludes=*/false) && main->tree_built) {
        LocaleView::walkLocalizable(main->statements, localizableLines);
        // Each ID once: a second line under one ID is no row missing but a
        // copy (listed below), which one row cannot serve.
        auto leaf = [&](const frontend::ast::Statement& s) -> Result<void> {
          // Sorts each line into one of three cases: no marker, a marker without a valid ID, or an
          // ID. Lines of the first two cases have no key to balance and are added to the missing
          // rows as plain numbers later.
          const stamp::Marker marker = stamp::markerOf(s);
          if (!marker.token) {
            ++missingIds;
          } else if (!marker.valid()) {
            ++damagedIds;
          } else if (ids.find(locale::IdKey::of(marker.id)) == locale::IdIndex::kNone) {
            count(locale::IdKey::of(marker.id), 1);
          }
          return {};
        };
        (void)locale::Locale::walkLocalizable(main->statements, leaf);
      } else {
        main = nullptr;
      }
    }
  }
  // Comes before the CSV is looked for, so shared IDs are listed even when there is no CSV.
  if (main) findDuplicates(path, *main->source, projectRoot);
  const std::string csv = locale::formatCsvPath(path.empty() ? file : path);
  // Without a CSV there is nothing to be out of date, and the missing rows stay 0 however many
  // lines the file has. The row text is not made either, since paint draws it just for an existing
  // CSV.
  if (::access(csv.c_str(), F_OK) != 0) {
    csvExists = false;
    csvOutOfDate = false;
    return;
  }
  csvExists = true;
  csvMissingRows = missingIds + damagedIds;  // a line without an ID has no row
  // If the read fails, csvRows stays 0 and no ID is taken off the balance, so all the IDs found in
  // the file come out as missing.
  if (auto text = utils::readWholeFile(AT_FDCWD, csv, utils::file_limits::kLocaleCsvBytes)) {
    csvRows = LocaleView::countCsvRows(*text);
    locale::csv::RowReader rows(locale::csv::stripBom(*text));
    std::string_view line;
    std::vector<locale::csv::Field> fields;
    bool header = true;
    while (rows.next(line, fields)) {
      if (std::exchange(header, false)) continue;
      const std::string_view id =
          fields.front().text.substr(0, std::min(fields.front().text.size(), utils::uuid::UUID::kLength));
      // The length is checked first because ofText gets a bare pointer without a size. A nil ID
      // counts as no ID.
      const bool isId = id.size() == utils::uuid::UUID::kLength && utils::uuid::UUID::isValid(id) &&
                        !locale::IdKey::ofText(id.data()).isNil();
      // The lookup must come before count(), which would add an unknown key with a balance of -1
      // and so report a held row as left over.
      if (isId && ids.find(locale::IdKey::ofText(id.data())) != locale::IdIndex::kNone) {
        count(locale::IdKey::ofText(id.data()), -1);
        continue;
      }
      // A row of a line that is not in the file: held while it carries a
      // translation (an export keeps it for the line's return), else left
      // over (an export drops it). Without the file's lines (it does not
      // parse) no row can be told held.
      const bool translated = main != nullptr && isId && std::any_of(fields.begin() + std::min<std::size_t>(4, fields.size()), fields.end(),
                                                  [](const locale::csv::Field& f) { return !f.text.empty(); });
      // Translations are the fields from index 4 on. The min() above keeps a shorter row in
      // bounds: with three fields the range is empty, so the row is left over.
      ++(translated ? csvHeldRows : csvLeftOverRows);
    }
    if (main) csvChangedRows = locale::Locale::changedLines(main->statements, *text).size();
  }
  // Example: the file has the IDs A, B and C, and the CSV has the rows A, A and a translated D. A
  // ends at 1 - 2 = -1, one row left over; B and C stay at 1, two rows missing. D was counted as
  // held in the loop above and has no balance.
  for (const std::int64_t b : balance) {
    if (b > 0) csvMissingRows += static_cast<std::uint64_t>(b);
    if (b < 0) csvLeftOverRows += static_cast<std::uint64_t>(-b);
  }
  // Lines sharing an ID share its row: never up to date until they part.
  csvOutOfDate = csvMissingRows != 0 || csvLeftOverRows != 0 || csvChangedRows != 0 || !duplicates.empty();
  // Begins with a blank because paint draws it directly behind the "CSV: ..." heading. Five rows
  // with one changed and two missing give " (5 rows, 1 changed, 2 missing)".
  csv_rows_text = " (" + std::to_string(csvRows) + " rows";
  if (csvChangedRows != 0) csv_rows_text += ", " + std::to_string(csvChangedRows) + " changed";
  if (csvMissingRows != 0) csv_rows_text += ", " + std::to_string(csvMissingRows) + " missing";
  if (csvLeftOverRows != 0) csv_rows_text += ", " + std::to_string(csvLeftOverRows) + " left over";
  if (csvHeldRows != 0) csv_rows_text += ", " + std::to_string(csvHeldRows) + " held";
  csv_rows_text += ")";
}

void LocaleStats::findDuplicates(const std::string& path, std::string_view text,
                                 const std::optional<std::string>& projectRoot) {
  std::vector<std::string> paths;
  if (projectRoot) {
    // Made absolute like path, so that the comparison below can recognise the file by its plain
    // string.
    const std::string root = absolutePath(*projectRoot);
    if (!root.empty()) dir_walk::collectStories(root, paths);
  }
  std::vector<locale::ProjectText> texts;
  // The file's own text comes from the caller, so these IDs are the ones of the text that was just
  // parsed.
  texts.push_back({path, std::string(text)});
  for (const std::string& other : paths) {
    // Reading the file a second time would make each of its IDs look used twice.
    if (other == path) continue;
    // A story that cannot be read is left out, and its IDs take no part in the check.
    if (auto read = utils::readWholeFile(AT_FDCWD, other, utils::file_limits::kLocaleCsvBytes)) {
      texts.push_back({other, std::move(*read)});
    }
  }
  const std::vector<locale::DuplicateId> found = locale::findDuplicateIds(std::move(texts));
  // Counts lines of this file alone, so it can be 0 while duplicates has entries: the file's line
  // may be the one that keeps the ID.
  laterCopies = locale::copiesToRenewIn(found, path).size();
  for (const locale::DuplicateId& d : found) {
    // The search covers the whole project, so an ID shared just between other files is dropped
    // here.
    if (std::ranges::none_of(d.uses, [&](const locale::IdUse& u) { return u.path == path; })) continue;
    duplicates.push_back(locale::describeDuplicate(d));
  }
}

void LocaleView::setStatus(std::string_view text, bool isProblem) {
  status = std::string(text);
  // Drops the detail of the previous command, so a caller with a new detail must set it after this
  // call.
  detail.reset();
  statusIsProblem = isProblem;
}

void LocaleView::setActiveTab(std::string_view path) {
  status.reset();
  detail.reset();
  statusIsProblem = false;
  stats_deferred = false;
  if (path.ends_with(".qorl")) {
    file = std::string(path);
    struct stat st {};
    // A file of exactly kDeferredStatsBytes (1,048,576) is already deferred. If stat fails, the
    // counting goes ahead at once and copes with the unreadable file.
    if (::stat(absolutePath(*file).c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) >= kDeferredStatsBytes) {
      // Zeroed so that the previous tab's numbers do not show under the new name. Until the
      // deferred count runs, Stamp IDs and Generate are disabled, as they depend on these values.
      missingIds = localizableLines = csvRows = csvMissingRows = csvLeftOverRows = csvChangedRows = csvHeldRows = 0;
      damagedIds = laterCopies = 0;
      duplicates.clear();
      csvExists = csvOutOfDate = false;
      stats_deferred = true;
      return;
    }
    updateStats();
    return;
  }
  file.reset();
  duplicates.clear();
  damagedIds = laterCopies = 0;
  missingIds = localizableLines = csvRows = csvMissingRows = csvLeftOverRows = csvChangedRows = csvHeldRows = 0;
  csvExists = csvOutOfDate = false;
}

// --- buttons ---------------------------------------------------------------------------

std::string_view LocaleView::buttonLabel(LocaleAction action) const noexcept {
  switch (action) {
    case LocaleAction::stamp_ids:
      return "Stamp IDs";
    case LocaleAction::export_csv:
      return csvExists ? "Re-export CSV" : "Export CSV";
    case LocaleAction::generate:
      return "Generate .qorll";
    case LocaleAction::stamp_all:
      return "Stamp All";
    case LocaleAction::export_all:
      return "Export All";
    case LocaleAction::generate_all:
      return "Generate All";
  }
  // Reached just by a value outside the enumeration.
  return {};
}

bool LocaleView::buttonEnabled(LocaleAction action) const noexcept {
  switch (action) {
    case LocaleAction::stamp_ids:
      // Damaged IDs do not enable stamping, because it leaves them alone. With one damaged marker
      // and nothing else amiss, both Stamp IDs and Export CSV are disabled until the marker is
      // mended in the text.
      return missingIds > 0 || laterCopies > 0;
    case LocaleAction::export_csv:
      // Each line needs a valid ID before its row can be written; shared IDs do not block the
      // export.
      return missingIds == 0 && damagedIds == 0;
    case LocaleAction::generate:
      return csvExists;
    default:
      // The project commands do not depend on the counts, which describe a single file.
      return true;
  }
}

Rect LocaleView::buttonRect(LocaleAction action, const ViewArea& area, const rendering::Canvas& canvas) const {
  const rendering::font::Atlas* font = canvas.fontAtlas(FontSlot::ui);
  const float L = font ? font->lineHeight() : 0.0f;
  // Top of the first button. With bounds.y and scroll 0, a line height of 16 and no extra lines it
  // is 48 + 100 = 148, which is 16 below the rule that paint draws at 132.
  const float b = area.bounds.y - area.scroll + 3 * L + 100 + extraStatHeight(canvas, area.bounds.width - 32);
  // Top of the first project button, after three file buttons, a rule and the "Project" heading.
  // In the same example it is 148 + 80 + 56 + 16 + 12 = 312.
  const float p = b + 80 + 56 + L + 12;
  const auto i = static_cast<std::size_t>(action);
  // Uses the enumeration's numeric values: 0 to 2 are the file group, 3 to 5 the project group, 40
  // apart. Reordering LocaleAction moves buttons between the groups.
  const float top = i < 3 ? b + 40.0f * static_cast<float>(i) : p + 40.0f * static_cast<float>(i - 3);
  const float width = std::min(area.bounds.width - 32, canvas.measureText(FontSlot::ui, buttonLabel(action)) + 28);
  return {area.bounds.x + 16, top, width, kButtonHeight};
}

std::optional<LocaleAction> LocaleView::buttonAt(const ViewArea& area, const rendering::Canvas& canvas, float mouseX,
                                                 float mouseY) const {
  // Without a file or a font paint draws no buttons, so none may be hit.
  if (!file || !canvas.fontAtlas(FontSlot::ui)) return std::nullopt;
  for (std::size_t i = 0; i < kLocaleActionCount; ++i) {
    const auto action = static_cast<LocaleAction>(i);
    if (buttonRect(action, area, canvas).contains(mouseX, mouseY)) return action;
  }
  return std::nullopt;
}

std::optional<LocaleAction> LocaleView::handleMouseDown(const ViewArea& area, const rendering::Canvas& canvas,
                                                        float mouseX, float mouseY) const {
  const auto action = buttonAt(area, canvas, mouseX, mouseY);
  // A press on a disabled button gives the same answer as a press beside the buttons.
  if (!action || !buttonEnabled(*action)) return std::nullopt;
  return action;
}

void LocaleView::handleMouseMove(const ViewArea& area, const rendering::Canvas& canvas, float mouseX, float mouseY) {
  // Clearing first leaves at most one flag set. A disabled button can get the flag too, but paint
  // tests for disabled first.
  hovered.fill(false);
  if (const auto action = buttonAt(area, canvas, mouseX, mouseY)) hovered[static_cast<std::size_t>(*action)] = true;
}

// --- painting ------------------------------------------------------------------------------

std::vector<std::string_view> LocaleView::wrap(const rendering::Canvas& canvas, std::string_view text, float width) {
  // The segments are views into text, which must outlive them. An empty text gives no segments, so
  // it takes no height.
  std::vector<std::string_view> out;
  const auto fits = [&](std::string_view segment) { return canvas.measureText(FontSlot::ui, segment) <= width; };
  while (!text.empty()) {
    if (fits(text)) {
      out.push_back(text);
      break;
    }
    // The longest start that fits: up to a blank when there is one, else
    // the most whole characters (at least one, so every segment advances).
    std::size_t end = 0;
    // Both are lengths from the start of text. If "one tw" is the longest start of "one two" that
    // fits, end is 6 and lastBlank is 4, so the segments are "one" and "two".
    std::size_t lastBlank = 0;
    for (std::size_t i = 1; i <= text.size(); ++i) {
      // Skips positions before a UTF-8 continuation byte, so that a cut does not split a
      // character.
      if (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
      if (!fits(text.substr(0, i))) break;
      end = i;
      if (text[i - 1] == ' ') lastBlank = i;
    }
    std::size_t cut = lastBlank != 0 ? lastBlank : end;
    // Not even the first character fits. It is taken whole anyway, since a cut of 0 would remove
    // nothing and the loop would not end.
    if (cut == 0) {
      cut = 1;
      while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    }
    std::string_view segment = text.substr(0, cut);
    while (segment.size() > 1 && segment.back() == ' ') segment.remove_suffix(1);
    out.push_back(segment);
    // Removes the full cut, including the blanks trimmed from the segment, so they do not reappear
    // on the next line.
    text.remove_prefix(cut);
  }
  return out;
}

// Shared by paint and extraStatHeight, so the lines drawn and the space kept for them agree.
std::vector<std::string> LocaleView::extraStatLines() const {
  std::vector<std::string> out;
  if (damagedIds != 0) out.push_back("Damaged @IDs: " + std::to_string(damagedIds));
  for (std::size_t i = 0; i < duplicates.size() && i < kDuplicateLines; ++i) out.push_back(duplicates[i]);
  // With seven duplicates the first five are listed, followed by "... and 2 more used twice".
  if (duplicates.size() > kDuplicateLines) {
    out.push_back("... and " + std::to_string(duplicates.size() - kDuplicateLines) + " more used twice");
  }
  return out;
}

float LocaleView::extraStatHeight(const rendering::Canvas& canvas, float width) const {
  const rendering::font::Atlas* font = canvas.fontAtlas(FontSlot::ui);
  if (!file || !font) return 0.0f;
  const float L = font->lineHeight();
  float h = 0;
  for (const std::string& line : extraStatLines()) {
    // One line plus a gap of 8, then a line height for each further segment: two segments at a
    // line height of 16 take 24 + 16 = 40. The max() keeps the subtraction from wrapping around
    // when there are no segments.
    h += L + 8 + L * static_cast<float>(std::max<std::size_t>(1, wrap(canvas, line, width).size()) - 1);
  }
  return h;
}

float LocaleView::contentHeight(const rendering::Canvas& canvas, float width) const {
  const rendering::font::Atlas* font = canvas.fontAtlas(FontSlot::ui);
  if (!font) return 0.0f;
  const float L = font->lineHeight();
  // Two lines of text starting at 52 with a gap of 4, plus 16 below: 52 + 4 + 16 = 72.
  if (!file) return 2 * L + 72;
  const float textWidth = width - 32;
  // Follows buttonRect: the last button starts at 4 * L + 328 and the rule lies 44 below it at 4 *
  // L + 372, so this ends just under the rule. A changed distance there needs a new constant here.
  float h = 4 * L + 374 + extraStatHeight(canvas, textWidth);
  if (status) h += L * static_cast<float>(wrap(canvas, *status, textWidth).size()) + 13;
  if (detail) {
    h += 4;
    std::string_view rest = *detail;
    for (;;) {
      const std::size_t lf = rest.find('\n');
      // Splits at LF as paint does; an empty line has no segments and adds no height in either
      // place.
      h += L * static_cast<float>(wrap(canvas, rest.substr(0, lf), textWidth).size());
      if (lf == std::string_view::npos) break;
      rest.remove_prefix(lf + 1);
    }
  }
  return h + 16;
}

Result<void> LocaleView::paint(rendering::Canvas& canvas, const ViewArea& area, const config::Theme& theme) const {
  const rendering::font::Atlas* font = canvas.fontAtlas(FontSlot::ui);
  if (!font) return {};
  const float L = font->lineHeight();
  const float x = area.bounds.x, y = area.bounds.y, w = area.bounds.width, s = area.scroll;
  using rendering::flatSprite;

  // The header is placed from y without the scroll, so it stays put while the content below it
  // moves.
  if (auto r = canvas.addInstance(0, flatSprite(theme.tab_bar.bg, x, y, w, kHeaderHeight, 0.9f)); !r) return r;
  if (auto r = canvas.addInstance(0, flatSprite(theme.panel.border, x, y + (kHeaderHeight - 1), w, 1, 0.95f)); !r) {
    return r;
  }
  const std::string_view title = file ? baseName(*file) : std::string_view("No file open");
  if (auto r = canvas.drawText(FontSlot::ui, title, theme.editor.text, x + 16, y + (kHeaderHeight - L) / 2); !r) {
    return r;
  }
  const Color dim = withAlpha(theme.editor.text, 0.6f);
  if (!file) {
    if (auto r = canvas.drawText(FontSlot::ui, "Open a .qorl file to view", dim, x + 16, y + 52 - s); !r) return r;
    return canvas.drawText(FontSlot::ui, "localization info.", dim, x + 16, y + 52 - s + L + 4);
  }

  // Top of the scrolled content. It must keep the same 52 that buttonRect has within its 3 * L +
  // 100, or text and buttons drift apart.
  const float t = y + 52 - s;
  // Reused for both counters, so each text must be drawn before the next one is formatted.
  char buffer[64];
  if (auto r = canvas.drawText(FontSlot::ui, numbered(buffer, "Localizable lines: ", localizableLines,
                                                      "Localizable lines: ?"),
                               theme.editor.text, x + 16, t);
      !r) {
    return r;
  }
  const Color missingColor = missingIds == 0 ? theme.editor.text : theme.syntax.string;
  if (auto r = canvas.drawText(FontSlot::ui, numbered(buffer, "Missing @IDs: ", missingIds, "Missing @IDs: ?"),
                               missingColor, x + 16, t + L + 8);
      !r) {
    return r;
  }
  // Damaged markers and IDs used twice, each wrapped in the panel.
  float extraY = t + 2 * (L + 8);
  for (const std::string& line : extraStatLines()) {
    for (const std::string_view segment : wrap(canvas, line, w - 32)) {
      if (auto r = canvas.drawText(FontSlot::ui, segment, theme.syntax.string, x + 16, extraY); !r) return r;
      extraY += L;
    }
    extraY += 8;
  }
  // The height the wrapped lines really took, which has to equal extraStatHeight for the same
  // width, since buttonRect places the buttons by that.
  const float extra = extraY - (t + 2 * (L + 8));
  const float csvY = t + 2 * (L + 8) + extra;
  if (csvExists) {
    const std::string_view head = csvOutOfDate ? "CSV: Out of date" : "CSV: Up to date";
    const Color headColor = csvOutOfDate ? theme.syntax.string : theme.editor.text;
    if (auto r = canvas.drawText(FontSlot::ui, head, headColor, x + 16, csvY); !r) return r;
    if (auto r = canvas.drawText(FontSlot::ui, csvRowsText(), dim, x + 16 + canvas.measureText(FontSlot::ui, head), csvY);
        !r) {
      return r;
    }
  } else if (auto r = canvas.drawText(FontSlot::ui, "CSV: Not found", dim, x + 16, csvY); !r) {
    return r;
  }

  if (auto r = canvas.addInstance(0, flatSprite(theme.panel.border, x + 16, t + 3 * L + 32 + extra, w - 32, 1, 1.0f));
      !r) {
    return r;
  }
  // Taken from buttonRect so that the second rule and the heading move with the buttons. The third
  // button ends at b + 108, which puts the rule at b + 124 and the heading at b + 136.
  const float b = buttonRect(LocaleAction::stamp_ids, area, canvas).y;
  for (std::size_t i = 0; i < kLocaleActionCount; ++i) {
    if (i == 3) {
      if (auto r = canvas.addInstance(0, flatSprite(theme.panel.border, x + 16, b + 124, w - 32, 1, 1.0f)); !r) {
        return r;
      }
      if (auto r = canvas.drawText(FontSlot::ui, "Project", theme.syntax.keyword, x + 16, b + 136); !r) return r;
    }
    const auto action = static_cast<LocaleAction>(i);
    const Rect rect = buttonRect(action, area, canvas);
    controls::Button button;
    button.label = buttonLabel(action);
    button.z = 1.0f;
    button.style = i < 2 ? controls::Button::Style::primary : controls::Button::Style::secondary;
    // Disabled is tested before hovered, so the pointer does not light up a button that cannot be
    // pressed.
    button.state = !buttonEnabled(action) ? controls::Button::State::disabled
                   : hovered[i]            ? controls::Button::State::hovered
                                           : controls::Button::State::normal;
    if (auto r = button.render(canvas, rect); !r) return r;
  }

  // The button's height of 28 plus a gap of 16.
  const float rule = buttonRect(LocaleAction::generate_all, area, canvas).y + 44;
  // Holds when there is a detail but no status; otherwise the detail starts below the last status
  // segment.
  float detailY = rule + 4;
  if (status) {
    if (auto r = canvas.addInstance(0, flatSprite(theme.panel.border, x + 16, rule, w - 32, 1, 1.0f)); !r) return r;
    const Color color = statusIsProblem ? theme.syntax.string : theme.syntax.keyword;
    // The status and the detail wrap within the panel: a reason must not
    // run off its right edge.
    float statusY = rule + 12;
    for (const std::string_view segment : wrap(canvas, *status, w - 32)) {
      if (auto r = canvas.drawText(FontSlot::ui, segment, color, x + 16, statusY); !r) return r;
      statusY += L;
    }
    detailY = statusY + 4;
  }
  if (!detail) return {};
  std::string_view rest = *detail;
  for (;;) {
    const std::size_t lf = rest.find('\n');
    // At the last line lf is npos, and substr then takes all that is left.
    const std::string_view line = rest.substr(0, lf);
    for (const std::string_view segment : wrap(canvas, line, w - 32)) {
      if (auto r = canvas.drawText(FontSlot::ui, segment, theme.syntax.string, x + 16, detailY); !r) return r;
      detailY += L;
    }
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return {};
}

}  // namespace ui
