// The command palette: a modal list floating at the top centre of the window.
//
// Command mode lists fourteen fixed project, edit and help commands, then
// every application action but three, each with its key binding as a hint;
// the query keeps the rows whose label contains it (ASCII letters folded),
// in list order. File mode lists the open project's ".qorl" files; the query
// ranks them by a greedy fuzzy score and drops those that do not contain
// every query byte in order.
//
// The palette never calls into the shell. What it reads of the shell (the
// project root, the live binding table, the panel toggles' labels) comes
// through a narrow `PaletteHost`; what the user chose to run comes back as a
// `PaletteRequest` that the caller carries out (set the pending command, run
// a fixed command now, open a file). Without a host every operation does
// nothing.
//
// The palette shows and hit-tests at most eight rows from the top of the
// filtered list and never scrolls; Up and Down still move the selection over
// the whole list, and Return runs a selected row below the eighth.
//
// Filtering allocates nothing once the palette has been opened: the scored
// list and the filtered list keep their storage, the file texts are folded to
// lower case once when the files are listed, and the ranking sorts by
// (score, walk position) in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/theme.h"
#include "input/actions.h"
#include "input/commands.h"
#include "input/key_bindings.h"
#include "input/keys.h"
#include "platform/clipboard.h"
#include "platform/window.h"
#include "rendering/canvas.h"
#include "ui/modal_stack.h"
#include "ui/text_input.h"
#include "ui/tooltip.h"
#include "utils/result.h"

namespace ui {

// The fixed commands listed ahead of the actions; the shell runs them at once
// when the palette hands one back.
inline constexpr std::size_t kPaletteFixedCount = 14;

// One row of command mode. Owns its texts.
struct PaletteCommand {
  std::string label;
  std::string hint;  // empty: no hint
  bool is_action = false;
  input::AppAction action{};  // when is_action
  input::Command function{};  // otherwise: a fixed command, run at once
};

// One ".qorl" file of the project, in the order of the walk. Owns its texts.
struct PaletteFileEntry {
  std::string name;    // base name
  std::string folder;  // relative to the project root, no leading or trailing "/"; empty in the root
  std::string path;    // absolute: the root joined with the relative path
};

// What the shell must do after an event or a run of the selected row.
struct PaletteRequest {
  enum class Kind : std::uint8_t { none, pending_command, function, open_file };
  Kind kind = Kind::none;
  input::Command pending{};   // pending_command: the action's command
  input::Command function{};  // function: a fixed command, run at once
  std::string path;               // open_file: a copy of the file's absolute path

  bool operator==(const PaletteRequest&) const = default;
};

// What the palette reads of the shell.
class PaletteHost {
 public:
  virtual ~PaletteHost() = default;
  // The open project's root folder; empty when no project is open.
  virtual std::string_view projectRoot() const = 0;
  // The live binding table the hints are built from.
  virtual const input::BindingTable& bindings() const = 0;
  // The label a panel toggle shows now ("Close Files" while the Files view
  // is showing); the shell answers with app::action_context::dynamicLabel.
  virtual std::string toggleLabel(input::AppAction action) const = 0;
};

// The hint of a binding row: the chord as the user presses it
// ("Ctrl+Shift+S"); empty for an unbound row, a key without display text or
// a text over 64 bytes.
std::string paletteHint(const input::KeySpec& key);

// The greedy fuzzy score of `text` against `query`, both non-empty and
// already folded to lower case (ASCII letters only); none when the text does
// not hold every query byte in order. Position 0 can match only the first
// query byte (19 points); each later match scores 9 after one of "-./\_",
// else 1, plus 5 when it follows the previous match directly, minus the
// bytes skipped since the previous match. The result may be negative.
std::optional<std::int32_t> fuzzyScore(std::string_view text, std::string_view query) noexcept;

// Folds "A".."Z" to lower case in place; every other byte stays.
void foldAscii(std::string& text) noexcept;

class CommandPalette {
 public:
  static constexpr float kPanelWidth = 400.0f;
  static constexpr float kPanelTop = 80.0f;
  static constexpr float kRowTop = 124.0f;
  static constexpr float kRowHeight = 28.0f;
  static constexpr std::size_t kMaxRows = 8;
  static constexpr float kQueryInset = 8.0f;  // the query box sits 8 in from the panel's left and top
  static constexpr float kQueryWidth = 384.0f;
  static constexpr float kQueryHeight = 28.0f;
  static constexpr float kTextLeft = 12.0f;
  static constexpr float kTextRight = 388.0f;  // hints end here, folders are cut here
  static constexpr float kNameMaxWidth = 376.0f;
  static constexpr float kHighlightWidth = 388.0f;
  static constexpr std::size_t kFixedCount = kPaletteFixedCount;
  static constexpr std::size_t kMaxHintBytes = 64;

  CommandPalette();

  // The host is the shell's; it must outlive the palette or be reset first.
  void setHost(PaletteHost* host) noexcept { host_ = host; }
  PaletteHost* host() const noexcept { return host_; }

  // Rebuilds the command list (labels of the panel toggles and hints as
  // they are now) and opens in command mode with an empty query.
  void openCommands();
  // Opens in file mode with an empty query over the project's ".qorl" files.
  // Without a project the list is empty.
  void openFiles();
  // Closes and frees the file lists.
  void close();
  // Seats the palette's layer object on the window's modal stack: opening
  // pushes it, closing pops it.
  void bindModalStack(ModalStack& stack, ModalLayer& layer) noexcept { seat_.bind(stack, layer); }

  // Appends the ".qorl" files under `folder` (recursively, "." names
  // skipped, links not followed). `rootLength` is the byte length of the
  // project root at the start of `folder`. A folder that cannot be opened
  // adds nothing.
  void walkDirectory(const std::string& folder, std::size_t rootLength);
  // Recomputes the filtered rows from the query and clamps the selection.
  void rebuildFilter();
  // Runs the selected row and closes the palette. A command becomes a
  // pending command or a function request; a file an open request. Nothing
  // happens (and the palette stays open) with no row.
  PaletteRequest executeSelected();
  void freeFileEntries() noexcept;

  // --- events while open ----------------------------------------------------
  // Escape closes, Return or keypad Enter runs the selected row, Up and Down
  // move the selection without wrapping; other keys go to the query's text
  // field (the clipboard serves its copy, cut and paste).
  PaletteRequest handleKeyDown(std::uint16_t scancode, input::Modifiers mods, platform::Clipboard& clipboard);
  // Typed text replaces the query's selection; line breaks are dropped.
  void handleTextInput(std::string_view text);
  // Hovering a visible row selects it.
  void handleMouseMove(const Rect& window, float x, float y);
  // A press on a visible row runs it; a press outside the panel closes.
  PaletteRequest handleMouseDown(const Rect& window, float x, float y);

  // --- painting ---------------------------------------------------------------
  // Dims the window and paints the panel, the query and the visible rows.
  // Nothing while closed.
  Result<void> paint(rendering::Canvas& canvas, const Rect& window, const config::Theme& theme) const;
  // One line in the interface font cut with "..." to `maxWidth`, never inside
  // a UTF-8 sequence. `ellipsisWidth` is the width of "...".
  static Result<void> drawTruncatedText(rendering::Canvas& canvas, std::string_view text, rendering::Color color,
                                        float x, float y, float maxWidth, float ellipsisWidth);

  // --- geometry ---------------------------------------------------------------
  // The panel's left edge for a window width. Every call that takes the
  // window's size lays out in 1920 x 1080 when the size could not be read
  // (zero or negative, see windowBounds).
  static float panelLeft(float windowWidth) noexcept { return (windowWidth - kPanelWidth) / 2.0f; }
  static float panelLeft(const Rect& window) noexcept;
  // The visible rows: the filtered count, at most eight.
  std::size_t visibleRows() const noexcept { return filtered_.size() < kMaxRows ? filtered_.size() : kMaxRows; }
  float panelHeight() const noexcept { return kRowHeight * static_cast<float>(visibleRows()) + 52.0f; }
  // The visible row under a point, if any.
  std::optional<std::size_t> rowAt(const Rect& window, float x, float y) const noexcept;

  // --- state --------------------------------------------------------------------
  bool isOpen() const noexcept { return open_; }
  bool fileMode() const noexcept { return fileMode_; }
  std::string_view query() const noexcept { return query_.text; }
  const TextInput& queryInput() const noexcept { return query_; }
  const std::vector<PaletteCommand>& commands() const noexcept { return commands_; }
  const std::vector<PaletteFileEntry>& files() const noexcept { return files_; }
  // Indices into commands() or files(), in display order.
  const std::vector<std::uint32_t>& filtered() const noexcept { return filtered_; }
  std::size_t selected() const noexcept { return selected_; }
  // The text file mode matches for a file entry, folded to lower case:
  // "folder/name", or the name alone in the root.
  std::string_view fileText(std::size_t fileIndex) const noexcept;

 private:
  struct FileText {
    std::uint32_t offset = 0;  // into fileTextBytes_
    std::uint32_t length = 0;
    std::uint32_t file = 0;  // index into files_
  };
  struct Scored {
    std::int32_t score = 0;
    std::uint32_t file = 0;
  };

  void resetQuery();
  Result<void> paintQuery(rendering::Canvas& canvas, float x, float y, const config::Theme& theme) const;
  void walkInto(int fd, std::string& path, std::size_t rootLength, std::size_t depth);
  void buildFileTexts();
  void filterCommands(std::string_view query);
  void filterFiles(std::string_view query);
  void clampSelection() noexcept;
  // Whether the rows were filtered for this query (ASCII letters folded).
  bool filteredFor(std::string_view query) const noexcept;

  PaletteHost* host_ = nullptr;
  TextInput query_;
  std::vector<std::uint32_t> filtered_;
  std::size_t selected_ = 0;
  std::vector<PaletteFileEntry> files_;
  std::vector<FileText> fileTexts_;
  std::string fileTextBytes_;  // every file text, folded, one after another
  std::vector<PaletteCommand> commands_;
  // Scratch kept across filters so typing allocates nothing. Also the query
  // the rows were last filtered for, folded.
  std::string foldedQuery_;
  std::vector<Scored> scored_;
  static constexpr std::size_t kWalkBlock = 32 * 1024;
  std::vector<std::unique_ptr<char[]>> walkBuffers_;  // one block of folder entries per depth
  bool open_ = false;
  bool fileMode_ = false;
  ModalSeat seat_;
};

}  // namespace ui
