/*
 * Ties one bound text buffer to what the view shows of it: wrapped rows, folds, find matches,
 * mouse hits and diagnostics. An edit reaches onBufferChanged, and catchUpWithBuffer hands the
 * changed spans to the wrap map and the find bar, so code that reads rows or folds needs that step
 * done first. Mouse methods turn a point into a text position through screenToTextPos, then move
 * the primary cursor or change a fold. Binding another buffer unhooks the listener and trackers
 * from the old one before hooking them to the new one.
 */
#include "editor/code_editor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

#include "config/settings.h"
#include "editor/edit_lines.h"
#include "core/utf8.h"
#include "ui/cursor.h"

namespace editor {

namespace {

// Without a font the cell is 0 wide, which makes gutterWidth 0 as well instead of reading a null
// pointer.
float cellOf(const rendering::font::Atlas* font) noexcept { return font ? font->cellWidth() : 0.0f; }

}  // namespace

CodeEditor::CodeEditor(core::TextBuffer& initial, bool sticky_scroll_enabled, bool minimap_enabled,
                       platform::Clipboard* clip, input::Outbox outbox)
    : clipboard(clip), outbox_(outbox), sticky_scroll_(sticky_scroll_enabled) {
  minimap.visible = minimap_enabled;
  keyword_suggestions.reserve(autocomplete::kKeywords.size());
  // Built once here; updateAutocomplete filters this list again on each run.
  for (std::string_view k : autocomplete::kKeywords) keyword_suggestions.push_back({k, autocomplete::keyword, 5});
  auto& animator = anim::Animator::global();
  // Creating the blink tween can fail. caret_has_tween_ then keeps its value, and resetCaret and
  // the destructor check it before they touch the id.
  if (auto id = animator.create(anim::Easing::blink, ui::Cursor::kBlinkMs)) {
    caret_tween = *id;
    caret_has_tween_ = true;
    animator.setLoop(*id, true);
    animator.start(*id);
  }
  // Must be set before subscribe(), which reads buffer_.
  buffer_ = &initial;
  subscribe();
  // The tab width goes in before the rows are computed, as the width of a line depends on it.
  wrap.tab_width = config::Settings::program.tab_width;
  wrap.recompute(initial.lines(), 0, 0);
}

// The buffer holds a callback that captures `this` and pointers to three member trackers, so all
// four are taken out before the members go. The tweens live in the global animator and are removed
// there.
CodeEditor::~CodeEditor() {
  if (buffer_) {
    buffer_->listeners.removeByContext(this);
    buffer_->detachTracker(&tracker_);
    buffer_->detachTracker(&lex_tracker_);
    buffer_->detachTracker(&line_counts.tracker);
  }
  auto& animator = anim::Animator::global();
  if (caret_has_tween_) animator.remove(caret_tween);
  if (peek_.has_fade_tween) animator.remove(peek_.fade_tween);
}

// Hooks the editor to buffer_. What each tracker hands over right after attaching is dropped: both
// callers build the wrap map from the whole text, so no earlier change needs to be replayed.
void CodeEditor::subscribe() {
  buffer_->listeners.subscribe(this, [this] { onBufferChanged(); });
  buffer_->attachTracker(&tracker_);
  tracker_.take();
  buffer_->attachTracker(&lex_tracker_);
  lex_tracker_.take();
  // Lexing state from the text bound before does not apply to this one, so it cannot be resumed.
  lex_resumable_ = false;
  lex_pending_ = false;
  buffer_->attachTracker(&line_counts.tracker);
  line_counts.tracker.take();
  line_counts.invalidate();
}

// Swaps the bound text. The old buffer's folds are stored and its hooks removed while buffer_
// still points to it; only then does the pointer move and the new text get its rows and folds.
void CodeEditor::setTextBuffer(core::TextBuffer& buffer, core::KeptFolds* kept) {
  // Binding the same buffer again leaves hooks, folds and collapsed spans as they are.
  if (buffer_ == &buffer) return;
  if (buffer_) {
    // The folds it leaves with are those of its text as it is now.
    catchUpWithBuffer();
    if (kept_folds_) kept_folds_->keep(*buffer_, wrap.folds);
    // Another tab: the run of typing in this one is over (a vim insert
    // session goes on).
    buffer_->history.endRun();
    buffer_->history.hold_run = false;
    buffer_->listeners.removeByContext(this);
    buffer_->detachTracker(&tracker_);
    buffer_->detachTracker(&lex_tracker_);
    buffer_->detachTracker(&line_counts.tracker);
  }
  // From here on buffer_ is the new text; holdTypingRun and subscribe both work on it and have to
  // come after this line.
  buffer_ = &buffer;
  kept_folds_ = kept;
  holdTypingRun();
  file_diff_ = nullptr;
  subscribe();
  counts_dirty = true;
  collapsed_ids.clear();
  // Its own folds, and no other text's.
  wrap.tab_width = config::Settings::program.tab_width;
  wrap.showText(buffer.lines(), kept ? kept->take(buffer) : std::vector<core::Fold>{});
  rewrap_needed = true;
  // Matches from the old text mean nothing here, so a find bar that is tracking searches the new
  // text in full.
  if (find_bar.tracking()) find_bar.search(buffer.lines());
}

// Typing counts as one held run only while vim mode is on and in insert mode. The flag sits on the
// buffer's history, so it is set again for each newly bound buffer.
void CodeEditor::holdTypingRun() noexcept {
  buffer_->history.hold_run = config::Settings::program.vim_mode_enabled && vim.mode == vim::Mode::insert;
}

// Binds a text with everything that belongs to its file. setTextBuffer returns early for the same
// buffer, but the path, diagnostics, index, diff and colouring below are still replaced.
void CodeEditor::bindDocument(core::TextBuffer& buffer, Document document) {
  // A completion list belongs to the text it was opened in: left open, the
  // next Return in another tab would insert one of its items there.
  closeCompletion();
  setTextBuffer(buffer, document.kept_folds);
  is_markdown = document.colouring == Colouring::markdown;
  retokenize_requested_ = colours_due_ = document.colouring != Colouring::plain;
  // Plain text requests no lexing, so nothing later would replace the previous file's tokens.
  if (document.colouring == Colouring::plain) tokens_.clear();
  fold_regions_dirty = true;
  diagnostics_ = document.diagnostics;
  symbol_index_ = document.symbol_index;
  setPath(std::move(document.path));
  bookmark_lines_ = nullptr;
  // Has to follow setTextBuffer, which resets file_diff_ to null when the buffer changes.
  file_diff_ = document.file_diff;
  text_loading_ = document.loading;
  rewrap_needed = true;
  // A story still being read gets its tokens from the loader, bound first
  // or again (a restored tab after another): its empty text is not lexed.
  if (document.loading && document.colouring == Colouring::story) awaitLex();
}

// Called with loading set, a story waits for its tokens and other kinds do nothing yet. Once
// loaded, plain text still needs nothing, and the rest is tokenized here at once, which settles
// colours_due_.
void CodeEditor::textOpened(Colouring colouring, bool loading) {
  if (loading) {
    if (colouring == Colouring::story) awaitLex();
    return;
  }
  if (colouring == Colouring::plain) return;
  retokenize();
  colours_due_ = false;
  fold_regions_dirty = true;
}

void CodeEditor::setPath(std::optional<std::string> path) {
  path_ = std::move(path);
  // The test is on the exact ending, case included; with no path it is false.
  lexes_text_ = path_ && (path_->ends_with(".qorl") || path_->ends_with(".md"));
}

// Takes over the wrap map and line counts made along with a loaded text, in place of computing
// them here.
void CodeEditor::adoptLoaded(const core::TextBuffer& loaded, core::WrapMap&& map, LineCounts& counts,
                             const core::line_diff::FileDiff* diff, bool colours_follow) {
  // Another text may have been bound since the load began; its rows must not be replaced by this
  // map.
  if (&loaded != buffer_) return;
  (void)tracker_.takeSpans();
  // The new map replaces the whole old one, so the changed spans still waiting in the tracker were
  // dropped above and are not applied on top of it.
  wrap = std::move(map);
  wrap.folds.clear();
  line_counts.takeCountsOf(counts);
  counts_dirty = true;
  rewrap_needed = true;
  fold_regions_dirty = true;
  file_diff_ = diff;
  text_loading_ = false;
  if (colours_follow) awaitLex();
  if (find_bar.tracking()) find_bar.search(buffer_->lines());
}

std::size_t CodeEditor::placeCaret(std::size_t line, std::size_t col) {
  catchUpWithBuffer();
  core::TextBuffer& buf = *buffer_;
  core::Cursor& c = buf.primary();
  c.line = std::min(line, buf.lineCount() - 1);
  c.col = std::min(col, buf.line(c.line).size());
  c.clearAnchor();
  // Both remembered goal positions are dropped, so the next vertical move starts from the new
  // column.
  c.goal_col.reset();
  visual_goal_x.reset();
  return c.line;
}

// Scrolls only when the minimap gives an offset. A press on the box itself returns false, yet it
// has begun a drag that later calls follow.
bool CodeEditor::minimapPointer(float y, bool press) {
  const std::optional<float> offset = press ? minimap.handleMouseDown(y) : minimap.handleMouseDrag(y);
  if (!offset) return false;
  scroll_ = std::clamp(*offset, 0.0f, minimap.scroll_range);
  return true;
}

void CodeEditor::openFindBar(bool replace) {
  // Opening without replace leaves a replace row that is already showing in place.
  if (replace) find_bar.replace_row = true;
  find_bar.openBar(*buffer_);
}

void CodeEditor::catchUpWithBuffer() {
  // The wrap map and the find bar's matches (while the bar is open or a vim
  // search keeps its highlights) catch up from the changed lines only.
  if (!tracker_.dirty()) return;
  // Taking the spans empties the tracker, so the wrap map and the find bar must both be served
  // from this one list; whoever takes the spans elsewhere has to serve them too.
  const std::span<const core::ChangeSpan> spans = tracker_.takeSpans();
  wrap.tab_width = config::Settings::program.tab_width;
  wrap.catchUp(buffer_->lines(), spans);
  if (find_bar.tracking()) find_bar.catchUp(buffer_->lines(), spans);
  // This only asks for a rewrap; the map's lines match the buffer again once catchUp has run.
  rewrap_needed = true;
}

bool CodeEditor::revealCursors() {
  catchUpWithBuffer();
  // While vim's command line takes the typing, the cursor only previews a
  // search's match (which opens one fold a preview); it is revealed when the
  // line is left, before anything can be typed into the text.
  if (config::Settings::program.vim_mode_enabled && (vim.mode == vim::Mode::command || vim.mode == vim::Mode::search)) {
    return false;
  }
  return core::revealCursors(wrap, buffer_->cursors, buffer_->lines());
}

// Folds at the primary cursor's line, using the regions last computed in fold_regions.
void CodeEditor::foldAtCursor() {
  catchUpWithBuffer();
  std::vector<core::FoldRegion> regions;
  regions.reserve(fold_regions.size());
  for (const FoldRegion& r : fold_regions) regions.push_back({r.start_line, r.end_line});
  core::foldAtCursor(wrap, buffer_->primary().line, regions, buffer_->lines());
  // Runs after the fold, because cursors may now stand on lines that it has hidden.
  core::liftCursors(wrap, *buffer_);
}

// Moves the lines and takes their folds along. Returns false when nothing moved, and the folds are
// then left alone.
bool CodeEditor::moveLines(bool down) {
  catchUpWithBuffer();
  // Copied before the edit: the edit notifies onBufferChanged, which lets the wrap map change its
  // folds. carryFolds needs the old line numbers to map them through lineAfter.
  const std::vector<core::Fold> folds = wrap.folds;
  const auto moved = edit_lines::moveLines(*buffer_, down, &wrap);
  if (!moved) return false;
  carryFolds(folds, [&](std::size_t line) { return std::optional(moved->lineAfter(line)); });
  return true;
}

// Copies the lines below themselves and gives the copies their own folds. Existing folds below the
// insertion point are shifted by the number of new lines.
bool CodeEditor::duplicateLines() {
  catchUpWithBuffer();
  const std::vector<core::Fold> folds = wrap.folds;
  const auto copied = edit_lines::duplicateLines(*buffer_, &wrap);
  if (!copied) return false;
  const std::size_t n = copied->size();
  std::vector<core::Fold> copies;
  for (const core::Fold& f : folds) {
    // Only a fold lying wholly inside the copied lines is repeated. With first 2, last 3 and n 2,
    // a fold from 2 to 3 gets a twin from 4 to 5.
    if (f.start >= copied->first && f.end <= copied->last) copies.push_back({f.start + n, f.end + n});
  }
  carryFolds(
      folds, [&](std::size_t line) { return core::lineAfterSplice(line, copied->last + 1, 0, n); }, copies);
  return true;
}

void CodeEditor::toggleComment() {
  // edit_lines gets the wrap map as well, so the map has to match the text before the call.
  catchUpWithBuffer();
  edit_lines::toggleComment(*buffer_, &wrap);
}

void CodeEditor::onBufferChanged() {
  counts_dirty = true;
  // While replace-all runs, the flag is set and the spans pile up in the tracker;
  // handleFindBarMouseDown applies them together afterwards.
  if (!defer_catch_up_) catchUpWithBuffer();
  peek_cursor_moved_ms_.reset();
}

void CodeEditor::loadVimKeymap() { vim::loadKeymapFile(keymap, vim); }

void CodeEditor::resetCaret() noexcept {
  if (caret_has_tween_) ui::Cursor::reset(caret_tween);
}

// --- geometry -------------------------------------------------------------------------

std::size_t CodeEditor::gutterColumns() const noexcept {
  return geometry::gutterColumns(buffer_->lineCount(), vim.settings.line_number_mode == vim::State::kNoNumber);
}

// The inputs for the text geometry in one value. Without a font a default one is returned, and a
// negative width counts as 0.
geometry::TextArea CodeEditor::textArea(float rect_width, const rendering::font::Atlas* font) const noexcept {
  if (!font) return {};
  return {std::max(rect_width, 0.0f), font->cellWidth(), minimap.visible,
          vim.settings.line_number_mode == vim::State::kNoNumber};
}

float CodeEditor::gutterWidth(const rendering::font::Atlas* font) const noexcept {
  return cellOf(font) * static_cast<float>(gutterColumns());
}

float CodeEditor::stickyHeight(const rendering::font::Atlas* font) const noexcept {
  if (!font || !sticky_scroll_) return 0.0f;
  // Height of the header rows pinned at the top. Row positions on screen must include it, as
  // screenToTextPos and diagPeekAnchorForCursor do.
  return font->lineHeight() * static_cast<float>(sticky_count);
}

CodeEditor::Hit CodeEditor::hitTest(const Rect& rect, const rendering::font::Atlas* font, float x, float y,
                                    float scroll_y) const {
  // The lookup of the pinned line below needs no bounds check of its own, because stickyRowAt
  // returns a row only when its entry points into fold_regions.
  const std::optional<std::size_t> row = stickyRowAt(rect.y, font, y);
  Hit hit{.zone = hitZone(rect, font, x, y),
          .sticky_row = row ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*row)) : std::nullopt,
          .sticky_line = row ? std::optional(fold_regions[sticky_lines[*row]].start_line) : std::nullopt};
  // `clickable` is worked out for the gutter and the text alone; in other zones it keeps its
  // default.
  if (hit.zone == HitZone::gutter) hit.clickable = isOverGutterClickable(rect, font, x, y, scroll_y);
  if (hit.zone == HitZone::text) hit.clickable = isOverFoldEllipsis(rect, font, x, y, scroll_y);
  return hit;
}

// The order decides where zones overlap: the bottom strip is status bar even under the minimap,
// and the minimap's strip wins over gutter and text.
HitZone CodeEditor::hitZone(const Rect& rect, const rendering::font::Atlas* font, float x, float y) const noexcept {
  if (y >= rect.y + rect.height - ui::metrics::kStatusBarHeight) return HitZone::status_bar;
  if (y < rect.y + geometry::kTopMargin) return HitZone::top_margin;
  if (minimap.visible && x >= rect.x + rect.width - geometry::kMinimapWidth) return HitZone::minimap;
  if (x < margins(rect, font).text_left) return HitZone::gutter;
  return HitZone::text;
}

std::optional<core::HiddenRange> CodeEditor::collapsedSpan(std::size_t line) const noexcept {
  // The caret and the mouse position both go into this, so a line can measure differently when
  // either of them moves.
  return geometry::collapsedSpanOf(collapsed_ids, line, buffer_->primary().position(), mouse_text_pos_);
}

float CodeEditor::spanWidth(std::string_view text, std::optional<core::HiddenRange> hidden, float cell) const noexcept {
  return geometry::cellMeasure(text, 0, text.size(), hidden, cell, config::Settings::program.tab_width);
}

// Maps a point to line and byte column in two steps: the height gives the visual row, then the
// distance from the text's left edge gives the column within that row's piece of the line. Points
// outside are pulled to the nearest row or column; only a missing font, an empty buffer or a line
// height of 0 gives nothing.
std::optional<core::Position> CodeEditor::screenToTextPos(const Rect& rect, const rendering::font::Atlas* font,
                                                          float x, float y, float scroll_y) const {
  if (!font || buffer_->lineCount() == 0) return std::nullopt;
  const float lh = font->lineHeight();
  if (lh <= 0) return std::nullopt;
  const std::size_t rows = std::max<std::size_t>(wrap.totalRows(), 1);
  // With 20 pixel rows, a scroll of 100 and a point 50 below the top of the text area, 150 / 20 is
  // floored to row 7.
  const float raw = std::floor((scroll_y + y - rect.y - geometry::kTopMargin - stickyHeight(font)) / lh);
  // Negative values must be caught before the cast, since converting a negative float to an
  // unsigned type is undefined.
  std::size_t row = raw <= 0 ? 0 : static_cast<std::size_t>(raw);
  row = std::min(row, rows - 1);
  const std::size_t last = buffer_->lineCount() - 1;
  const geometry::RowPlace place = geometry::placeRow(
      wrap, row, [&](std::size_t l) { return l <= last ? buffer_->line(l).size() : 0; });
  const std::size_t line = std::min(place.line, last);
  const std::string_view text = buffer_->line(line);
  // Start and end are held within the line's present length, so substr below cannot run past it.
  const std::size_t row_start = std::min(place.start, text.size());
  const std::size_t row_end = std::clamp(place.end, row_start, text.size());
  // The hidden range is counted from the line's start, but the measuring below begins at
  // row_start, so it is shifted first.
  const std::optional<core::HiddenRange> hidden = geometry::relativeTo(collapsedSpan(line), row_start);
  const float local_x = std::max(x - margins(rect, font).text_left, 0.0f);
  const std::string_view row_text = std::string_view(text).substr(row_start, row_end - row_start);
  // The column found is relative to the row's piece, so row_start is added back to make it a
  // column of the line.
  return core::Position{line, row_start + core::TextBuffer::colFromVisualXWithCollapse(
                                              row_text, hidden, local_x, font->cellWidth(),
                                              config::Settings::program.tab_width)};
}

// The box around a folded line's ellipsis: it starts one cell after the text of the line's first
// row and is kEllipsisCells wide. Painting and hit tests have to agree on this.
std::optional<std::pair<float, float>> CodeEditor::ellipsisHitRange(std::size_t line, const Rect& rect,
                                                                    const rendering::font::Atlas* font) const {
  if (!font || line >= buffer_->lineCount()) return std::nullopt;
  const std::string_view text = buffer_->line(line);
  const geometry::RowPlace first_row = geometry::rowSegment(wrap, line, 0, text.size());
  const float cell = font->cellWidth();
  const float start =
      margins(rect, font).text_left +
      geometry::cellMeasure(text, 0, first_row.end, collapsedSpan(line), cell, config::Settings::program.tab_width) +
      cell;
  return std::pair{start, start + cell * static_cast<float>(geometry::kEllipsisCells)};
}

bool CodeEditor::isOverFoldEllipsis(const Rect& rect, const rendering::font::Atlas* font, float x, float y,
                                    float scroll_y) const {
  const auto pos = screenToTextPos(rect, font, x, y, scroll_y);
  // On lines that are not folded the same place is ordinary empty space.
  if (!pos || !row_map::isFolded(wrap, pos->line)) return false;
  const auto box = ellipsisHitRange(pos->line, rect, font);
  return box && x >= box->first && x < box->second;
}

// A binary search, so the regions must be sorted by start_line. Null means that no region starts
// exactly on this line; one that merely contains it does not count.
const FoldRegion* CodeEditor::Folds::startingAt(std::size_t line) const noexcept {
  auto it = std::lower_bound(regions.begin(), regions.end(), line,
                             [](const FoldRegion& r, std::size_t l) { return r.start_line < l; });
  return it != regions.end() && it->start_line == line ? &*it : nullptr;
}

namespace {
// The bytes of a line looked at for a `bough` keyword (its play marker).
constexpr std::size_t kBoughScanBytes = 1000;
}  // namespace

bool CodeEditor::lineHasBoughToken(std::size_t line) const noexcept {
  return boughTokenOnLine(tokens_, line_starts_, line);
}

// Answers from the tokens alone whether the line holds a `bough` keyword near its start. For a
// line from 200 to 5000, tokens starting before 1200 are looked at; the last line has no next
// start, so its window is the scan limit too.
bool boughTokenOnLine(const TokenList& tokens, const TokenList::LineStarts& starts, std::size_t line) noexcept {
  if (line >= starts.size() || tokens.empty()) return false;
  const std::size_t start = starts[line];
  // Asked for the caret's line at every frame: only a line's first bytes are
  // looked at, however long it is.
  const std::size_t end = std::min(line + 1 < starts.size() ? starts[line + 1] : start + kBoughScanBytes,
                                   start + kBoughScanBytes);
  // The first token ending past the line's start.
  const TokenList::Records& records = tokens.records;
  auto it = records.begin() + static_cast<std::ptrdiff_t>(
                                  records.partitionPoint([start](const TokenList::Record& t) { return t.end() <= start; }));
  // The first token may have begun on an earlier line and run into this one, and it is checked as
  // well.
  for (; it != records.end() && it->start < end; ++it) {
    if (it->type() == frontend::token::TokenType::bough) return true;
  }
  return false;
}

// Two targets share the gutter: the fold marker in its last cell and the play marker in its left
// half. handleGutterClick repeats the same bounds, so a change to one must be made in both.
bool CodeEditor::isOverGutterClickable(const Rect& rect, const rendering::font::Atlas* font, float x, float y,
                                       float scroll_y) const {
  const auto pos = screenToTextPos(rect, font, x, y, scroll_y);
  if (!pos) return false;
  const float left = rect.x + geometry::kLeftMargin;
  const float right = left + gutterWidth(font);
  if (folds().startingAt(pos->line) && x >= right - font->cellWidth() && x < right) return true;
  return lineHasBoughToken(pos->line) && x >= left && x <= left + gutterWidth(font) / 2;
}

// --- mouse -------------------------------------------------------------------------------

void CodeEditor::closeCompletion() noexcept {
  completion_open = false;
  completion_selected = 0;
  completion_scroll = 0;
}

// Tries the fold marker, then the play marker, and otherwise selects the line. Returns true only
// when a fold was opened or closed.
bool CodeEditor::handleGutterClick(const Rect& rect, const rendering::font::Atlas* font, bool option, float x, float y,
                                   float scroll_y) {
  catchUpWithBuffer();
  const auto pos = screenToTextPos(rect, font, x, y, scroll_y);
  if (!pos) return false;
  const std::size_t line = pos->line;
  const float left = rect.x + geometry::kLeftMargin;
  const float right = left + gutterWidth(font);
  if (const FoldRegion* region = folds().startingAt(line); region && x >= right - font->cellWidth() && x < right) {
    if (row_map::isFolded(wrap, line)) {
      wrap.unfoldRegion(line, buffer_->lines());
    } else {
      // After folding, cursors may sit on hidden lines, so they are lifted; the unfolding branch
      // hides nothing and needs no such step.
      wrap.foldRegion(line, region->end_line, buffer_->lines());
      core::liftCursors(wrap, *buffer_);
    }
    return true;
  }
  if (x >= left && x <= left + gutterWidth(font) / 2 && lineHasBoughToken(line)) {
    // The option key picks testing over playing from this line. Neither touches the cursor.
    option ? outbox_.testFromLine(line) : outbox_.playFromLine(line);
    return false;
  }
  core::Cursor& cur = buffer_->primary();
  // Anchor at column 0 and caret at the line's end select the line without its line break.
  // mouse_selecting_ is off, as this is no drag.
  cur.setAnchor(line, 0);
  cur.line = line;
  cur.col = buffer_->line(line).size();
  mouse_selecting_ = false;
  visual_goal_x.reset();
  closeCompletion();
  resetCaret();
  return false;
}

// Returns true only when a click on an ellipsis unfolded a line. In that case the cursor, the
// selection and the typing run are left as they were.
bool CodeEditor::handleMouseDown(const Rect& rect, const rendering::font::Atlas* font, bool shift, bool command,
                                 float x, float y, float scroll_y) {
  catchUpWithBuffer();
  const auto pos = screenToTextPos(rect, font, x, y, scroll_y);
  if (!pos) return false;
  if (row_map::isFolded(wrap, pos->line)) {
    if (const auto box = ellipsisHitRange(pos->line, rect, font); box && x >= box->first && x < box->second) {
      wrap.unfoldRegion(pos->line, buffer_->lines());
      return true;
    }
  }
  // A click ends the run of typing at the caret, also one back on its place.
  buffer_->history.endRun();
  // A command click adds a cursor and leaves the others standing; it starts no drag selection.
  if (command) {
    buffer_->cursors.addCursorFull(core::Cursor::at(pos->line, pos->col));
    visual_goal_x.reset();
    closeCompletion();
    resetCaret();
    return false;
  }
  // A plain click ends every multi-cursor session, also one that has only
  // selected a word so far: the next-occurrence text and the column-add
  // origin are forgotten with the other cursors.
  buffer_->cursors.collapse();
  core::Cursor& cur = buffer_->primary();
  if (shift) {
    // Shift extends from the anchor already there, or from the old caret place when there is none.
    // It is read before the caret moves below.
    if (!cur.hasSelection()) cur.setAnchor(cur.line, cur.col);
  } else {
    // The anchor goes where the caret will be, so a drag selects from the click on. handleMouseUp
    // removes it again when no drag followed.
    cur.setAnchor(pos->line, pos->col);
  }
  cur.line = pos->line;
  cur.col = pos->col;
  mouse_selecting_ = true;
  visual_goal_x.reset();
  closeCompletion();
  updateBracketMatch();
  resetCaret();
  return false;
}

void CodeEditor::handleMouseDrag(const Rect& rect, const rendering::font::Atlas* font, float x, float y,
                                 float scroll_y) {
  const auto pos = screenToTextPos(rect, font, x, y, scroll_y);
  if (!pos) return;
  // Only the caret moves; the anchor set on mouse down stays, and the text between them is the
  // selection.
  core::Cursor& cur = buffer_->primary();
  cur.line = pos->line;
  cur.col = pos->col;
  resetCaret();
}

std::optional<FindBarClick> CodeEditor::handleFindBarMouseDown(const Rect& box, const rendering::Canvas& canvas,
                                                               float x, float y, bool shift) {
  if (!find_bar.open) return std::nullopt;
  // The bar's buttons act on matches and on the wrap map, so both must fit the text before the
  // click is handled.
  catchUpWithBuffer();
  const auto click = find_bar.handleMouseDown(box, canvas, x, y, shift);
  if (!click) return std::nullopt;
  core::TextBuffer& buf = *buffer_;
  switch (*click) {
    case FindBarClick::previous: find_bar.previousMatch(buf, wrap); break;
    case FindBarClick::next: find_bar.nextMatch(buf, wrap); break;
    case FindBarClick::close: find_bar.close(); break;
    case FindBarClick::replace: find_bar.replaceCurrentMatch(buf, wrap); break;
    case FindBarClick::replace_all: {
      // The wrap map catches up once after every replacement; the bar keeps
      // its own matches current from the same edits.
      const bool was = std::exchange(defer_catch_up_, true);
      find_bar.replaceAllMatches(buf);
      defer_catch_up_ = was;
      // Catches up only if no outer caller had already put it off; that caller would then do it.
      // The find bar gets no spans here, since it has followed the edits itself.
      if (!was && tracker_.dirty()) {
        wrap.tab_width = config::Settings::program.tab_width;
        wrap.catchUp(buf.lines(), tracker_.takeSpans());
        rewrap_needed = true;
      }
      break;
    }
    case FindBarClick::match_case: find_bar.toggleMatchCase(buf.lines()); break;
    case FindBarClick::whole_word: find_bar.toggleWholeWord(buf.lines()); break;
    case FindBarClick::query_field:
    case FindBarClick::replacement_field: break;
  }
  resetCaret();
  return click;
}

void CodeEditor::handleFindBarMouseMove(const Rect& box, const rendering::Canvas& canvas, float x, float y) {
  if (!find_bar.open) return;
  // Both calls are made for every move while the bar is open, whether or not a button is down.
  find_bar.handleMouseMove(box, canvas, x, y);
  find_bar.handleMouseDrag(box, canvas, x, y);
}

std::optional<ui::TooltipAnchor> CodeEditor::findBarTooltip(const Rect& box, const rendering::Canvas& canvas) const {
  if (!find_bar.open) return std::nullopt;
  return find_bar.tooltipInfo(box, canvas);
}

// Grows a word both ways from the column under the point, so a point at a word's end still finds
// it: column 3 in "foo bar" gives "foo". With no word on either side the result is empty. It is a
// view into the line and is good only until the text changes.
std::string_view CodeEditor::identifierAt(const Rect& rect, const rendering::font::Atlas* font, float x, float y,
                                          float scroll_y) const {
  const auto pos = screenToTextPos(rect, font, x, y, scroll_y);
  if (!pos || pos->line >= buffer_->lineCount()) return {};
  const std::string_view text = buffer_->line(pos->line);
  // The cast matters: isalnum is undefined for negative values, which bytes above 127 may be as
  // plain char.
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  std::size_t start = std::min(pos->col, text.size());
  std::size_t end = start;
  while (start > 0 && word(text[start - 1])) --start;
  while (end < text.size() && word(text[end])) ++end;
  return text.substr(start, end - start);
}

// Ends whichever drag was going on, in the minimap, the find bar or the text.
void CodeEditor::handleMouseUp() {
  minimap.dragging = false;
  find_bar.handleMouseUp();
  mouse_selecting_ = false;
  core::Cursor& cur = buffer_->primary();
  // A press without movement leaves anchor and caret on one spot; clearing the anchor turns that
  // empty selection back into a plain caret.
  if (cur.hasSelection() && *cur.anchor_line == cur.line && *cur.anchor_col == cur.col) cur.clearAnchor();
}

// Tells which pinned header row lies under `y`. The horizontal position plays no part.
std::optional<std::size_t> CodeEditor::stickyRowAt(float rect_y, const rendering::font::Atlas* font, float y) const {
  if (sticky_count == 0 || !font) return std::nullopt;
  const float lh = font->lineHeight();
  const float top = rect_y + geometry::kTopMargin;
  if (lh <= 0 || y < top || y >= top + stickyHeight(font)) return std::nullopt;
  const auto row = static_cast<std::size_t>((y - top) / lh);
  // sticky_lines holds indices into fold_regions, so an entry that no longer fits the current
  // regions is treated as no hit.
  if (row >= sticky_count || sticky_lines[row] >= fold_regions.size()) return std::nullopt;
  return row;
}

std::optional<std::size_t> CodeEditor::stickyHeaderHitTest(float rect_y, const rendering::font::Atlas* font,
                                                           float y) const {
  const std::optional<std::size_t> row = stickyRowAt(rect_y, font, y);
  if (!row) return std::nullopt;
  return fold_regions[sticky_lines[*row]].start_line;
}

// The keymap item is tested before the diagnostic, and true means that the click was used up. A
// click on the diagnostic copies its text and counts as used even without a clipboard.
bool CodeEditor::handleStatusBarClick(float x, float y) {
  const auto inside = [x, y](float x0, float x1, float top, float h) { return x >= x0 && x <= x1 && y >= top && y <= top + h; };
  if (status_items_.keymap.present && inside(status_items_.keymap.x_start, status_items_.keymap.x_end,
                                             status_items_.keymap.y, status_items_.keymap.height)) {
    outbox_.command(input::Command::openKeymapFile, status_items_.keymap.line);
    return true;
  }
  if (status_items_.diag.present &&
      inside(status_items_.diag.x_start, status_items_.diag.x_end, status_items_.diag.y, status_items_.diag.height)) {
    // The clipboard logs its own failure through the platform's log.
    if (clipboard) (void)clipboard->setText(status_items_.diag.text);
    return true;
  }
  return false;
}

// A press on the box only grabs it, remembering where, and gives no scroll offset. A press beside
// it centres the box on the pointer and returns the offset for that place.
std::optional<float> Minimap::handleMouseDown(float y) {
  if (!visible) return std::nullopt;
  dragging = true;
  if (y >= box_y && y < box_y + box_height) {
    grab_offset = y - box_y;
    return std::nullopt;
  }
  grab_offset = box_height / 2;
  // When the box fills the track there is no way to travel, and the division below would be by
  // zero or less.
  if (track_height <= box_height) return std::nullopt;
  // With strip_y 0, a track of 500 and a box of 100, a press at 250 gives (250 - 50) / 400, or
  // half the scroll range.
  const float t = std::clamp((y - box_height / 2 - strip_y) / (track_height - box_height), 0.0f, 1.0f);
  return scroll_range * t;
}

std::optional<float> Minimap::handleMouseDrag(float y) const {
  if (!visible || !dragging || track_height <= box_height) return std::nullopt;
  // Keeps the grabbed spot under the pointer: a box at 80 grabbed at 110 has an offset of 30, and
  // dragging to 130 puts its top at 100.
  const float t = std::clamp((y - grab_offset - strip_y) / (track_height - box_height), 0.0f, 1.0f);
  return scroll_range * t;
}

// --- diagnostics ---------------------------------------------------------------------------

const analysis::Diagnostics::Diagnostic* CodeEditor::diagnosticAtCursor() const {
  if (!diagnostics_ || !path_) return nullptr;
  const auto* list = diagnostics_->find(*path_);
  if (!list) return nullptr;
  const core::Cursor& cur = buffer_->primary();
  const analysis::Diagnostics::Diagnostic* first_on_line = nullptr;
  for (const auto& d : *list) {
    if (d.line != cur.line) continue;
    if (!first_on_line) first_on_line = &d;
    // The end is exclusive, but an empty range still covers one column: start 4 and end 4 match a
    // caret at 4.
    if (d.start_column <= cur.col && cur.col < std::max(d.end_column, d.start_column + 1)) return &d;
  }
  return first_on_line;
}

// Works out the screen rectangle of the diagnostic at the cursor and its index in the file's list.
// The row comes from the wrap map, while the width is measured from the start of the line.
std::optional<CodeEditor::PeekAnchor> CodeEditor::diagPeekAnchorForCursor(float rect_x, float rect_y,
                                                                          float rect_height,
                                                                          const rendering::font::Atlas* font,
                                                                          float scroll_y) const {
  const analysis::Diagnostics::Diagnostic* d = diagnosticAtCursor();
  if (!d || !font) return std::nullopt;
  const float c = font->cellWidth();
  const float h = font->lineHeight();
  const float sticky = sticky_scroll_ ? h * static_cast<float>(sticky_count) : 0.0f;
  const std::size_t row = wrap.visualRowOf(d->line, d->start_column);
  const std::string_view text = d->line < buffer_->lineCount() ? std::string_view(buffer_->line(d->line)) : std::string_view();
  const float x1 = spanWidth(text.substr(0, std::min(d->start_column, text.size())), std::nullopt, c);
  const float x2 = spanWidth(text.substr(0, std::min(d->end_column, text.size())), std::nullopt, c);
  const float left = rect_x + geometry::kLeftMargin + c * static_cast<float>(gutterColumns());
  PeekAnchor out;
  out.rect.x = left + x1;
  // At least one cell wide, so an empty range still gives a rectangle.
  out.rect.width = std::max(x2 - x1, c);
  out.rect.y = rect_y + geometry::kTopMargin + sticky + h * static_cast<float>(row) - scroll_y;
  out.rect.height = h;
  // Not visible: an automatic peek must not land over other panels.
  if (out.rect.y + h <= rect_y || out.rect.y >= rect_y + rect_height) return std::nullopt;
  const auto* list = diagnostics_->find(*path_);
  // The subtraction is valid only because `d` points into this same list.
  out.index = static_cast<std::size_t>(d - list->data());
  return out;
}

namespace {

// One pass that keeps the entry `better` prefers. `best` is null on the first call, so the
// predicate must allow for that; with a strict comparison the earliest of equal entries stays.
template <typename Better>
const analysis::Diagnostics::Diagnostic* pickDiagnostic(const std::vector<analysis::Diagnostics::Diagnostic>& list, Better better) {
  const analysis::Diagnostics::Diagnostic* best = nullptr;
  for (const auto& d : list) {
    if (better(d, best)) best = &d;
  }
  return best;
}

}  // namespace

// Moves the caret to the nearest diagnostic on another line in the given direction, wrapping
// around at the end. Returns false without a path or any diagnostics for it. The list need not be
// sorted.
bool CodeEditor::goToDiagnostic(bool forward) {
  if (!diagnostics_ || !path_) return false;
  const auto* list = diagnostics_->find(*path_);
  if (!list || list->empty()) return false;
  const std::size_t line = buffer_->primary().line;
  // Line `a` comes before line `b` the way the cursor goes.
  const auto ahead = [forward](std::size_t a, std::size_t b) { return forward ? a < b : a > b; };
  const auto* target = pickDiagnostic(*list, [&](const auto& d, const auto* best) {
    return ahead(line, d.line) && (!best || ahead(d.line, best->line));
  });
  if (!target) {
    target = pickDiagnostic(*list, [&](const auto& d, const auto* best) { return !best || ahead(d.line, best->line); });
  }
  // A target line hidden in a fold is opened before the caret is put there.
  wrap.unfoldLineIfNeeded(target->line, buffer_->lines());
  core::Cursor& cur = buffer_->primary();
  cur.line = target->line;
  cur.col = target->start_column;
  cur.clearAnchor();
  visual_goal_x.reset();
  return true;
}

}  // namespace editor
