// The right panel's "Locale" view: for the active ".qorl" tab, how many lines
// can be localized, how many still lack a line ID, and whether the file's
// localization CSV exists and has as many rows; buttons for the file
// commands ("Stamp IDs", "Export CSV" or "Re-export CSV", "Generate .qorll")
// and, under "Project", the project commands. The commands themselves belong
// to the shell: a press returns a `LocaleAction`, and the shell reports back
// through `setStatus` and `detail`.
//
// Statistics are recomputed only when the tab changes (`setActiveTab`) and
// when the shell calls `updateStats` after a command. Counting parses the
// file: for a file of kDeferredStatsBytes or more the tab change only marks
// them stale, and the shell counts them when it shows the view. The CSV's rows are
// counted by the view's own scanner (a CR LF pair is one break). The CSV is up
// to date when its rows' IDs are exactly the file's line IDs, each once, and
// no line of the file shares its ID with another line of the project (each
// such ID is listed, with where); otherwise the view says how many rows are
// missing (a line without an ID counts as one) and how many are left over.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/ast.h"
#include "rendering/canvas.h"
#include "ui/rect.h"
#include "ui/views/view_area.h"
#include "utils/result.h"

namespace config {
struct Theme;
}

namespace ui {

enum class LocaleAction : std::uint8_t {
  stamp_ids = 0,
  export_csv = 1,
  generate = 2,
  stamp_all = 3,
  export_all = 4,
  generate_all = 5,
};
inline constexpr std::size_t kLocaleActionCount = 6;

// What the view counts of its file and the file's CSV: a plain record, made
// wherever the file's text is at hand (a save counts the text it wrote on
// the writer's thread) and taken by the view whole.
struct LocaleStats {
  std::uint64_t missingIds = 0;  // lines without an "@" marker
  // Lines whose "@" marker holds no line ID (an ID cut short, letters typed
  // onto it): Stamp IDs leaves them as the writer wrote them.
  std::uint64_t damagedIds = 0;
  // The file's IDs that another line of the project holds too, each as
  // "@ID used twice: a.qorl:3, b.qorl:9"; and how many of the file's lines
  // are copies that do not keep the ID (Stamp IDs gives them fresh IDs).
  std::vector<std::string> duplicates;
  std::uint64_t laterCopies = 0;
  std::uint64_t localizableLines = 0;
  std::uint64_t csvRows = 0;
  std::uint64_t csvMissingRows = 0;   // lines of the file without a row of their ID
  std::uint64_t csvLeftOverRows = 0;  // rows an export drops: no line of the file has their ID, no translation
  std::uint64_t csvChangedRows = 0;   // rows whose "raw" is not their line's text now (revised since export)
  // Rows kept for lines that left the file (moved, or deleted and perhaps
  // put back): their translations wait in the CSV for the ID's return.
  std::uint64_t csvHeldRows = 0;
  bool csvExists = false;
  bool csvOutOfDate = false;
  // " (N rows, ...)": see LocaleView::csvRowsText.
  std::string csv_rows_text;

  // The counts of the story source `file` whose text is `text` (none: read
  // from the file), its IDs checked against every story source below
  // `projectRoot` (none: the file alone). Reads files; any thread.
  static LocaleStats count(const std::string& file, std::optional<std::string_view> text,
                           const std::optional<std::string>& projectRoot);

 private:
  void countInto(const std::string& file, std::optional<std::string_view> text,
                 const std::optional<std::string>& projectRoot);
  // Fills `duplicates` and `laterCopies` for the file at `path` with `text`.
  void findDuplicates(const std::string& path, std::string_view text, const std::optional<std::string>& projectRoot);
};

class LocaleView : public LocaleStats {
 public:
  static constexpr float kHeaderHeight = kPanelHeaderHeight;
  static constexpr float kButtonHeight = 28.0f;

  std::optional<std::string> file;  // owned: the active tab's path when it is a ".qorl" file
  // The open project's folder: an ID is the project's, so the file's IDs are
  // checked against every story source below it.
  std::optional<std::string> project_root;
  std::optional<std::string> status;  // owned: the last command's result
  std::optional<std::string> detail;  // owned: further result lines, LF-separated
  bool statusIsProblem = false;
  std::array<bool, kLocaleActionCount> hovered{};

  // The tab-change rule: a ".qorl" path becomes the file (status, detail and
  // problem flag cleared, statistics recomputed); anything else clears all.
  void setActiveTab(std::string_view path);
  void updateStats();
  // Counts made elsewhere of the view's file as it is now (a save's).
  void takeStats(LocaleStats stats) {
    stats_deferred = false;
    static_cast<LocaleStats&>(*this) = std::move(stats);
  }
  static constexpr std::size_t kDeferredStatsBytes = 1024 * 1024;
  bool stats_deferred = false;  // a large file's statistics wait for the view to show
  void refreshDeferredStats() {
    if (stats_deferred) updateStats();
  }
  void setStatus(std::string_view text, bool isProblem);

  // Adds every dialogue line and choice in the statements and below them.
  static void walkLocalizable(utils::arena::Slice<frontend::ast::Statement> statements, std::uint64_t& count);
  // Data rows of a CSV text (see the file comment); the header is not counted.
  static std::uint64_t countCsvRows(std::string_view text) noexcept;
  // The text after "CSV: Out of date" or "CSV: Up to date", made by
  // updateStats: " (N rows)", with the changed, missing, left-over and held
  // rows that are not 0 (" (2 rows, 1 changed, 1 missing, 1 left over, 1 held)").
  // Held rows alone leave the CSV up to date.
  const std::string& csvRowsText() const noexcept { return csv_rows_text; }

  std::string_view buttonLabel(LocaleAction action) const noexcept;
  bool buttonEnabled(LocaleAction action) const noexcept;
  // The button's rectangle for the panel's content rectangle and scroll.
  Rect buttonRect(LocaleAction action, const ViewArea& area, const rendering::Canvas& canvas) const;

  std::optional<LocaleAction> handleMouseDown(const ViewArea& area, const rendering::Canvas& canvas, float mouseX,
                                              float mouseY) const;
  void handleMouseMove(const ViewArea& area, const rendering::Canvas& canvas, float mouseX, float mouseY);
  // `width` is the panel's content width, which the longer texts wrap in.
  float contentHeight(const rendering::Canvas& canvas, float width = kNoWrap) const;
  static constexpr float kNoWrap = 1e9f;
  // At most this many "used twice" lines are listed, then how many more.
  static constexpr std::size_t kDuplicateLines = 5;
  Result<void> paint(rendering::Canvas& canvas, const ViewArea& area, const config::Theme& theme) const;

  // The segments `text` is drawn in within `width` (the interface font):
  // broken after a blank where one fits, else inside a word.
  static std::vector<std::string_view> wrap(const rendering::Canvas& canvas, std::string_view text, float width);

 private:
  // The statistics lines under "Missing @IDs" (damaged markers, IDs used
  // twice), as drawn; and the height they take within `width`.
  std::vector<std::string> extraStatLines() const;
  float extraStatHeight(const rendering::Canvas& canvas, float width) const;
  std::optional<LocaleAction> buttonAt(const ViewArea& area, const rendering::Canvas& canvas, float mouseX,
                                       float mouseY) const;
};

}  // namespace ui
