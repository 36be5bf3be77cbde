// The code editor widget: one record the shell rebinds to the active tab's
// buffer. It owns what the editor shows besides the buffer (vim state, wrap
// and fold state, find bar, tokens, completion popup, diagnostic peek,
// minimap, caret, status-bar hit boxes), maps points to buffer positions and
// takes the editor's mouse, key and text input.
//
// It keeps itself consistent with the buffer: a change tracker holds the
// changes since it last looked, and whatever moves the view, edits whole
// lines, paints or reads the wrap map walks them first (catchUpWithBuffer,
// one test when nothing changed); a shown story's or Markdown file's tokens
// are re-lexed when next read or drawn. The shell never calls a catch-up or
// a re-lexing for it.
//
// Input arrives as scancodes (input/keys.h), input::Modifiers
// and UTF-8 bytes; geometry is measured in cells of the code font, passed in
// as its atlas (null without the font: then no point maps to a position).
#pragma once

#include <atomic>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/change_span.h"
#include "core/line_diff.h"
#include "core/text_buffer.h"
#include "core/wrap_map.h"
#include "analysis/diagnostics.h"
#include "editor/editor_geometry.h"
#include "editor/find_replace_bar.h"
#include "editor/hover_info.h"
#include "editor/line_counts.h"
#include "editor/text_edits.h"
#include "analysis/symbol_index.h"
#include "editor/token_list.h"
#include "editor/viewport.h"
#include "editor/vim/context.h"
#include "editor/vim/keymap.h"
#include "editor/vim/vim_state.h"
#include "frontend/token.h"
#include "input/command_queue.h"
#include "input/keys.h"
#include "platform/clipboard.h"
#include "rendering/font.h"
#include "utils/result.h"

namespace config {
struct UserSettings;
}
namespace rendering {
class Canvas;
}
namespace testsupport {
struct EditorPeer;
}

namespace editor {

using geometry::Rect;

enum class HitZone : std::uint8_t { gutter = 0, text = 1, minimap = 2, status_bar = 3, top_margin = 4 };

// 32-bit lines: a file has a fold region for every few lines.
struct FoldRegion {
  std::uint32_t start_line = 0;
  std::uint32_t end_line = 0;
};

struct BracketMatch {
  std::size_t line = 0;
  std::size_t col = 0;
  std::size_t partner_line = 0;
  std::size_t partner_col = 0;
  friend constexpr bool operator==(const BracketMatch&, const BracketMatch&) = default;
};

namespace autocomplete {
// kind: what the row is (drawing labels it; acceptance reads it).
enum Kind : std::uint8_t {
  keyword = 0,
  variable = 1,
  function = 2,
  class_ = 3,
  enum_ = 4,
  bough = 5,
  speaker = 6,
  class_field = 7,
  class_method = 8,
  enum_value = 9,
  divert_bough = 10,
  divert_fork = 11,
  quick_fix = 12,
  ignore_word = 13,
};
// A candidate of one update: its text points into the index or the editor and
// is used only within that update.
struct Suggestion {
  std::string_view text;
  std::uint8_t kind = 0;
  std::uint8_t group = 0;
};
// A row of the popup. Rows own their text: the index may be rebuilt (a save
// re-indexes) while the popup stays open.
struct Item {
  std::string text;
  std::uint8_t kind = 0;
  std::uint8_t group = 0;
};
inline constexpr std::size_t kVisibleRows = 10;
inline constexpr std::size_t kIgnoreWordMax = 71;
inline constexpr std::array<std::string_view, 29> kKeywords = {
    "if",    "fn",    "or",    "Set",   "for",    "fin",    "and",     "var",     "Map",     "new",
    "nil",   "else",  "enum",  "void",  "fork",   "List",   "true",    "bough",   "break",   "while",
    "const", "false", "class", "return", "switch", "extern", "enumseq", "include", "continue"};
}  // namespace autocomplete

struct QuickFixRange {
  std::size_t line = 0;
  std::size_t start_col = 0;
  std::size_t end_col = 0;
};

// Where `word` stands on `line` as a whole word (no ASCII letter right before
// or after it): the occurrence that holds column `near`, else the one
// starting nearest to it; none when the line no longer has the word.
// Spelling diagnostics keep the columns of their last check, so a quick fix
// finds its word again in the text as it is now.
std::optional<std::pair<std::size_t, std::size_t>> findWordOnLine(std::string_view line, std::string_view word,
                                                                  std::size_t near) noexcept;

// Whether `line` of a lexed text (its tokens over its line starts) holds a
// `bough` keyword token among its first bytes.
bool boughTokenOnLine(const TokenList& tokens, const TokenList::LineStarts& starts, std::size_t line) noexcept;

// The status bar's click targets, as the last painting placed them.
struct StatusDiagItem {
  std::string text;  // owned: a menu action may rebuild the store before the click
  float x_start = 0, x_end = 0, y = 0, height = 0;
  bool present = false;
};
struct StatusKeymapItem {
  std::size_t line = 0;
  float x_start = 0, x_end = 0, y = 0, height = 0;
  bool present = false;
};
struct StatusItems {
  StatusDiagItem diag;
  StatusKeymapItem keymap;
  // Painting's record of them: none, then each item it drew.
  void clear() noexcept {
    diag.present = false;
    keymap.present = false;
  }
  void placeKeymap(std::size_t line, float x_start, float x_end, float y, float height) noexcept {
    keymap = {line, x_start, x_end, y, height, true};
  }
  void placeDiag(std::string_view text, float x_start, float x_end, float y, float height);
};

class Minimap {
 public:
  float grab_offset = 0;
  float strip_x = 0, strip_y = 0, strip_height = 0;
  float track_height = 0;  // 2 points per visual row, at most the strip height
  float scroll_range = 1;  // the editor panel's largest vertical scroll, at least 1
  float box_y = 0, box_height = geometry::kMinimapMinBoxHeight;
  bool visible = true;
  bool dragging = false;

  // Where painting put the strip, its track and the viewport box.
  struct Place {
    float strip_x = 0, strip_y = 0, strip_height = 0;
    float track_height = 0;
    float scroll_range = 1;
    float box_y = 0, box_height = geometry::kMinimapMinBoxHeight;
  };
  void place(const Place& p) noexcept {
    strip_x = p.strip_x;
    strip_y = p.strip_y;
    strip_height = p.strip_height;
    track_height = p.track_height;
    scroll_range = p.scroll_range;
    box_y = p.box_y;
    box_height = p.box_height;
  }
  // A press on the strip: a new vertical scroll offset, or none (hidden, a
  // grab of the viewport box, or a track no taller than the box).
  std::optional<float> handleMouseDown(float y);
  // The pointer moved to `y` while dragging: the scroll offset that puts the
  // box's grab point under the pointer, or none (not dragging, hidden, or a
  // track no taller than the box).
  std::optional<float> handleMouseDrag(float y) const;
};

// The wrap map's row helpers live with the rest of the geometry.
namespace row_map {
using geometry::breaksOf;
using geometry::firstRowOf;
using geometry::isFolded;
using geometry::lineOfRow;
}  // namespace row_map

class CodeEditor;
namespace render {
struct Display;
Display prepare(CodeEditor& editor, const rendering::font::Atlas& font, const Rect& rect, float scroll_y);
Result<void> render(CodeEditor& editor, rendering::Canvas& canvas, const Rect& rect, float scroll_y);
}  // namespace render

class CodeEditor final : private vim::View {
  // Tests set up state no writer's action reaches directly (tests/support/editor_peer.h).
  friend struct ::testsupport::EditorPeer;

 public:
  static constexpr std::size_t kStatusMessageMax = vim::kStatusMessageMax;

  // Built as at start-up: keyword rows, vim settings number and incsearch,
  // sticky scroll and minimap from the settings, the caret's blink tween, and
  // bound to `initial` (the shell's scratch buffer). What the editor asks of
  // the shell (a command, a word to leave out of the spell check, a test or
  // story run from a gutter line) goes to `outbox`.
  explicit CodeEditor(core::TextBuffer& initial, bool sticky_scroll_enabled = true, bool minimap_enabled = true,
                      platform::Clipboard* clipboard = nullptr, input::Outbox outbox = {});
  ~CodeEditor();
  CodeEditor(const CodeEditor&) = delete;
  CodeEditor& operator=(const CodeEditor&) = delete;

  // The tokens, which the editor alone changes: read here they first catch
  // up with the text (catchUpTokens); lexed() gives them, with their line
  // starts, as the last catch-up left them (drawing catches up first).
  const TokenList& tokens() noexcept {
    catchUpTokens();
    return tokens_;
  }
  // The distance of PageUp and PageDown when the shell gives none.
  static constexpr std::size_t kDefaultPageRows = 20;

  core::TextBuffer& buffer() noexcept { return *buffer_; }
  const core::TextBuffer& buffer() const noexcept { return *buffer_; }

  // --- binding ----------------------------------------------------------------
  // Binds `buffer`; the change baseline of the buffer bound before goes with
  // it. Each text shows its own folds: those of the buffer bound before are
  // kept where it was bound with (dropped without a place), and `kept` gives
  // back those of `buffer` (none: it shows unfolded).
  void setTextBuffer(core::TextBuffer& buffer, core::KeptFolds* kept = nullptr);
  // How the bound text is coloured: lexed as a story, as Markdown, or not.
  enum class Colouring : std::uint8_t { plain = 0, story = 1, markdown = 2 };
  // What the shell shows with a buffer: a tab's file, or (all defaults) the
  // scratch buffer shown without a tab.
  struct Document {
    Colouring colouring = Colouring::plain;
    std::optional<std::string> path;
    const core::line_diff::FileDiff* file_diff = nullptr;  // the file's change baseline (the shell's)
    const analysis::Diagnostics* diagnostics = nullptr;
    const analysis::SymbolIndex* symbol_index = nullptr;
    bool loading = false;  // its text is still being read
    // Where the text's folds wait while another text is shown (the tab's);
    // none: the text shows unfolded and its folds go when it is left.
    core::KeptFolds* kept_folds = nullptr;
  };
  // Shows `buffer` as `document`: re-lexed at the next frame when coloured
  // (plain text drops the tokens), folds rebuilt and lines wrapped again, no
  // bookmarks until the shell shows the file's.
  void bindDocument(core::TextBuffer& buffer, Document document);
  // A tab was just opened on the bound buffer: a coloured text is lexed at
  // once and its folds rebuilt; while its text is still being read
  // (`loading`), a story's tokens wait for the loader instead (awaitLex).
  void textOpened(Colouring colouring, bool loading);
  // What the shell told about the shown document, besides its path: the
  // file's change baseline (the gutter's change marks), the project's
  // diagnostics and symbol index it is read against (none without a
  // project), its bookmarked lines (none without bookmarks), whether its
  // text is still being read (the status bar says so in place of the counts
  // of the empty buffer shown until then) and whether it is coloured as
  // Markdown.
  struct Shown {
    const core::line_diff::FileDiff* file_diff = nullptr;
    const analysis::Diagnostics* diagnostics = nullptr;
    const analysis::SymbolIndex* symbol_index = nullptr;
    const std::unordered_set<std::size_t>* bookmark_lines = nullptr;
    bool loading = false;
    bool markdown = false;
  };
  Shown shown() const noexcept {
    return {file_diff_, diagnostics_, symbol_index_, bookmark_lines_, text_loading_, is_markdown};
  }
  // No cursor stays on a line a fold hides: every fold hiding a cursor or a
  // selection's anchor opens (a command put it there, as a search does).
  // Key and text input end with it, and the shell runs it once a frame; true
  // when a fold opened.
  bool revealCursors();
  // Folds the smallest foldable block around the primary cursor unless one
  // is folded there already; cursors it hides go to its first line.
  void foldAtCursor();

  // --- line operations, each one undo step that carries the folds ----------------------
  // The lines the primary selection touches (the cursor's line without one)
  // go one line down or up (edit_lines::moveLines): a closed fold moves, and
  // is passed, whole, and the folds go where their lines went. False when
  // nothing moved.
  bool moveLines(bool down);
  // Duplicate Line (edit_lines::duplicateLines): a closed fold is copied
  // whole, and both it and its copy stay closed. False when nothing was
  // copied.
  bool duplicateLines();
  // Comments or uncomments the lines the primary selection touches
  // (edit_lines::toggleComment), a closed fold at either end taken whole.
  void toggleComment();

  // --- geometry ------------------------------------------------------------------
  // What stands around the text in an editor rectangle `rect` drawn with
  // `font` (none: no gutter, no header): the gutter's width, where the text
  // starts, and the height of the sticky header over it.
  struct Margins {
    float gutter_width = 0.0f;
    float text_left = 0.0f;
    float sticky_height = 0.0f;
  };
  Margins margins(const Rect& rect, const rendering::font::Atlas* font) const noexcept {
    const float gutter = gutterWidth(font);
    return {gutter, rect.x + geometry::kLeftMargin + gutter, stickyHeight(font)};
  }
  // What lies under a point of an editor rectangle `rect` drawn with `font`
  // and scrolled by `scroll_y`: its zone, the sticky header's row there (from
  // the top) and the line it names, and whether a click there acts (on a fold
  // toggle or a run marker in the gutter, on a folded line's ellipsis in the
  // text).
  struct Hit {
    HitZone zone = HitZone::text;
    std::optional<std::uint8_t> sticky_row;
    std::optional<std::size_t> sticky_line;
    bool clickable = false;
  };
  Hit hitTest(const Rect& rect, const rendering::font::Atlas* font, float x, float y, float scroll_y) const;
  // The buffer position under a point; none without the code font.
  std::optional<core::Position> screenToTextPos(const Rect& rect, const rendering::font::Atlas* font, float x, float y,
                                                float scroll_y) const;
  // The identifier (letters, digits and underscores) around the buffer
  // position under a point; empty without one there or without the code
  // font.
  std::string_view identifierAt(const Rect& rect, const rendering::font::Atlas* font, float x, float y,
                                float scroll_y) const;
  // The collapsed line ID of a line shown collapsed (not being edited or
  // pointed at), as the bytes to skip.
  std::optional<core::HiddenRange> collapsedSpan(std::size_t line) const noexcept;
  // Whether the line holds a `bough` keyword token.
  bool lineHasBoughToken(std::size_t line) const noexcept;

  // --- mouse -------------------------------------------------------------------------
  bool handleMouseDown(const Rect& rect, const rendering::font::Atlas* font, bool shift, bool command, float x,
                       float y, float scroll_y);
  bool handleGutterClick(const Rect& rect, const rendering::font::Atlas* font, bool option, float x, float y,
                         float scroll_y);
  void handleMouseDrag(const Rect& rect, const rendering::font::Atlas* font, float x, float y, float scroll_y);
  // A release anywhere: the minimap's drag, the find bar's field drag and a
  // selection by the mouse end.
  void handleMouseUp();
  // The find bar's box is the strip it is painted over: above the text
  // rectangle, as wide as it and find_bar.height() high. A press there is
  // carried out at once (previous, next, close, replace, replace all, the
  // toggles; a field takes focus) and answered with what was hit, so the
  // caller can scroll after a replace; none when the bar is closed or nothing
  // of it was hit.
  std::optional<FindBarClick> handleFindBarMouseDown(const Rect& box, const rendering::Canvas& canvas, float x,
                                                     float y, bool shift);
  // Hover over the bar's controls, and a field's caret while it is dragged.
  void handleFindBarMouseMove(const Rect& box, const rendering::Canvas& canvas, float x, float y);
  std::optional<ui::TooltipAnchor> findBarTooltip(const Rect& box, const rendering::Canvas& canvas) const;
  bool handleStatusBarClick(float x, float y);

  // --- keys and text ------------------------------------------------------------------
  // `page_rows`: the distance of PageUp and PageDown; 0 takes the text rows
  // the area shows (pageRows), or kDefaultPageRows before an area is set.
  void handleKeyDown(std::uint16_t scancode, input::Modifiers mods, std::size_t page_rows = 0);
  void handleTextInput(std::string_view text);
  // The editor's own bindable keys (Home, End, PageUp, PageDown, Delete,
  // Ctrl+Home and Ctrl+End by default): the action the live binding table
  // gives a key press, and whether Shift held on top of the binding extends
  // the selection.
  struct BoundKey {
    input::AppAction action;
    bool extend = false;
  };
  // Runs one of them at every cursor: line start (the first non-blank
  // character, or column 0 from there), line end, a page of rows up or down,
  // delete forward (the selections, else the character or line break after
  // each cursor, one undo step), file start and end. In NORMAL and the
  // visual modes vim's own keys run instead.
  void runEditorKeyAction(vim::AppAction action, bool extend, std::size_t page_rows = 0);
  // Whether a page move (PageUp, PageDown, vim's half pages) went since the
  // last frame was drawn: the frame loop draws it before it takes the next
  // key, so that a held PageDown shows every page it passes. The loop calls
  // pageMoveDrawn once the frame is drawn.
  bool pageMoveUndrawn() const noexcept { return page_move_undrawn_; }
  void pageMoveDrawn() noexcept { page_move_undrawn_ = false; }
  // The next or previous find match: with vim mode on, vim's n and N (from
  // the cursor, landing on the match); otherwise the current match moves by
  // one and is selected.
  void stepMatch(bool forward);

  // --- autocomplete and brackets ---------------------------------------------------------
  static const analysis::SymbolIndex::DivertTarget* findEnclosingScopeRecursive(
      std::span<const std::unique_ptr<analysis::SymbolIndex::DivertTarget>> targets, std::size_t line);
  // Fills the popup with spelling corrections for the word at `range`.
  void showQuickFixes(const QuickFixRange& range, std::span<const std::string> corrections, std::string_view word);
  void updateBracketMatch();
  // The text changed (an edit, another tab's edit, a rename's rewrite): the
  // tokens are re-lexed when next read or drawn.
  void requestRetokenize() noexcept { retokenize_requested_ = colours_due_ = true; }
  // The text the tokens index, joined from the buffer's lines on each call.
  std::string sourceText() const;
  // The lexed text as the last re-lexing left it (read through a const
  // editor, nothing catches up): the tokens, where each line starts in the
  // text they index (the buffer's lines joined with line feeds), that text's
  // length (0 until it is lexed), the line IDs shown collapsed (in line
  // order), and whether a re-lexing is asked for or waits for the tokens
  // from elsewhere (awaitLex).
  struct Lexed {
    const TokenList& tokens;
    const TokenList::LineStarts& line_starts;
    std::size_t text_bytes = 0;
    const std::vector<core::CollapsedId>& collapsed_ids;
    bool retokenize_requested = false;
    bool pending = false;
  };
  Lexed lexed() const noexcept {
    return {tokens_, line_starts_, text_bytes_, collapsed_ids, retokenize_requested_, lex_pending_};
  }
  // Changes whenever re-lexing takes in a change of the text; read through a
  // mutable editor, the tokens catch up first.
  std::uint64_t textVersion() noexcept {
    catchUpTokens();
    return text_version_;
  }
  // Whether the shown story's or Markdown file's colours are due again (a
  // re-lexing was asked for since the last call), once the tokens caught
  // up: the semantic colouring then follows the text. Without such a file
  // shown, false, and what is due stays due.
  bool takeColoursDue() {
    if (!lexes_text_) return false;
    catchUpTokens();
    return std::exchange(colours_due_, false);
  }
  // The changes re-lexing took in since the last take (or that the text was
  // replaced whole), for a copy of the text kept elsewhere; the tokens catch
  // up first.
  TextEditLog::Taken takeTextChanges() {
    catchUpTokens();
    return text_edits_.take();
  }
  // A ".qorl" text lexed whole, away from the editor (a thread that loads a
  // file lexes it before handing it over).
  struct LexedText {
    std::size_t text_bytes = 0;
    std::vector<TokenList::LineStart> line_starts;
    TokenList::Records records;  // packed here, on the lexing thread
    bool byte_order_mark = false;
    std::vector<core::CollapsedId> collapsed_ids;
    std::vector<FoldRegion> fold_regions;  // of a story's tokens
  };
  static LexedText lexStory(const core::LineStore& lines);
  // The same for the lines already joined with line feeds. Raising `cancel`
  // (from another thread) abandons the lexing within a few thousand tokens:
  // it then gives none. `progress`, when given, is raised every few
  // thousand tokens towards the text's length (the byte the lexing has
  // reached), for another thread to tell how far it is.
  static std::optional<LexedText> lexStory(std::string_view text, const std::atomic<bool>* cancel,
                                           std::atomic<std::size_t>* progress = nullptr);
  static LexedText lexStory(std::string_view text) { return *lexStory(text, nullptr); }
  // The tokens of `of`'s text as it was at awaitLex, lexed elsewhere: taken
  // when `of` is the bound buffer and the editor still waits for them (true);
  // the edits made since are re-lexed when the tokens are next read.
  bool adoptColours(const core::TextBuffer& of, LexedText&& lexed);
  // `of` has just taken a whole new story text (a save's rewrite) that
  // `lexed` was lexed from, and `counts` counted, elsewhere: they replace
  // what the change would have re-lexed and recounted here, and the old
  // tokens and counts go back in them, for their holder to free (a large
  // story's are tens of megabytes). False (nothing done) unless the editor
  // shows `of` as a story.
  bool adoptRelexed(const core::TextBuffer& of, LexedText& lexed, LineCounts* counts);
  // `loaded` has just taken a whole new text (TextBuffer::adoptLines) whose
  // wrap map and counts were made with it on another thread; when it is the
  // bound buffer (any other is left alone) they replace the editor's, and
  // the change itself needs no catching up. The map's folds are dropped;
  // when its widths are not the editor's, the next drawing rewraps it in
  // place. `diff` is the loaded file's change baseline; with
  // `colours_follow` the tokens come from the loader too (awaitLex). The
  // text no longer shows as loading.
  void adoptLoaded(const core::TextBuffer& loaded, core::WrapMap&& map, LineCounts& counts,
                   const core::line_diff::FileDiff* diff, bool colours_follow);

  // --- diagnostics ------------------------------------------------------------------------
  const analysis::Diagnostics::Diagnostic* diagnosticAtCursor() const;
  struct PeekAnchor {
    std::size_t index = 0;
    ui::Rect rect;
  };
  std::optional<PeekAnchor> diagPeekAnchorForCursor(float rect_x, float rect_y, float rect_height,
                                                    const rendering::font::Atlas* font, float scroll_y) const;
  // The cursor goes to the next (or previous) diagnostic of the shown file;
  // false when there is none to go to.
  bool goToDiagnostic(bool forward);

  // Restarts the caret's blink so it shows at once.
  void resetCaret() noexcept;
  // The caret's blink tween; none when the animator had no room for it.
  std::optional<anim::TweenId> caretTween() const noexcept {
    return caret_has_tween_ ? std::optional(caret_tween) : std::nullopt;
  }
  // Puts a single caret at (line, col), kept within the text, with nothing
  // selected and no remembered column, once the wrap map has caught up with
  // the buffer; the line it landed on.
  std::size_t placeCaret(std::size_t line, std::size_t col);
  // Escape over the diagnostic peek: a shown or pending peek goes away.
  void dismissPeek() noexcept {
    if (peek_.visibleOrPending()) peek_.dismiss();
  }
  // The find bar opened over the bound buffer, with its replace row when
  // `replace`.
  void openFindBar(bool replace);
  // The widths the editor wraps at, for a text wrapped away from it.
  // The text area of an editor rectangle `rect_width` wide drawn with `font`
  // (none: unknown, nothing is wrapped).
  geometry::TextArea textArea(float rect_width, const rendering::font::Atlas* font) const noexcept;
  // The sticky header over the text and the minimap, as the settings switch
  // them; switching the sticky header finds the fold regions again for it.
  struct ViewSettings {
    bool sticky_scroll = true;
    bool minimap = true;
  };
  ViewSettings viewSettings() const noexcept { return {sticky_scroll_, minimap.visible}; }
  void setViewSettings(ViewSettings settings) noexcept {
    if (settings.sticky_scroll != sticky_scroll_) fold_regions_dirty = true;
    sticky_scroll_ = settings.sticky_scroll;
    minimap.visible = settings.minimap;
  }

  // --- the project's analysis and rewrites ---------------------------------------------
  // The project's diagnostics and symbol index the shown text is read
  // against (the shell's; both none when the project closed). Names are
  // looked up in the index; a new one asks for a rewrap too (requestRewrap).
  void setProject(const analysis::Diagnostics* diagnostics, const analysis::SymbolIndex* index) noexcept {
    diagnostics_ = diagnostics;
    symbol_index_ = index;
  }
  // The bound buffer's text was rewritten in place (a save's formatting):
  // it is wrapped and counted again; a lexed text (`lexed`: a story or
  // Markdown) is re-lexed and its folds rebuilt.
  void textRewritten(bool lexed, bool markdown) noexcept {
    rewrap_needed = true;
    counts_dirty = true;
    if (!lexed) return;
    is_markdown = markdown;
    retokenize_requested_ = colours_due_ = true;
    fold_regions_dirty = true;
  }

  // --- the shown document ---------------------------------------------------------
  // The shown file's path (a tab's id; none for the scratch buffer);
  // bindDocument sets it with the rest of the document (shown()).
  const std::optional<std::string>& path() const noexcept { return path_; }
  void setPath(std::optional<std::string> path);

  // --- what drawing shows besides the text, as the shell points and tells ------------
  // Where the pointer is, as the shell tells it: the text position and the
  // gutter line under it (a collapsed line ID under it shows expanded), the
  // sticky header row it is over; whether a selection by the mouse is being
  // dragged (the widget's own: setPointer leaves it); and the word whose
  // other occurrences are boxed (it points into the bound buffer's line and
  // is set again before each drawing).
  struct Pointer {
    std::optional<core::Position> text_pos = std::nullopt;
    std::optional<std::size_t> gutter_line = std::nullopt;
    std::optional<std::uint8_t> sticky_row = std::nullopt;
    bool selecting = false;
    std::string_view highlight_word = {};
  };
  Pointer pointer() const noexcept {
    return {mouse_text_pos_, gutter_hover_line_, sticky_hover_, mouse_selecting_, highlight_word_};
  }
  void setPointer(const Pointer& pointer) noexcept {
    mouse_text_pos_ = pointer.text_pos;
    gutter_hover_line_ = pointer.gutter_line;
    sticky_hover_ = pointer.sticky_row;
    highlight_word_ = pointer.highlight_word;
  }
  // The bound file's bookmarked lines (the shell's); none without bookmarks.
  void setBookmarkLines(const std::unordered_set<std::size_t>* lines) noexcept { bookmark_lines_ = lines; }
  // The status bar's message (vim's, or the shell's), empty without one.
  void setStatusMessage(std::string_view message) { status_message_.assign(message); }

  // --- what the widget keeps, for drawing, the shell and tests to read -----------------
  // Vim's state (mode, pending keys, registers, settings).
  const vim::State& vimState() const noexcept { return vim; }
  // The keymap file's mappings and the keys of a mapping typed so far, in
  // vim's mode, with what the shell asks of them before its own binding
  // table: the target of the single-key mapping vim would run for `key`
  // (vim::Keymap::shellTarget), and whether vim binds the physical Ctrl
  // chord of `scancode` with the binding flags `held` as Control (what
  // input::pressModifiers asks).
  struct VimKeys {
    const vim::Keymap& keymap;
    const vim::TypedKeys& typed;
    vim::Mode mode = vim::Mode::insert;
    std::optional<vim::ActionTarget> shellTarget(const input::KeySpec& key) const noexcept {
      return keymap.shellTarget(key, mode, typed.count);
    }
    bool bindsControlChord(std::uint16_t scancode, input::Modifiers held) const;
  };
  VimKeys vimKeys() const noexcept { return {keymap, typed_keys, vim.mode}; }
  // Vim mode was switched on (NORMAL, the cursor on a character) or off
  // (INSERT with nothing pending).
  void setVimMode(bool on) {
    if (on) {
      vim.toNormal(*buffer_);
    } else {
      vim.clearPending();
      vim.mode = vim::Mode::insert;
    }
    holdTypingRun();
  }
  // The find bar as it stands (open, fields, matches), for drawing and reading.
  const FindReplaceBar& findBar() const noexcept { return find_bar; }
  // A press outside the bar: its fields give up the keyboard.
  void unfocusFindBar() noexcept { find_bar.focused = false; }
  // The cursor's row is centred at the next tick (the rows are known then).
  void requestCentre() noexcept { find_bar.reveal_request = true; }
  // The wrap map: visual rows, wrap breaks and folds of the shown text.
  // Read through a mutable editor it first catches up with the buffer; the
  // const reading gives it as the last catch-up left it (drawing catches up
  // first).
  const core::WrapMap& wrapMap() {
    catchUpWithBuffer();
    return wrap;
  }
  const core::WrapMap& wrapMap() const noexcept { return wrap; }
  // The fold hiding `line` opens; every fold around the primary cursor's line opens.
  void unfoldLine(std::size_t line) {
    catchUpWithBuffer();
    wrap.unfoldLineIfNeeded(line, buffer_->lines());
  }
  void unfoldAtCursor() {
    catchUpWithBuffer();
    core::unfoldAtCursor(wrap, buffer_->primary().line, buffer_->lines());
  }
  // After an edit of whole lines (caught up with first): the folds `before`
  // go back where `to` took their lines, with `extra` after them
  // (core::WrapMap::carryFolds).
  void carryFolds(std::span<const core::Fold> before, const core::LineRemap& to,
                  std::span<const core::Fold> extra = {}) {
    catchUpWithBuffer();
    wrap.carryFolds(before, to, buffer_->lines(), extra);
  }
  // The minimap (shown or not: `visible`, the settings' switch) where
  // drawing last placed it.
  const Minimap& minimapState() const noexcept { return minimap; }
  // A press at `y` on the minimap's strip (`press`), or the pointer moved to
  // `y` while its box is dragged: the view scrolls where the minimap puts
  // it, kept within the minimap's range. False when nothing scrolled (a
  // grab of the box, no drag, a hidden minimap).
  bool minimapPointer(float y, bool press);
  // The bracket at the cursor and its partner, when there is one.
  const std::optional<BracketMatch>& bracketMatch() const noexcept { return bracket_match; }
  // The foldable blocks of the shown text, sorted by start line; whether
  // they are found again at the next drawing (the tokens changed); and the
  // regions (indices into `regions`) whose first lines the sticky header
  // shows, as of the last drawing, outermost first.
  struct Folds {
    const std::vector<FoldRegion>& regions;
    bool dirty = false;
    std::span<const std::size_t> sticky_lines;
    // The region whose block starts on `line`, if any.
    const FoldRegion* startingAt(std::size_t line) const noexcept;
  };
  Folds folds() const noexcept { return {fold_regions, fold_regions_dirty, {sticky_lines.data(), sticky_count}}; }
  // The completion popup: open or not, its rows, the selected row, the
  // first row shown, and the misspelt word the open quick fixes replace.
  struct Completion {
    bool open = false;
    const std::vector<autocomplete::Item>& items;
    std::size_t selected = 0;
    std::size_t scroll = 0;
    const QuickFixRange& quick_fix_range;
  };
  Completion completion() const noexcept {
    return {completion_open, completion_items, completion_selected, completion_scroll, quick_fix_range};
  }
  // What the status bar shows: the message (vim's, or the shell's; empty
  // without one); the counts, whether they are counted again at its next
  // drawing (updateCounts counts them) and the counts kept per line; and
  // the click targets as its last drawing left them.
  struct Counts {
    std::size_t words = 0;
    std::size_t chars = 0;
    bool dirty = false;
    const LineCounts& lines;
  };
  struct Status {
    const std::string& message;
    Counts counts;
    const StatusItems& items;
  };
  Status status() const noexcept {
    return {status_message_, {word_count, char_count, counts_dirty, line_counts}, status_items_};
  }
  void updateCounts();
  // A jump elsewhere forgets the horizontal position vertical moves between
  // visual rows keep.
  void forgetVisualGoal() noexcept { visual_goal_x.reset(); }
  // The lines are wrapped again at the next drawing (the code font changed).
  void requestRewrap() noexcept { rewrap_needed = true; }
  // Finds the fold regions again from the tokens when they are dirty.
  void rebuildFoldRegions();

  // --- the view: its area, scroll and timers (editor/editor_view.cpp) -------------
  // Where the editor is shown, as the shell lays it out: the shell sets it
  // once per layout and when the code font changes; what it points to is
  // lent until the next setArea. An open find bar takes the top of the text
  // rectangle (the editor knows whether it is open).
  struct Area {
    Rect text;                 // the text rectangle below the tab strip, an open find bar included
    float panel_height = 0.0f;   // the editor panel's height, its insets included
    float header_height = 0.0f;  // the tab strip above the text
    // The rest of the panel no text row is drawn in: the borders, the
    // margins above the first row and below the last, the status bar.
    float bottom_inset = 0.0f;
    float line_height = 14.0f;
    float margin_rows = 0.0f;    // rows a reveal keeps visible around the cursor
    const rendering::font::Atlas* font = nullptr;  // the code font; none without it
  };
  void setArea(const Area& area) noexcept {
    area_ = area;
    has_area_ = true;
  }
  // The view's vertical scroll, in points from the top of the text: the
  // editor's own. Its moves below change it, and the shell sets it for the
  // panel's scrollbar, the wheel, the minimap and a tab's kept place.
  float scroll() const noexcept { return scroll_; }
  void scrollTo(float y) noexcept { scroll_ = y; }
  // The least scroll move that shows the primary cursor's row with the
  // margin of rows around it; centreCursor puts the row in the middle of the
  // text area. With a file shown, the folds hiding a cursor open first.
  void revealCursor();
  void centreCursor();
  // After a key: the view scrolls by the rows page moves went (kept within
  // the text and five rows past its end), then shows the cursor.
  void followPageMove();
  // Moves the primary cursor half the panel's height of lines down or up
  // (onto a fold's shown line, the fold staying shut) and shows it.
  void halfPage(bool down);
  // The editor's timers, run once a frame after the input: a find's request
  // to show its match, and the diagnostic peek (a request under the pointer
  // fades in after kPeekDelayMs; with a story file shown, the error or
  // warning at a cursor that rested kPeekRestMs shows as the settings ask;
  // a peek whose diagnostic went is dismissed). Answers when its timers
  // next need a frame, as nextTickMs does.
  std::optional<std::uint64_t> tick(std::uint64_t now);
  // The earliest time after `now` a timer of the editor falls due: a frame
  // then lets the tick act.
  std::optional<std::uint64_t> nextTickMs(std::uint64_t now) const noexcept;
  static constexpr std::uint64_t kPeekDelayMs = 500;
  static constexpr std::uint64_t kPeekRestMs = 400;
  // The diagnostic peek as it stands, for drawing and tests.
  const DiagPeek& diagPeek() const noexcept { return peek_; }
  // Shows a peek with these texts pinned at `anchor` (none without any
  // text); the cursor-rest wait ends.
  void showPeek(std::uint8_t severity, ui::Rect anchor, std::size_t line, std::size_t column, std::size_t end_column,
                std::optional<std::string_view> message, std::optional<std::string_view> first,
                std::optional<std::string_view> second);
  // The pointer rests on `hit` (a diagnostic with a note or a help) drawn at
  // `anchor`: a peek of it is requested, shown after kPeekDelayMs. Over no
  // diagnostic (`hit` none), an unpinned peek goes.
  void peekUnderPointer(const analysis::Diagnostics::Diagnostic* hit, ui::Rect anchor, std::uint64_t now);

  // (Re)loads ".mirvelvimrc" from the per-user folder into `keymap`; a parsed
  // file's settings replace the vim settings in force (editor/vim/keymap_file.cpp).
  void loadVimKeymap();

 private:
  // An insert session of the vim mode is one undo step from its start to
  // Escape: while one is open, nothing ends the buffer's run of typing.
  void holdTypingRun() noexcept;
  // Watches one key or text input for the run of typing (editor_input.cpp).
  class RunWatch;
  float gutterWidth(const rendering::font::Atlas* font) const noexcept;
  float stickyHeight(const rendering::font::Atlas* font) const noexcept;
  // The parts of a hit test (hitTest).
  HitZone hitZone(const Rect& rect, const rendering::font::Atlas* font, float x, float y) const noexcept;
  bool isOverFoldEllipsis(const Rect& rect, const rendering::font::Atlas* font, float x, float y, float scroll_y) const;
  bool isOverGutterClickable(const Rect& rect, const rendering::font::Atlas* font, float x, float y,
                             float scroll_y) const;
  std::optional<std::size_t> stickyHeaderHitTest(float rect_y, const rendering::font::Atlas* font, float y) const;
  // The sticky header's row (from the top) under `y`, if any.
  std::optional<std::size_t> stickyRowAt(float rect_y, const rendering::font::Atlas* font, float y) const;
  // Rebuilds the line starts and tokens from the buffer.
  void retokenize();
  // Text rows the area shows below the sticky header: the distance of
  // PageUp and PageDown (at least 1).
  std::size_t pageRows() const noexcept;
  // The bound buffer's text is being lexed elsewhere: re-lexing waits (the
  // text stays uncoloured) and the edits from now on are kept for
  // adoptColours. Binding another buffer ends the wait.
  void awaitLex();
  // The change listener: counts dirty, rewrap, an open find re-run, the
  // cursor-rest time forgotten.
  void onBufferChanged();
  // Brings the wrap map and an open find bar's matches up to date with edits
  // the listener did not see (a load); input and retokenize call it first.
  // Whatever moves the view, edits whole lines, paints or reads the wrap map
  // through a mutable editor calls it itself: the shell never needs to. It
  // costs one test of the change tracker when nothing changed.
  void catchUpWithBuffer() override;
  std::size_t gutterColumns() const noexcept;
  // Where a folded line's ellipsis box stands, from its left to its right.
  std::optional<std::pair<float, float>> ellipsisHitRange(std::size_t line, const Rect& rect,
                                                          const rendering::font::Atlas* font) const;
  // Rows the last page moves went up (negative) or down, for the view to
  // scroll by the same amount; taking them clears them.
  std::ptrdiff_t takePageScroll() noexcept { return std::exchange(page_scroll_rows_, 0); }
  // The popup's rows for the word before the primary cursor (closed without any).
  void updateAutocomplete();
  void addDivertTargetSuggestions(const analysis::SymbolIndex::DivertTarget& target, std::string_view enclosing);
  void closeCompletion() noexcept;
  // Counts every line again (the counts kept per line are dropped).
  void recountAll() noexcept {
    line_counts.invalidate();
    counts_dirty = true;
  }
  // Wraps the lines again for a text `text_width` wide in cells of
  // `advance` when those changed or a rewrap is due (drawing runs it first).
  void refreshWrap(float text_width, float advance);
  // Finds the regions the sticky header shows for the text's `top` line
  // (none: no row is shown, nor a header).
  void findStickyLines(std::optional<std::size_t> top);
  // What vim's operations work on: this editor's buffer, vim state, keymap,
  // wrap map, find matches, status message and outbox.
  vim::Context vimContext();
  // Preparing a frame catches the tokens and the wrap up first, finds the
  // fold regions and the sticky lines; drawing takes what painting placed
  // (the minimap's place, the status bar's click targets).
  friend render::Display render::prepare(CodeEditor& editor, const rendering::font::Atlas& font, const Rect& rect,
                                         float scroll_y);
  friend Result<void> render::render(CodeEditor& editor, rendering::Canvas& canvas, const Rect& rect, float scroll_y);

  // Whether a file (a tab's, not the scratch buffer) is shown.
  bool showsFile() const noexcept { return path_.has_value(); }
  // The action the live binding table gives one of the editor's own keys
  // (see BoundKey).
  static std::optional<BoundKey> boundEditorKey(std::uint16_t scancode, input::Modifiers mods);
  void acceptCompletion();
  // A re-lexing asked for runs when the tokens, the text version or the
  // text's changes are read, or the editor is drawn, for a shown story or
  // Markdown file (a path ending in ".qorl" or ".md"). One test when nothing
  // is due; while the text is lexed elsewhere (awaitLex) it waits.
  void catchUpTokens() {
    if (retokenize_requested_ && lexes_text_) retokenize();
  }

  // What vim asks of the widget (vim::View).
  void moveVisualRow(bool down) override;
  std::optional<vim::BracketPair> bracketPairAtCursor() override;

  void subscribe();
  // The peek's steps of a tick (editor/editor_view.cpp).
  void dismissStalePeek();
  void stepPeek(std::uint64_t now);
  void autoShowPeek(std::uint64_t now);
  // A viewport over the scroll in the area (none before an area is set).
  std::optional<Viewport> viewport() noexcept;
  // The text rectangle below an open find bar.
  Rect textRect() const noexcept;
  // The find bar's keys while it has focus (Escape is handled before).
  void handleFindBarKey(std::uint16_t key, input::Modifiers mods);
  // Width of line bytes [from, to) in cells of `cell`, skipping `hidden`.
  float spanWidth(std::string_view text, std::optional<core::HiddenRange> hidden, float cell) const noexcept;
  bool handlePlainKey(std::uint16_t scancode, input::Modifiers mods);
  // The vim layer: true when it took the key. Vim off never reaches it.
  bool handleVimKey(std::uint16_t scancode, input::Modifiers mods);
  bool normalVisualKey(std::uint16_t scancode, input::Modifiers mods);
  bool handleVimText(std::string_view text);
  void leaveForNormal();
  void leaveTyping();
  void vimRedo();
  void handleCompletionKey(std::uint16_t scancode, bool& taken);
  void typeText(std::string_view text);
  // One visual row down or up; visual_goal_x keeps the horizontal position.
  void moveCursorVisual(float char_width, bool down);

  // Re-lexing (editor/retokenize.cpp): a full lex, or one from the first
  // changed line until the tokens fall back in step with the old ones.
  void retokenizeFull();
  bool retokenizeIncremental(core::ChangeSpan span);
  void rebuildCollapsedIds();

  // The clipboard Ctrl+C/X/V and the status bar use (the shell's).
  platform::Clipboard* clipboard = nullptr;
  vim::State vim;
  vim::Keymap keymap;  // the keymap file's mappings are the vim layer's
  FindReplaceBar find_bar;
  core::WrapMap wrap;
  Minimap minimap;
  std::optional<BracketMatch> bracket_match;
  std::vector<FoldRegion> fold_regions;
  // Bumped by whatever rewrites fold_regions (the rebuild, the shift after an
  // edit); the sticky header keeps what it found for a top line until then.
  std::uint64_t fold_regions_version = 0;
  struct StickyCandidates {
    std::uint64_t version = 0;
    const FoldRegion* regions = nullptr;
    std::size_t count = 0;
    std::size_t top = 0;
    std::vector<std::size_t> enclosing;  // indices of the regions with start < top <= end, ascending
    bool valid = false;
  } sticky_candidates;
  std::array<std::size_t, geometry::kMaxStickyRows> sticky_lines{};
  std::uint8_t sticky_count = 0;
  bool fold_regions_dirty = true;
  std::vector<autocomplete::Suggestion> keyword_suggestions;
  std::vector<autocomplete::Suggestion> suggestions;
  std::vector<autocomplete::Item> completion_items;
  std::size_t completion_selected = 0;
  std::size_t completion_scroll = 0;
  QuickFixRange quick_fix_range;
  std::string quick_fix_word;  // owned: the misspelt word the quick fixes act on
  std::string ignore_label;
  bool completion_open = false;
  bool is_markdown = false;
  std::size_t word_count = 0;
  std::size_t char_count = 0;
  std::vector<core::CollapsedId> collapsed_ids;
  StatusItems status_items_;
  std::optional<float> visual_goal_x;
  anim::TweenId caret_tween = 0;
  vim::TypedKeys typed_keys;  // of a mapping sequence
  bool counts_dirty = true;
  LineCounts line_counts;  // per-line counts behind word_count and char_count
  bool rewrap_needed = false;
  core::TextBuffer* buffer_ = nullptr;
  core::KeptFolds* kept_folds_ = nullptr;  // where buffer_'s folds go when it is left
  input::Outbox outbox_;
  Area area_;
  bool has_area_ = false;  // setArea was called: the view moves its scroll
  float scroll_ = 0.0f;
  DiagPeek peek_;
  std::optional<std::string> path_;
  const analysis::Diagnostics* diagnostics_ = nullptr;
  const analysis::SymbolIndex* symbol_index_ = nullptr;
  const std::unordered_set<std::size_t>* bookmark_lines_ = nullptr;
  std::string_view highlight_word_;
  std::optional<core::Position> mouse_text_pos_;
  std::optional<std::size_t> gutter_hover_line_;
  std::optional<std::uint8_t> sticky_hover_;
  std::string status_message_;
  bool sticky_scroll_ = true;
  bool mouse_selecting_ = false;
  // The automatic diagnostic peek: the cursor last seen, when it last moved,
  // and whether a peek waits for the cursor to rest.
  std::optional<core::Position> peek_last_cursor_;
  std::optional<std::uint64_t> peek_cursor_moved_ms_;
  bool peek_waiting_ = false;
  bool retokenize_requested_ = false;
  // A re-lexing was asked for since takeColoursDue last said so.
  bool colours_due_ = false;
  // The shown file's path ends in ".qorl" or ".md": its tokens follow the
  // text (catchUpTokens).
  bool lexes_text_ = false;
  const core::line_diff::FileDiff* file_diff_ = nullptr;  // the bound file's change baseline (the shell's)
  bool text_loading_ = false;
  bool caret_has_tween_ = false;
  // Text rows the view shows as of the last key handed over (0 counts as
  // kDefaultPageRows), and the rows page moves went since takePageScroll.
  std::size_t page_rows_ = 0;
  std::ptrdiff_t page_scroll_rows_ = 0;
  bool page_move_undrawn_ = false;
  core::SpanTracker lex_tracker_;            // changes since the last re-lexing
  TextEditLog text_edits_;                   // changes to the text since the last takeTextChanges
  // The text's line starts and tokens (see tokens()).
  TokenList::LineStarts line_starts_;
  TokenList tokens_{line_starts_};
  std::vector<TokenList::Record> relex_tokens_;
  std::vector<TokenList::KindLine> relex_lines_;  // the re-lexed tokens' kinds and lines
  std::vector<TokenList::KindLine> relex_old_;    // the old tokens a re-lexed run replaces
  std::vector<TokenList::LineStart> relex_starts_;
  std::vector<TokenList::LineStart> relex_old_starts_;  // the replaced lines' old starts
  std::string relex_text_;    // the bytes an edit put in
  // Whether relex_text_ still holds lines [relex_first_, relex_first_ +
  // relex_line_count_) as they were last lexed (the last re-lexing was an edit's),
  // and, while the next edit of those lines is re-lexed, what they held.
  bool relex_kept_ = false;
  std::size_t relex_first_ = 0;
  std::size_t relex_line_count_ = 0;
  std::string relex_before_;
  std::string relex_window_;  // the lines a re-lexing reads, joined
  std::size_t text_bytes_ = 0;
  std::uint64_t text_version_ = 0;
  std::vector<core::CollapsedId> relex_ids_;
  bool lex_resumable_ = false;  // tokens (with their resume points) and line starts describe the buffer's text
  bool lex_pending_ = false;    // awaitLex: the tokens come from elsewhere
  // False when `cancel` went up before the end.
  static bool lexJoined(LexedText& out, std::string_view text, const std::atomic<bool>* cancel = nullptr,
                        std::atomic<std::size_t>* progress = nullptr);
  // Matching rows of one completion update with their order of arrival.
  std::vector<std::pair<autocomplete::Suggestion, std::uint32_t>> rows_;
  core::SpanTracker tracker_;
  // Set while an edit at many places runs: the listener leaves the spans to
  // one catch-up afterwards (withDeferredCatchUp).
  bool defer_catch_up_ = false;
  template <typename Edit>
  auto withDeferredCatchUp(Edit&& edit);
};

namespace input_handler {
// Inserts typed text at every cursor with the auto-closing pairs.
Result<void> handleTextInput(core::TextBuffer& buffer, std::string_view text);
}  // namespace input_handler

}  // namespace editor
