/*
 * Holds the text as a list of lines without their breaks and carries out loading, editing, cursor
 * moves and undo on it. A recorded edit clamps the cursor, changes the lines, moves the cursor,
 * pushes an undo record and then announces. Two primitives, one placing text and one removing a
 * range, serve both these edits and undo, and keep the list of bare line feeds and the change
 * spans in step with the lines. Edits at several cursors run from the bottom up over the same
 * single-cursor code, and afterwards patch the cursor states into the first and last records.
 */
#include "core/text_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "core/utf8.h"

namespace core {

namespace {

// Splits `text` at its line feeds into `out`. With `crlf` a carriage return
// right before a line feed belongs to the break and is left out; every other
// carriage return is an ordinary byte of its line.
void splitBreaks(std::string_view text, bool crlf, std::vector<std::string_view>& out) {
  // The views point into `text`, which must outlive them. There is at least one entry, since the
  // part after the last line feed is added even when empty: with `crlf`, "a\r\nb\n" gives "a", "b"
  // and "".
  out.clear();
  // Sized first: growing a list of millions of lines by doubling costs more
  // than the split itself (the copies and their fresh pages).
  out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  const char* p = text.data();
  const char* end = p + text.size();
  const char* start = p;
  while (const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
    const char* n = static_cast<const char*>(nl);
    // Testing n > start before n[-1] keeps the look back inside the current line, so a line feed
    // at the very start of the text reads nothing before it.
    const char* stop = (crlf && n > start && n[-1] == '\r') ? n - 1 : n;
    out.emplace_back(start, static_cast<std::size_t>(stop - start));
    p = start = n + 1;
  }
  out.emplace_back(start, static_cast<std::size_t>(end - start));
}

bool hasBreak(std::string_view text) { return std::memchr(text.data(), '\n', text.size()) != nullptr; }

// Moves `p` by the replacement of [.., b) with [.., c): positions at or after
// b follow the text they stand in.
void shiftPosition(std::size_t& line, std::size_t& col, Position b, Position c) {
  if (line > b.line) {
    line = line - b.line + c.line;
  } else if (line == b.line && col >= b.col) {
    line = c.line;
    col = col - b.col + c.col;
  }
}

}  // namespace

// An empty text is one empty line, not zero lines. Much of the code below computes lines_.size() -
// 1 and would wrap around on an empty list.
TextBuffer::TextBuffer() { lines_.push_back({}); }

std::string TextBuffer::text() const {
  // One byte for each break between lines; the last line has no break after it.
  std::size_t total = lines_.size() - 1;
  for (std::size_t i = 0; i < lines_.size(); ++i) total += lines_[i].size();
  std::string out;
  out.reserve(total);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i) out.push_back('\n');
    out += lines_[i];
  }
  return out;
}

TextSnapshot TextBuffer::snapshot() const {
  TextSnapshot taken;
  taken.lines = lines_.snapshot();
  // The line end style and the bare line feeds are taken along with the lines, so the snapshot can
  // produce the file's bytes later without looking at the buffer again.
  taken.line_end = line_end;
  taken.bare_lf = bare_lf_;
  return taken;
}

std::string TextSnapshot::fileText() const {
  std::size_t total = lines.size() - 1;
  // In a CRLF text each break costs one more byte unless it is listed as bare: 4 lines with 1 bare
  // feed have 3 + 3 - 1 = 5 break bytes.
  if (line_end == LineEnd::crlf) total += lines.size() - 1 - bare_lf.size();
  total += lines.bytes();
  std::string out;
  out.reserve(total);
  // A single iterator moves forward alongside the line index, which works because the list is in
  // ascending order. An entry out of order would hold it back and give the later bare feeds a
  // carriage return.
  auto bare = bare_lf.begin();
  const std::size_t ends = lines.size() - 1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i == ends) break;
    if (line_end == LineEnd::crlf) {
      if (bare != bare_lf.end() && *bare == i) {
        ++bare;
      } else {
        out.push_back('\r');
      }
    }
    out.push_back('\n');
  }
  return out;
}

std::string TextBuffer::fileText() const {
  if (line_end == LineEnd::lf) return text();
  const std::size_t ends = lines_.size() - 1;
  // Two bytes for each break, less the carriage return that a bare one lacks. The LF style has
  // returned by now, so the loop below can add carriage returns without asking for the style.
  std::size_t total = 2 * ends - bare_lf_.size();
  for (std::size_t i = 0; i < lines_.size(); ++i) total += lines_[i].size();
  std::string out;
  out.reserve(total);
  auto bare = bare_lf_.begin();
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i];
    if (i == ends) break;
    if (bare != bare_lf_.end() && *bare == i) {
      ++bare;
    } else {
      out.push_back('\r');
    }
    out.push_back('\n');
  }
  return out;
}

std::string TextBuffer::fileTextOf(std::string_view text) const {
  if (line_end == LineEnd::lf) return std::string(text);
  std::string out;
  // The added carriage returns are not counted beforehand; a sixteenth more is set aside for them,
  // and a text with shorter lines just makes the string grow.
  out.reserve(text.size() + text.size() / 16);
  std::size_t line = 0;
  // Breaks are counted from 0 at the start of `text` and compared with the buffer's line numbers,
  // so the bare feeds match up when `text` begins where the buffer's first line does.
  auto bare = bare_lf_.begin();
  for (const char ch : text) {
    if (ch == '\n') {
      while (bare != bare_lf_.end() && *bare < line) ++bare;
      if (bare == bare_lf_.end() || *bare != line) out.push_back('\r');
      ++line;
    }
    out.push_back(ch);
  }
  return out;
}

LineEnd TextBuffer::detectLineEnd(std::string_view fileText) noexcept {
  // The first line feed decides for the whole file: "a\r\nb\n" is CRLF and "a\nb\r\n" is LF. A
  // text without a line feed, or with one as its first byte, counts as LF.
  const std::size_t lf = fileText.find('\n');
  return lf != std::string_view::npos && lf > 0 && fileText[lf - 1] == '\r' ? LineEnd::crlf : LineEnd::lf;
}

std::string TextBuffer::withoutLineEndCrs(std::string_view fileText) {
  std::string out;
  out.reserve(fileText.size());
  for (std::size_t i = 0; i < fileText.size(); ++i) {
    // One carriage return goes for each line feed it directly precedes, so "a\r\r\nb" becomes
    // "a\r\nb". A lone one in a line or at the end of the text stays.
    if (fileText[i] == '\r' && i + 1 < fileText.size() && fileText[i + 1] == '\n') continue;
    out.push_back(fileText[i]);
  }
  return out;
}

std::string TextBuffer::withLineEnds(std::string_view text, LineEnd end) {
  if (end == LineEnd::lf) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A line feed that already has its carriage return is left alone, so "a\r\nb\n" becomes
    // "a\r\nb\r\n" without doubling the first. The test for i == 0 comes first because there is no
    // byte before it to look at.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

void TextBuffer::attachTracker(SpanTracker* tracker) {
  // Attaching the same tracker twice has no effect, so it hears each change once. The buffer
  // stores the bare pointer and does not delete it, so a tracker has to be detached before it goes
  // away.
  if (std::find(trackers_.begin(), trackers_.end(), tracker) == trackers_.end()) trackers_.push_back(tracker);
}

void TextBuffer::detachTracker(SpanTracker* tracker) { std::erase(trackers_, tracker); }

void TextBuffer::noteSpan(std::size_t first, std::size_t removed, std::size_t added) {
  change_spans.note({first, removed, added});
  for (auto* t : trackers_) t->note({first, removed, added});
}

std::size_t TextBuffer::snapColumn(std::size_t line, std::size_t col) const noexcept {
  return utf8::snapToBoundary(lines_[line], col);
}

// The line is put in range before the column, because snapping the column reads that line. The
// anchor is treated in the same order, and an anchor column without its own line is taken to stand
// on the cursor's line.
void TextBuffer::clampCursor(Cursor& c) const noexcept {
  const std::size_t last = lines_.size() - 1;
  if (c.line > last) c.line = last;
  c.col = snapColumn(c.line, c.col);
  if (c.anchor_line && *c.anchor_line > last) c.anchor_line = last;
  if (c.anchor_col) c.anchor_col = snapColumn(c.anchor_line.value_or(c.line), *c.anchor_col);
}

Result<void> TextBuffer::load(std::string_view text) { return loadLines(text, nullptr); }

Result<void> TextBuffer::load(std::shared_ptr<const std::string> text) {
  // The view is taken before the pointer is moved away. Moving the pointer does not move the
  // string, so the view stays good; a null pointer loads as an empty text.
  const std::string_view view = text ? std::string_view(*text) : std::string_view();
  return loadLines(view, std::move(text));
}

Result<void> TextBuffer::loadLines(std::string_view text, std::shared_ptr<const std::string> keep) {
  const LineEnd style = detectLineEnd(text);
  try {
    // Split at plain line feeds even for a CRLF file, so that the carriage return is still on each
    // piece and the loop below can tell which breaks lacked one.
    splitBreaks(text, false, pieces_);
    std::vector<std::size_t> bare;
    if (style == LineEnd::crlf) {
      // Every line but the last ended in a line feed: with a carriage return
      // before it that is the file's line end, without one it is remembered.
      for (std::size_t i = 0; i + 1 < pieces_.size(); ++i) {
        std::string_view& piece = pieces_[i];
        if (!piece.empty() && piece.back() == '\r') {
          piece.remove_suffix(1);
        } else {
          bare.push_back(i);
        }
      }
    }
    // The old line count is needed for the span noted below and is gone once the lines are
    // replaced.
    const std::size_t old = lines_.size();
    // With a shared string the store is handed the string together with the pieces that point into
    // it; otherwise it gets the pieces alone.
    if (keep) {
      lines_.assignShared(std::move(keep), pieces_);
    } else {
      lines_.assignAll(pieces_);
    }
    // The list of pieces is a member so that small edits reuse its memory. After a large text it
    // is swapped with an empty one, which gives the memory back.
    if (pieces_.capacity() > 4096) std::vector<std::string_view>().swap(pieces_);
    bare_lf_ = std::move(bare);
    line_end = style;
    noteSpan(0, old, lines_.size());
  } catch (const std::bad_alloc&) {
    // A failure partway may have left no lines at all; the rule of at least one line is restored
    // before the error is returned.
    if (lines_.empty()) lines_.push_back({});
    return std::unexpected(Error::OutOfMemory);
  }
  // Old cursor positions and undo records refer to lines that no longer exist, so the cursors
  // shrink to one at the start and both stacks are emptied.
  cursors.collapse();
  cursors.primary() = Cursor{};
  history.undo_stack.clear();
  history.redo_stack.clear();
  return {};
}

// Takes the text by swapping, so no line is copied and `loaded` is left holding the old lines and
// their bare feeds. The line end style is copied rather than swapped, and the history starts
// afresh as after a load.
void TextBuffer::adoptLines(TextBuffer& loaded) {
  const std::size_t old = lines_.size();
  std::swap(lines_, loaded.lines_);
  std::swap(bare_lf_, loaded.bare_lf_);
  line_end = loaded.line_end;
  noteSpan(0, old, lines_.size());
  cursors.collapse();
  cursors.primary() = Cursor{};
  history.undo_stack.clear();
  history.redo_stack.clear();
}

void TextBuffer::setBareLineFeeds(std::vector<std::size_t> lines) {
  // The last line has no break, so its index, and any beyond it, cannot name a bare feed: with 3
  // lines, 0 and 1 are kept. Sorting then gives the ascending order that writing the file depends
  // on.
  std::erase_if(lines, [&](std::size_t i) { return i + 1 >= lines_.size(); });
  std::ranges::sort(lines);
  bare_lf_ = std::move(lines);
}

// Gives the list that loading the same bytes would build: "a\r\nb\nc" yields {1}. For an LF file
// it is empty, since there every break is bare and nothing needs remembering.
std::vector<std::size_t> TextBuffer::bareLineFeedsOf(std::string_view fileText) {
  std::vector<std::size_t> out;
  if (detectLineEnd(fileText) != LineEnd::crlf) return out;
  std::size_t line = 0;
  for (std::size_t i = 0; i < fileText.size(); ++i) {
    if (fileText[i] != '\n') continue;
    if (i == 0 || fileText[i - 1] != '\r') out.push_back(line);
    ++line;
  }
  return out;
}

// Inserts without touching cursors or history and returns the position just after the inserted
// text. Placing "x\ny" at (2,3) in "abcdef" leaves "abcx" and "ydef" and returns (3,1). The line
// must exist and the column must lie within it.
Position TextBuffer::placeText(std::size_t line, std::size_t col, std::string_view text, bool crlf) {
  if (!hasBreak(text)) {
    lines_.splice(line, col, 0, text);
    noteSpan(line, 1, 1);
    return {line, col + text.size()};
  }
  splitBreaks(text, crlf, pieces_);
  const std::size_t k = pieces_.size() - 1;
  // The last piece, then the bytes after the column, make the last line.
  std::string tail(pieces_[k]);
  // These bytes are copied now because the splice on the next line cuts them off the line.
  tail.append(lines_[line].substr(col));
  lines_.splice(line, col, lines_[line].size() - col, pieces_[0]);
  // The k new lines are made in one step and then filled, so the lines below shift once instead of
  // once for each piece.
  lines_.insertEmpty(line + 1, k);
  for (std::size_t i = 1; i < k; ++i) lines_.assign(line + i, pieces_[i]);
  // Read before the tail is written and before the list of pieces may be freed below; the piece's
  // own length, without the old tail, is where the cursor belongs.
  const std::size_t endCol = pieces_[k].size();
  lines_.assign(line + k, tail);
  if (pieces_.capacity() > 4096) std::vector<std::string_view>().swap(pieces_);
  // The line's own end now ends its last piece; the new ends are the buffer's.
  for (std::size_t& b : bare_lf_) {
    if (b >= line) b += k;
  }
  noteSpan(line, 1, k + 1);
  return {line + k, endCol};
}

void TextBuffer::removeRange(Position start, Position end) {
  if (start.line == end.line) {
    lines_.splice(start.line, start.col, end.col - start.col, {});
    noteSpan(start.line, 1, 1);
    return;
  }
  lines_.splice(start.line, start.col, lines_[start.line].size() - start.col, lines_[end.line].substr(end.col));
  lines_.erase(start.line + 1, end.line - start.line);
  // The ends of lines start.line .. end.line - 1 went; end.line's end is now
  // the joined line's.
  if (!bare_lf_.empty()) {
    const std::size_t gone = end.line - start.line;
    std::erase_if(bare_lf_, [&](std::size_t b) { return b >= start.line && b < end.line; });
    for (std::size_t& b : bare_lf_) {
      if (b >= end.line) b -= gone;
    }
  }
  noteSpan(start.line, end.line - start.line + 1, 1);
}

// Called once the cursor has moved: `before` has to be captured ahead of the edit, while the state
// after it is read from `after` here. The current group is stamped on the record, and replayGroup
// later uses it to find what belongs to one undo step.
Edit TextBuffer::makeEdit(Position where, std::string text, CursorState before, const Cursor& after,
                          bool is_delete) const {
  Edit e;
  e.position = where;
  e.text = std::move(text);
  e.before.cursor = before;
  e.after.cursor = CursorState::of(after);
  e.timestamp = history.clock();
  e.group = history.group;
  e.is_delete = is_delete;
  return e;
}

// --- recorded edits ------------------------------------------------------------

Result<TextBuffer::EditResult> TextBuffer::insertAt(Cursor& cursor, std::string_view text, LineEnd breaks) {
  const bool crlf = breaks == LineEnd::crlf;
  // The remembered column for vertical moves belongs to the place before the edit, so the next
  // move up or down starts from the new column.
  cursor.goal_col.reset();
  clampCursor(cursor);
  // Both are copies, taken after clamping, because the record needs the old place once the cursor
  // has moved on.
  const Position start = cursor.position();
  const CursorState before = CursorState::of(cursor);
  Position end;
  try {
    end = placeText(start.line, start.col, text, crlf);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  cursor.line = end.line;
  cursor.col = end.col;
  // While recording is off the text and cursor change but nothing is pushed and no listener is
  // called from here.
  if (history.recording) {
    try {
      std::string copy;
      // Undo works out how much to remove from the recorded text, so it must match what was stored
      // in the lines. A carriage return dropped at a break has to be left out here too: "a\r\nb"
      // is recorded as "a\nb".
      if (crlf && std::memchr(text.data(), '\r', text.size())) {
        splitBreaks(text, true, pieces_);
        std::size_t n = pieces_.size() - 1;
        for (auto p : pieces_) n += p.size();
        copy.reserve(n);
        for (std::size_t i = 0; i < pieces_.size(); ++i) {
          if (i) copy.push_back('\n');
          copy += pieces_[i];
        }
      } else {
        copy.assign(text);
      }
      // An empty insertion leaves no record, which would otherwise be an undo step that does
      // nothing; the listeners are still called.
      if (!copy.empty()) history.pushEdit(makeEdit(start, std::move(copy), before, cursor, false));
    } catch (const std::bad_alloc&) {
      return EditResult{start, end, true};  // the insertion stands, unrecorded and unannounced
    }
    listeners.announce();
  }
  return EditResult{start, end, !text.empty()};
}

Result<void> TextBuffer::insertText(std::string_view text, LineEnd breaks) {
  // A read-only buffer reports success and stays unchanged, so a caller cannot tell this from the
  // result.
  if (read_only) return {};
  auto r = insertAt(cursors.primary(), text, breaks);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::optional<TextBuffer::EditResult> TextBuffer::deleteSelectionOf(Cursor& cursor) {
  if (read_only || !cursor.hasSelection()) return std::nullopt;
  cursor.goal_col.reset();
  clampCursor(cursor);
  const CursorState before = CursorState::of(cursor);
  const SelectionRange range = *cursor.selectionRange();
  std::optional<std::string> copy;
  // The text must be copied out before it is removed. If the copy runs out of memory it stays
  // empty of a value, and the deletion goes ahead without a record or an announcement.
  if (history.recording) copy = extractTextInternal(range.start_line, range.start_col, range.end_line, range.end_col);
  removeRange(range.start(), range.end());
  cursor.line = range.start_line;
  cursor.col = range.start_col;
  // With the anchor gone the cursor no longer has a selection, so typed text goes in at the start
  // of the deleted range.
  cursor.clearAnchor();
  if (history.recording && copy) {
    history.pushEdit(makeEdit(range.start(), std::move(*copy), before, cursor, true));
    listeners.announce();
  }
  // As a replacement: the text up to the range's end became nothing.
  return EditResult{range.end(), range.start(), range.start() != range.end()};
}

bool TextBuffer::deleteSelection() { return deleteSelectionOf(cursors.primary()).has_value(); }

std::optional<TextBuffer::EditResult> TextBuffer::deleteCharBeforeOf(Cursor& cursor) {
  if (read_only) return std::nullopt;
  cursor.goal_col.reset();
  clampCursor(cursor);
  const Position at = cursor.position();
  // At the start of the text there is nothing to remove, but the result still has a value, marked
  // as no change. The multi-cursor loop reads the result of each cursor and depends on that.
  if (at.line == 0 && at.col == 0) {
    announce();
    return EditResult{at, at, false};
  }
  CursorState before = CursorState::of(cursor);
  Position from;
  std::string removed;
  // At column 0 the break before the cursor is what goes: the range runs from the end of the
  // previous line to here, and a single line feed is recorded, whatever line end the file uses.
  if (at.col == 0) {
    from = {at.line - 1, lines_[at.line - 1].size()};
    removed = "\n";
    before.col = 0;
  } else {
    // The range begins at the boundary before the cursor, so more than one byte may go when the
    // character is encoded in several.
    from = {at.line, utf8::previousBoundary(lines_[at.line], at.col)};
    removed.assign(lines_[at.line], from.col, at.col - from.col);
  }
  removeRange(from, at);
  cursor.line = from.line;
  cursor.col = from.col;
  if (history.recording) {
    history.pushEdit(makeEdit(from, std::move(removed), before, cursor, true));
    listeners.announce();
  }
  return EditResult{at, from, true};
}

void TextBuffer::deleteCharBefore() { deleteCharBeforeOf(cursors.primary()); }

// --- whole-text replacement ---------------------------------------------------------

namespace {

// The position `bytes` further on from `p` in a text that runs on from it.
Position positionAfter(Position p, std::string_view bytes) {
  const std::size_t nl = bytes.rfind('\n');
  if (nl == std::string_view::npos) return {p.line, p.col + bytes.size()};
  const auto breaks = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  return {p.line + breaks, bytes.size() - nl - 1};
}

std::string joinLines(std::span<const std::string_view> lines) {
  // No lines give an empty string, and the test keeps the subtraction from wrapping. No line feed
  // follows the last line, so callers add one where they need it.
  std::size_t n = lines.empty() ? 0 : lines.size() - 1;
  for (auto l : lines) n += l.size();
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

// The text from `from` to `to` of `lines`, lines joined by line feeds (a
// start past the end gives nothing; an end past it, the rest). Throws
// std::bad_alloc.
std::string extractLines(const LineStore& lines, Position from, Position to) {
  std::size_t start_line = from.line, start_col = from.col, end_line = to.line, end_col = to.col;
  std::string out;
  if (start_line >= lines.size()) return out;
  // The end is pulled back to the end of the last line, which is what returns the rest of the text
  // for an end too far down.
  if (end_line >= lines.size()) end_line = lines.size() - 1, end_col = lines[end_line].size();
  if (start_line == end_line) {
    const std::string_view l = lines[start_line];
    const std::size_t e = std::min(end_col, l.size());
    if (start_col < e) out.assign(l, start_col, e - start_col);
    return out;
  }
  if (end_line < start_line) return out;
  std::size_t n = 0;
  // Counts a break for the last line too, so it sets aside one byte more than is filled.
  for (std::size_t i = start_line; i <= end_line; ++i) n += lines[i].size() + 1;
  out.reserve(n);
  const std::string_view first = lines[start_line];
  if (start_col < first.size()) out.append(first, start_col);
  out.push_back('\n');
  for (std::size_t i = start_line + 1; i < end_line; ++i) {
    out += lines[i];
    out.push_back('\n');
  }
  const std::string_view last = lines[end_line];
  out.append(last, 0, std::min(end_col, last.size()));
  return out;
}

}  // namespace

// Does the costly part of replacing a text, the diff and the steps, from `before` alone, without
// changing a buffer. The result fits a buffer holding the same lines as `before`, and is handed to
// replaceWholeText to be applied.
Result<PreparedText> PreparedText::prepare(const LineStore& before, std::string text) {
  try {
    PreparedText prepared;
    // The pieces and the prepared lines point into this string. Holding it through a shared
    // pointer keeps it in place when the prepared object is moved.
    prepared.text = std::make_shared<const std::string>(std::move(text));
    splitBreaks(*prepared.text, false, prepared.after);
    auto diffed = diffLines(before, prepared.after);
    if (!diffed) return std::unexpected(diffed.error());
    prepared.map = std::move(*diffed);
    const std::vector<std::string_view>& after = prepared.after;
    const LineMap& map = prepared.map;
    prepared.steps.reserve(map.hunks.size());
    // Bottom-up, as they are applied: the hunks below a hunk still stand as
    // `before` has them, and the lines count as many as the hunks above
    // left.
    std::size_t count = before.size();
    for (auto it = map.hunks.rbegin(); it != map.hunks.rend(); ++it) {
      const LineHunk& h = *it;
      const std::span<const std::string_view> added(after.data() + h.new_first, h.new_count);
      Position from, to;
      std::string replacement;
      // Lines replaced by lines: the range stops at the end of the last old line and leaves its
      // break in place, so the replacement needs no line feed at its end.
      if (h.old_count > 0 && h.new_count > 0) {
        const std::size_t last = h.old_first + h.old_count - 1;
        from = {h.old_first, 0};
        to = {last, before[last].size()};
        replacement = joinLines(added);
      } else if (h.old_count == 0) {
        if (h.old_first < count) {
          from = to = {h.old_first, 0};
          replacement = joinLines(added) + '\n';
        } else {
          from = to = {count - 1, before[count - 1].size()};
          replacement = '\n' + joinLines(added);
        }
      } else {
        const std::size_t end = h.old_first + h.old_count;
        if (end < count) {
          from = {h.old_first, 0};
          to = {end, 0};
        } else {
          const std::size_t above = h.old_first > 0 ? h.old_first - 1 : 0;
          from = {above, h.old_first > 0 ? before[above].size() : 0};
          to = {end - 1, before[end - 1].size()};
        }
      }
      // Hunks further up compare their positions with the text as it stands after this one, so the
      // count is carried along.
      count = count - h.old_count + h.new_count;
      const std::string old = extractLines(before, from, to);
      // Only the bytes that differ.
      const std::size_t shorter = std::min(old.size(), replacement.size());
      // Compared byte by byte, so a step can begin or end inside a character of several bytes; the
      // result is still exact because both sides share the bytes left out.
      std::size_t prefix = 0;
      while (prefix < shorter && old[prefix] == replacement[prefix]) ++prefix;
      std::size_t suffix = 0;
      // Stopping at shorter - prefix keeps the two ends from claiming the same byte. From "aa" to
      // "aaa" the prefix takes 2 and the suffix 0, which leaves "a" to insert and nothing to
      // remove.
      while (suffix < shorter - prefix && old[old.size() - 1 - suffix] == replacement[replacement.size() - 1 - suffix]) {
        ++suffix;
      }
      Step step;
      step.start = positionAfter(from, std::string_view(old).substr(0, prefix));
      step.removed = old.substr(prefix, old.size() - prefix - suffix);
      step.inserted = replacement.substr(prefix, replacement.size() - prefix - suffix);
      // Breaks are counted here, ahead of time, so that applying the steps can move line numbers
      // without reading their text again.
      step.removed_breaks = static_cast<std::size_t>(std::ranges::count(step.removed, '\n'));
      step.inserted_breaks = static_cast<std::size_t>(std::ranges::count(step.inserted, '\n'));
      prepared.steps.push_back(std::move(step));
    }
    // Without hunks the texts are equal and the lines are left unset; replaceWholeText returns on
    // an empty list of hunks before it would use them.
    if (!map.hunks.empty()) prepared.lines.assignShared(prepared.text, after);
    return prepared;
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

Result<LineMap> TextBuffer::replaceWholeText(std::string_view text) {
  // A map without hunks and with equal line counts tells the caller that every line stayed where
  // it was, which is the answer for a read-only buffer.
  LineMap map;
  map.old_lines = map.new_lines = lines_.size();
  if (read_only) return map;
  auto prepared = PreparedText::prepare(lines_, std::string(text));
  if (!prepared) return std::unexpected(prepared.error());
  return replaceWholeText(std::move(*prepared));
}

Result<LineMap> TextBuffer::replaceWholeText(PreparedText&& prepared) {
  LineMap map;
  map.old_lines = map.new_lines = lines_.size();
  if (read_only) return map;
  // Prepared against another text: nothing fits.
  if (prepared.map.old_lines != lines_.size()) return std::unexpected(Error::InvalidArgument);
  try {
    const std::vector<std::string_view>& after = prepared.after;
    map = prepared.map;
    // An equal text leaves the cursors, the history and the listeners alone.
    if (map.hunks.empty()) return map;

    // Where every cursor goes, worked out on the old lines.
    auto place = [&](std::size_t line, std::size_t col) -> Position {
      line = std::min(line, lines_.size() - 1);
      // No hunk means the line itself is unchanged, so its number is mapped and its column kept.
      const LineHunk* h = map.hunkOf(line);
      Position p;
      if (!h) {
        p = {map.mapLine(line), col};
      } else if (h->new_count == 0) {
        // The line went: the start of the line that followed it.
        p = h->new_first < after.size() ? Position{h->new_first, 0} : Position{after.size() - 1, after.back().size()};
      } else {
        p.line = h->new_first + std::min(line - h->old_first, h->new_count - 1);
        p.col = mapColumn(lines_[line], after[p.line], col);
      }
      p.col = utf8::snapToBoundary(after[p.line], std::min(p.col, after[p.line].size()));
      return p;
    };
    auto mapCursor = [&](const Cursor& c) {
      Cursor out;
      const Position p = place(c.line, c.col);
      out.line = p.line;
      out.col = p.col;
      // An anchor is carried over when there is a real selection; one without a selection is
      // dropped.
      if (c.hasSelection()) {
        const Position a = place(*c.anchor_line, *c.anchor_col);
        out.setAnchor(a.line, a.col);
      }
      return out;
    };
    std::vector<Cursor> mapped;
    mapped.reserve(cursors.size());
    for (const Cursor& c : cursors.cursors) mapped.push_back(mapCursor(c));
    EditState before;
    before.cursor = CursorState::of(cursors.primary());
    for (std::size_t i = 1; i < cursors.size(); ++i) before.others.push_back(CursorState::of(cursors.cursors[i]));
    EditState afterState;
    afterState.cursor = CursorState::of(mapped.front());
    for (std::size_t i = 1; i < mapped.size(); ++i) afterState.others.push_back(CursorState::of(mapped[i]));

    const bool recording = history.recording;
    // Lives until the method returns. Each record below is stamped with history.group, and
    // replayGroup plays neighbouring records of one group together, so the whole replacement is
    // undone at once.
    UndoGroup group(*this);
    bool first = true;
    auto record = [&](Position where, std::string bytes, bool isDelete) {
      if (!recording) return;
      Edit e;
      e.position = where;
      e.text = std::move(bytes);
      e.before.cursor = before.cursor;
      e.after.cursor = afterState.cursor;
      // Undo plays the group from the newest record back and restores the cursors from the last
      // one played, which is this first one. The other cursors are therefore stored here and not
      // in every record.
      if (first) e.before.others = before.others, first = false;
      e.timestamp = history.clock();
      e.group = history.group;
      e.is_delete = isDelete;
      history.pushEdit(std::move(e), /*mergeable=*/false);
    };
    // The prepared lines are the new text: what applying each step in turn
    // (bottom-up, so every hunk's old line numbers still hold) would leave.
    // The steps' bookkeeping is done as those edits would do it: the bare
    // line feeds move with the lines, the trackers hear every change.
    if (prepared.lines.size() != after.size()) return std::unexpected(Error::InvalidArgument);
    // The work is done on a copy, so running out of memory in the loop leaves the buffer's own
    // list as it was.
    std::vector<std::size_t> bare = bare_lf_;
    for (const PreparedText::Step& step : prepared.steps) {
      if (!step.removed.empty()) {
        const std::size_t gone = step.removed_breaks;
        if (gone > 0 && !bare.empty()) {
          const std::size_t end = step.start.line + gone;
          std::erase_if(bare, [&](std::size_t b) { return b >= step.start.line && b < end; });
          for (std::size_t& b : bare) {
            if (b >= end) b -= gone;
          }
        }
        // A step that both removes and inserts is noted as two changes, first the shrinking to one
        // line and then the growth, in the order the separate edits would have had.
        noteSpan(step.start.line, gone + 1, 1);
      }
      if (!step.inserted.empty()) {
        const std::size_t k = step.inserted_breaks;
        for (std::size_t& b : bare) {
          if (k > 0 && b >= step.start.line) b += k;
        }
        noteSpan(step.start.line, 1, k + 1);
      }
    }
    bare_lf_ = std::move(bare);
    swap(lines_, prepared.lines);
    try {
      // Recorded bottom-up, with each removal ahead of the insertion at the same start. Redo plays
      // them in this order and undo in reverse, so each position fits the text at the moment it is
      // used.
      for (PreparedText::Step& step : prepared.steps) {
        if (!step.removed.empty()) record(step.start, std::move(step.removed), true);
        if (!step.inserted.empty()) record(step.start, std::move(step.inserted), false);
      }
    } catch (const std::bad_alloc&) {
      // Part of the rewrite recorded would undo the wrong lines: the
      // history goes, the new text and the cursors on it stay.
      history.undo_stack.clear();
      history.redo_stack.clear();
      cursors.cursors = std::move(mapped);
      cursors.merge();
      announce();
      return std::unexpected(Error::OutOfMemory);
    }
    if (recording && !first) {
      // The newest record restores every cursor on redo.
      history.undo_stack.modify(history.undo_stack.size() - 1, [&](Edit& e) { e.after = afterState; });
    }
    // The new cursors go in after the swap of the lines, because they were placed for the new
    // text; the listeners are called once, when text, history and cursors agree.
    cursors.cursors = std::move(mapped);
    cursors.merge();
    announce();
    return map;
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

// --- multi-cursor edits ----------------------------------------------------------
//
// Cursors are processed bottom-most first, so an edit never moves a cursor not
// yet processed; the processed ones follow the text they stand in. Those all
// lie at or after the edit point: the ones on the edit's line get their column
// moved at once, the lines of all of them are moved by one running offset that
// is added when the walk ends, so a keystroke at n cursors costs O(n) shifts.

TextBuffer::MultiCursorState TextBuffer::saveMultiCursorState() const {
  // Must run before the edits and before the sort: it notes where the history stands and reads the
  // cursors by their place in the list.
  MultiCursorState s;
  s.mark = history.mark();
  s.primary = CursorState::of(cursors.primary());
  s.others.reserve(cursors.size() - 1);
  for (std::size_t i = 1; i < cursors.size(); ++i) s.others.push_back(CursorState::of(cursors.cursors[i]));
  return s;
}

void TextBuffer::patchMultiCursorUndoState(MultiCursorState saved) {
  const std::size_t added = history.appendedSince(saved.mark);
  if (added == 0 || history.undo_stack.empty()) return;
  const std::size_t size = history.undo_stack.size();
  // The oldest record these edits added: with 10 records of which 3 are new it is index 7. If more
  // were added than the stack now holds, it is the oldest one left.
  const std::size_t first = added <= size ? size - added : 0;
  history.undo_stack.modify(first, [&](Edit& e) {
    // Undoing the group ends on this record, so it gets all the cursors as they were before the
    // command; the newest record gets them as they are now, for redo.
    e.before.cursor = saved.primary;
    e.before.others = std::move(saved.others);
    e.before.others.shrink_to_fit();
  });
  history.undo_stack.modify(size - 1, [&](Edit& e) {
    e.after.cursor = CursorState::of(cursors.primary());
    e.after.others.clear();
    e.after.others.reserve(cursors.size() - 1);
    for (std::size_t i = 1; i < cursors.size(); ++i) e.after.others.push_back(CursorState::of(cursors.cursors[i]));
  });
}

namespace {

// Applies the lazy line offset and the column shift of one edit to the
// processed cursors [0, i) (see above). Returns the new offset.
std::size_t shiftProcessed(std::vector<Cursor>& cs, std::size_t i, std::size_t offset, Position b, Position c) {
  // Walks back from the cursor handled just before, the nearest one in the text, and stops at the
  // first that is not on the edit's line. After typing "x" at (2,5) and then at (2,3), the earlier
  // cursor at (2,6) moves to (2,7).
  for (std::size_t j = i; j-- > 0;) {
    Cursor& o = cs[j];
    if (o.line + offset != b.line || o.col < b.col) break;
    o.col = o.col - b.col + c.col;
  }
  // Joining lines makes the difference negative, and the unsigned value wraps. That is intended:
  // the additions wrap back the same way, so the lines come out right once the offset is added.
  const std::size_t next = offset + (c.line - b.line);
  cs[i].line -= next;  // stored relative to the offset like the others
  return next;
}

// Until this has run, the line of a processed cursor is relative to the running offset and is not
// a position in the text.
void finishOffsets(std::vector<Cursor>& cs, std::size_t processed, std::size_t offset) {
  for (std::size_t j = 0; j < processed; ++j) cs[j].line += offset;
}

}  // namespace

Result<void> TextBuffer::insertTextMulti(std::string_view text) {
  if (cursors.size() < 2) return insertText(text);
  if (read_only) return {};
  // Cursors are brought into range and merged before anything is saved or edited, so that two at
  // the same place do not both insert.
  for (auto& c : cursors.cursors) clampCursor(c);
  cursors.merge();
  auto saved = saveMultiCursorState();
  auto& cs = cursors.cursors;
  CursorSet::sortDescending(cs);
  std::size_t offset = 0;
  Result<void> result;
  std::size_t i = 0;
  for (; i < cs.size(); ++i) {
    // Breaks are taken as plain line feeds here, so a carriage return in `text` stays in the line
    // as an ordinary byte.
    auto r = insertAt(cs[i], text, LineEnd::lf);
    if (!r) {
      result = std::unexpected(r.error());
      break;
    }
    offset = shiftProcessed(cs, i, offset, r->before, r->after);
  }
  // After a failure `i` is the cursor that failed. It and those after it were not stored relative
  // to the offset, so they must not have it added; the insertions already made stay and are
  // patched into the history below.
  finishOffsets(cs, i, offset);
  cursors.merge();
  patchMultiCursorUndoState(std::move(saved));
  return result;
}

void TextBuffer::deleteCharBeforeMulti() {
  if (cursors.size() < 2) return deleteCharBefore();
  if (read_only) return;
  for (auto& c : cursors.cursors) clampCursor(c);
  cursors.merge();
  auto saved = saveMultiCursorState();
  auto& cs = cursors.cursors;
  CursorSet::sortDescending(cs);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    auto r = deleteCharBeforeOf(cs[i]);
    // The result can be read without a test: the one case without a value is a read-only buffer,
    // which returned above.
    offset = shiftProcessed(cs, i, offset, r->before, r->after);
  }
  finishOffsets(cs, cs.size(), offset);
  cursors.merge();
  patchMultiCursorUndoState(std::move(saved));
}

bool TextBuffer::deleteSelectionMulti() {
  if (cursors.size() < 2) return deleteSelection();
  if (read_only) return false;
  auto& cs = cursors.cursors;
  for (auto& c : cs) clampCursor(c);

  // Overlapping selections are joined first, so that no text is deleted twice. This can leave a
  // single cursor, which then takes the ordinary path.
  cursors.joinOverlappingSelections();
  cursors.merge();
  if (cs.size() < 2) return deleteSelection();

  auto saved = saveMultiCursorState();
  CursorSet::sortDescending(cs);
  bool any = false;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    // A cursor without a selection deletes nothing, but stays in the list and is still moved by
    // the deletions made after it.
    if (!cs[i].hasSelection()) continue;
    auto r = deleteSelectionOf(cs[i]);
    if (!r) continue;
    any = true;
    const Position b = r->before, c = r->after;
    // Every processed cursor is moved at once here, its anchor included, rather than through the
    // running offset. The lines are therefore true positions throughout, and there is nothing to
    // finish after the loop.
    for (std::size_t j = 0; j < i; ++j) {
      Cursor& o = cs[j];
      shiftPosition(o.line, o.col, b, c);
      if (o.anchor_line) {
        std::size_t al = *o.anchor_line, ac = o.anchor_col.value_or(0);
        shiftPosition(al, ac, b, c);
        o.anchor_line = al;
        o.anchor_col = ac;
      }
    }
  }
  cursors.merge();
  // The saved cursors are written into the history after a deletion has happened; otherwise there
  // is no record of this command to hold them.
  if (any) patchMultiCursorUndoState(std::move(saved));
  return any;
}

// --- reading ---------------------------------------------------------------------

std::optional<std::string> TextBuffer::extractTextInternal(std::size_t start_line, std::size_t start_col,
                                                           std::size_t end_line, std::size_t end_col) const {
  // Running out of memory becomes a missing value, which deleteSelectionOf can tell apart from an
  // empty text.
  try {
    return extractLines(lines_, {start_line, start_col}, {end_line, end_col});
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// --- raw edits ----------------------------------------------------------------------

void TextBuffer::rawInsertAt(std::size_t line, std::size_t col, std::string_view text) {
  // The raw edits change the lines and note the spans, but leave cursors, history and listeners
  // alone; replayGroup sees to those once for a whole group.
  if (line >= lines_.size()) return;
  try {
    placeText(line, std::min(col, lines_[line].size()), text, false);
  } catch (const std::bad_alloc&) {
  }
}

// The text serves as a measure and is not compared with what the buffer holds. From (2,3),
// "ab\ncd" ends at (3,2), and "abc" ends at (2,6).
void TextBuffer::rawDeleteText(std::size_t line, std::size_t col, std::string_view text) {
  std::size_t endLine = line;
  std::size_t endCol = col;
  std::size_t rest = 0;  // bytes after the last line feed
  const char* p = text.data();
  const char* end = p + text.size();
  const char* after = p;
  while (const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
    ++endLine;
    p = after = static_cast<const char*>(nl) + 1;
  }
  rest = static_cast<std::size_t>(end - after);
  endCol = endLine == line ? col + rest : rest;
  // If the measured end lies below the last line nothing is removed at all, whereas a column too
  // far right is cut to the end of its line.
  if (endLine >= lines_.size()) return;
  const std::size_t startCol = std::min(col, lines_[line].size());
  if (endLine == line) {
    const std::size_t e = std::min(endCol, lines_[line].size());
    if (startCol < e) removeRange({line, startCol}, {line, e});
    return;
  }
  removeRange({line, startCol}, {endLine, std::min(endCol, lines_[endLine].size())});
}

// --- moves ---------------------------------------------------------------------------

void TextBuffer::moveCursorLeft() {
  Cursor& c = primary();
  c.goal_col.reset();
  if (c.line >= lines_.size()) return;
  if (c.col == 0) {
    // The line is changed first, so the size read next is that of the line above.
    if (c.line > 0) c.line -= 1, c.col = lines_[c.line].size();
    return;
  }
  c.col = utf8::previousBoundary(lines_[c.line], c.col);
}

void TextBuffer::moveCursorRight() {
  Cursor& c = primary();
  c.goal_col.reset();
  if (c.line >= lines_.size()) return;
  const std::string_view l = lines_[c.line];
  if (c.col < l.size()) {
    c.col = utf8::nextBoundary(l, c.col);
  } else if (c.line + 1 < lines_.size()) {
    c.line += 1, c.col = 0;
  }
}

void TextBuffer::moveCursorWordRight() {
  Cursor& c = primary();
  c.goal_col.reset();
  if (c.line >= lines_.size()) return;
  const std::string_view l = lines_[c.line];
  if (c.col >= l.size()) {
    if (c.line + 1 < lines_.size()) c.line += 1, c.col = 0;
    return;
  }
  std::size_t i = c.col;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(l[k]); };
  // A run of word bytes is passed as one, any other byte singly, and then the blanks that follow:
  // in "foo  bar" the cursor goes from 0 to 5. A word that reaches the end of the line stops
  // there.
  if (utf8::isWordByte(at(i))) {
    while (i < l.size() && utf8::isWordByte(at(i))) ++i;
    if (i >= l.size()) {
      c.col = i;
      return;
    }
  } else {
    ++i;
  }
  while (i < l.size() && utf8::isBlank(at(i))) ++i;
  c.col = i;
}

void TextBuffer::moveCursorWordLeft() {
  Cursor& c = primary();
  c.goal_col.reset();
  if (c.line >= lines_.size()) return;
  if (c.col == 0) {
    if (c.line > 0) c.line -= 1, c.col = lines_[c.line].size();
    return;
  }
  const std::string_view l = lines_[c.line];
  std::size_t i = std::min(c.col, l.size());
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(l[k]); };
  while (i > 0 && utf8::isBlank(at(i - 1))) --i;
  // The reverse of the move to the right, with the blanks passed first: in "foo  bar" the cursor
  // goes from 5 back over the blanks to 3 and then to 0. A line of blanks up to the cursor leads
  // to column 0.
  if (i > 0) {
    if (utf8::isWordByte(at(i - 1))) {
      while (i > 0 && utf8::isWordByte(at(i - 1))) --i;
    } else {
      --i;
    }
  }
  c.col = i;
}

void TextBuffer::moveCursorUp() {
  Cursor& c = primary();
  if (c.line == 0) return;
  // The first vertical move remembers its column and later ones reuse it. From column 10 through a
  // line of 4 bytes to one of 20, the cursor stands at 4 and then at 10 again.
  const std::size_t goal = c.goal_col.value_or(c.col);
  c.goal_col = goal;
  c.line = std::min(c.line - 1, lines_.size() - 1);
  c.col = snapColumn(c.line, std::min(goal, lines_[c.line].size()));
}

void TextBuffer::moveCursorDown() {
  Cursor& c = primary();
  if (c.line + 1 >= lines_.size()) return;
  const std::size_t goal = c.goal_col.value_or(c.col);
  c.goal_col = goal;
  c.line += 1;
  // The goal is a byte column taken from another line, so here it may fall past the end or inside
  // a character; it is cut and then snapped, while the goal itself stays unchanged.
  c.col = snapColumn(c.line, std::min(goal, lines_[c.line].size()));
}

namespace {

// The single moves act on the primary cursor, so each other cursor is swapped into the first
// place, moved and swapped back, which keeps the order of the list. Merging waits until the end,
// since it could change the list during the loop.
template <typename Move>
void moveEvery(CursorSet& set, Move move) {
  move();
  auto& cs = set.cursors;
  for (std::size_t i = 1; i < cs.size(); ++i) {
    std::swap(cs[0], cs[i]);
    move();
    std::swap(cs[0], cs[i]);
  }
  set.merge();
}

}  // namespace

void TextBuffer::moveCursorsLeft() {
  moveEvery(cursors, [this] { moveCursorLeft(); });
}
void TextBuffer::moveCursorsRight() {
  moveEvery(cursors, [this] { moveCursorRight(); });
}

// --- undo and redo -------------------------------------------------------------------

void TextBuffer::restoreCursors(const EditState& state) {
  // The reference points into the list, whose storage the reserve below may move, so the primary
  // is written first and `p` is not used after that.
  Cursor& p = cursors.primary();
  state.cursor.applyTo(p);
  cursors.cursors.resize(1);
  cursors.cursors.reserve(state.others.size() + 1);
  for (const auto& o : state.others) cursors.cursors.push_back(o.toCursor());
}

// Undo and redo are one walk with the stacks swapped: the newest group of
// `from` is played (backwards for undo, forwards for redo) and moved onto
// `to`, without merging or limits, and the cursors return to where that
// group left them.
void TextBuffer::replayGroup(EditStack& from, EditStack& to, bool backwards) {
  if (read_only || from.empty()) return;
  const std::uint32_t g = from.back().group;
  const bool wasRecording = history.recording;
  // Recording stays off until the listeners have been called, so an insertion or deletion made by
  // one of them during the replay is not recorded either.
  history.recording = false;
  while (!from.empty() && from.back().group == g) {
    Edit e = from.pop();
    // Undoing a deletion inserts its text again, as redoing an insertion does.
    if (e.is_delete == backwards) {
      rawInsertAt(e.position.line, e.position.col, e.text);
    } else {
      rawDeleteText(e.position.line, e.position.col, e.text);
    }
    // Each record goes onto the other stack as it is played, which reverses the group, so the
    // opposite replay takes it off in the right order.
    to.push(std::move(e));
  }
  // The last record played is now on top: the group's oldest after an undo, its newest after a
  // redo. Those are the two records into which the multi-cursor edits write the full set of
  // cursors.
  restoreCursors(backwards ? to.back().before : to.back().after);
  listeners.announce();
  history.recording = wasRecording;
}

// Ends the run when the cursor is no longer where the newest record left it, or when there are
// several cursors. If that record is from another group there is no run of the current one to end.
void TextBuffer::endRunIfMoved() noexcept {
  if (history.undo_stack.empty()) return;
  const Edit& top = history.undo_stack.back();
  if (top.group != history.group) return;
  const Position at{top.after.cursor.line, top.after.cursor.col};
  if (cursors.size() > 1 || primary().position() != at) history.endRun();
}

// Replays this buffer's own history without asking linked_steps, which undo and redo do first.
void TextBuffer::replay(bool undo) {
  if (undo) {
    replayGroup(history.undo_stack, history.redo_stack, true);
  } else {
    replayGroup(history.redo_stack, history.undo_stack, false);
  }
}

void TextBuffer::undo() {
  // The newest group is offered to linked_steps before anything is played. If it answers true the
  // step counts as done, and replaying here as well would undo a second group; otherwise the
  // buffer plays its own.
  if (linked_steps && !read_only && !history.undo_stack.empty() &&
      linked_steps->play(*this, history.undo_stack.back().group, true)) {
    return;
  }
  replay(true);
}

void TextBuffer::redo() {
  if (linked_steps && !read_only && !history.redo_stack.empty() &&
      linked_steps->play(*this, history.redo_stack.back().group, false)) {
    return;
  }
  replay(false);
}

// --- geometry -------------------------------------------------------------------------

std::size_t TextBuffer::colFromVisualXWithCollapse(std::string_view line, std::optional<HiddenRange> hidden,
                                                   float x, float cell_width,
                                                   unsigned tab_width) {
  const float tab = cell_width * static_cast<float>(tab_width);
  float left = 0;
  std::size_t col = 0;
  while (col < line.size()) {
    // The byte at the start of the hidden range still takes up its cell, and those after it have
    // no width. With a range from 2 to 10, column 2 is one cell wide and the next visible column
    // is 10.
    if (hidden && col > hidden->start && col < hidden->end) {
      ++col;
      continue;
    }
    const auto b = static_cast<unsigned char>(line[col]);
    const float w = b == '\t' ? tab : cell_width;
    // The middle of a cell decides between its two sides: with cells 8 wide, x = 11 gives column 1
    // and x = 13 gives column 2. Past the middle of the last cell the result is the end of the
    // line.
    if (x < left + w / 2) return col;
    left += w;
    col = b == '\t' ? col + 1 : utf8::nextBoundary(line, col);
  }
  return line.size();
}

void snapCursorToIdStart(TextBuffer& buffer, std::span<const CollapsedId> ids, bool skip_collapsed_ids) {
  if (!skip_collapsed_ids) return;
  Cursor& c = buffer.primary();
  // The search needs `ids` sorted by line and looks at the first entry found for the cursor's
  // line. For an id at 4 with length 6, columns 5 to 9 move to 4, while 4 and 10 stay because they
  // lie on its edges.
  auto it = std::lower_bound(ids.begin(), ids.end(), c.line,
                             [](const CollapsedId& id, std::size_t line) { return id.line < line; });
  if (it == ids.end() || it->line != c.line) return;
  if (it->start < c.col && c.col < it->start + it->length) c.col = it->start;
}

}  // namespace core
