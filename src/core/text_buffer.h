// The text of one open file: byte lines without terminators (at least one),
// the cursor set, the undo history, a change signal and a read-only flag.
//
// Every editing path changes text through the operations here. The recorded
// ones (insertText, deleteSelection, deleteCharBefore and their multi-cursor
// forms) push an undo Edit and announce the change to the listeners, both only
// while recording is on. The raw ones (rawInsertAt, rawDeleteText) only change
// lines; undo and redo replay through them. Every change of any kind reports
// the lines it touched to the attached span trackers (core/change_span.h).
// With read_only set no operation changes text; cursor moves still work.
//
// Positions are (line, byte column), 0-based. Text is stored as it came and is
// not checked for UTF-8, but every mutation first clamps its cursor and anchor
// into the buffer and back to a sequence start, so an edit never splits a
// sequence of well-formed text. Character moves step over whole sequences;
// word moves step byte by byte.
//
// Line ends: lines break at line feeds only. A buffer loaded from a file
// remembers the file's line-end style (LF or CR LF, from its first line end)
// and gives the file back in it (fileText): in a CR LF file the carriage
// return of each line end is not part of the line, and a line that ended in
// a lone line feed is remembered as such. Every other carriage return is an
// ordinary byte of its line and stays where it is. Inserted text breaks at
// line feeds (clipboard text may count a CR LF pair as one break); recorded
// texts hold line feeds for the breaks.
//
// The buffer knows nothing of files or screens. Build it in place (it is
// neither copied nor moved: listeners and trackers hold its address).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/change_span.h"
#include "core/cursor.h"
#include "core/cursor_set.h"
#include "core/line_map.h"
#include "core/line_store.h"
#include "core/signal.h"
#include "core/undo_history.h"
#include "utils/result.h"

namespace core {

// Bytes of a line that take no width (a collapsed line ID): those strictly
// between start and end.
struct HiddenRange {
  std::size_t start = 0;
  std::size_t end = 0;
};

// A collapsed line ID of the editor: `length` bytes from `start` on `line`.
struct CollapsedId {
  std::size_t line = 0;
  std::size_t start = 0;
  std::size_t length = 0;
};

// How a text's lines end on disk.
enum class LineEnd : std::uint8_t { lf, crlf };

// The text of a buffer as it stood at one moment, taken on the buffer's
// thread (cheaply: the loaded bytes are shared, see LineStore::snapshot) and
// read anywhere: its file text is joined where it is needed.
struct TextSnapshot {
  LineStore lines;
  LineEnd line_end = LineEnd::lf;
  std::vector<std::size_t> bare_lf;
  // The whole text as its file holds it (TextBuffer::fileText).
  std::string fileText() const;
};

// A whole-text replacement worked out away from the buffer: the new text
// split into lines and how they differ from the text it was prepared
// against (a snapshot of the buffer). Applied to a buffer that still holds
// that text, it costs only the lines that differ.
struct PreparedText {
  std::shared_ptr<const std::string> text;  // lines joined by line feeds; `after` views it
  std::vector<std::string_view> after;
  // The new text's lines as the buffer keeps them (views into `text`), built
  // where the text was prepared: the buffer swaps them in rather than
  // splitting and copying the new lines itself.
  LineStore lines;
  LineMap map;
  // The edit each hunk makes, last hunk first (the order they are applied
  // in, so that every position holds in the text as it then stands): only
  // the bytes that differ, removed at `start` and the new ones put there.
  // Worked out with the diff, so that taking them costs the buffer no copy
  // or comparison of the old and new texts.
  struct Step {
    Position start;
    std::string removed;
    std::string inserted;
    std::size_t removed_breaks = 0;   // line feeds in `removed`
    std::size_t inserted_breaks = 0;  // and in `inserted`
  };
  std::vector<Step> steps;
  // Prepares `text` against `before`.
  static Result<PreparedText> prepare(const LineStore& before, std::string text);
};

class TextBuffer {
 public:
  TextBuffer();
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  CursorSet cursors;
  UndoHistory history;  // undo and redo stacks, group, recording
  Signal listeners;
  bool read_only = false;
  // The line end written after each line (but the last) by fileText; set by
  // load from the file's first line end, LF for a text without one.
  LineEnd line_end = LineEnd::lf;

  const LineStore& lines() const noexcept { return lines_; }
  std::size_t lineCount() const noexcept { return lines_.size(); }
  std::string_view line(std::size_t i) const noexcept { return lines_[i]; }
  // The whole text, lines joined with line feeds.
  std::string text() const;
  // The whole text as its file holds it: each line followed by its line end
  // (the buffer's style, or a lone line feed where the file had one), none
  // after the last line.
  std::string fileText() const;
  // `text` (lines joined by line feeds, as text() gives them) with the line
  // ends of this buffer's lines of the same number: how the file would hold
  // it. For texts that keep the buffer's lines (IDs stamped into them).
  std::string fileTextOf(std::string_view text) const;
  // The style of a file's text: CR LF when its first line feed follows a
  // carriage return, else LF.
  static LineEnd detectLineEnd(std::string_view fileText) noexcept;
  // `text` (lines joined by line feeds) with each line feed that is not
  // already one written as `end`.
  static std::string withLineEnds(std::string_view text, LineEnd end);
  // A CR LF file's text as the buffer holds it: the carriage return of each
  // CR LF pair left out.
  static std::string withoutLineEndCrs(std::string_view fileText);
  // The lines of a CR LF file text that end in a lone line feed (none for
  // an LF text).
  static std::vector<std::size_t> bareLineFeedsOf(std::string_view fileText);
  // The lines that end in a lone line feed in a CR LF buffer, ascending.
  const std::vector<std::size_t>& bareLineFeeds() const noexcept { return bare_lf_; }
  // Sets them (indices past the last line end are dropped).
  void setBareLineFeeds(std::vector<std::size_t> lines);
  Cursor& primary() noexcept { return cursors.primary(); }
  const Cursor& primary() const noexcept { return cursors.primary(); }

  // Every change's span since the owner last took them, whoever else
  // listens: the shell's change marks rehash only these lines.
  SpanTracker change_spans;

  // Span trackers receive every change's span until detached.
  void attachTracker(SpanTracker* tracker);
  void detachTracker(SpanTracker* tracker);

  // Replaces the whole text with a file's: nothing recorded or announced,
  // both undo stacks emptied, one cursor at (0, 0); the line-end style and
  // the lone line feeds of a CR LF file are taken from the text. Ignores
  // read_only (the shell loads built-in documents before setting it).
  Result<void> load(std::string_view text);
  // As load, the lines reading their bytes from `text` itself, which the
  // buffer keeps (lines().sharedBlock()) instead of copying it.
  Result<void> load(std::shared_ptr<const std::string> text);
  // The same as load with the text of `loaded` (a buffer filled off this
  // thread), whose lines move here; `loaded` keeps this buffer's old lines.
  void adoptLines(TextBuffer& loaded);

  // --- recorded edits at the primary cursor ---------------------------------
  // Inserts at the primary cursor and moves it to the end of the insertion;
  // anchors stay. Line feeds break and every other byte is kept, carriage
  // returns too (text taken from a buffer goes back byte for byte); with
  // `breaks` CR LF (text from the clipboard, a CR LF file's text) a carriage
  // return right before a line feed belongs to the break and is left out.
  // Error: OutOfMemory (what was inserted stays; nothing is recorded or
  // announced).
  Result<void> insertText(std::string_view text, LineEnd breaks = LineEnd::lf);
  // Deletes the primary selection; true when there was one.
  bool deleteSelection();
  // Backspace: one character, or the line break before the cursor.
  void deleteCharBefore();

  // Replaces the whole text with `text` (line breaks read as insertText reads
  // them) by changing only the lines that differ: each changed run of lines
  // (LineMap) becomes one deletion and one insertion of just the bytes that
  // differ, recorded in an undo group of their own, so one undo restores the
  // old text and the cursors as they were, and undo and redo touch only what
  // changed. Every cursor and its anchor move onto the text they stood on
  // (LineMap::mapLine, mapColumn). One announcement when anything changed.
  // With recording off nothing is recorded or announced (a reload). Returns
  // how the lines moved; nothing changes while read_only. Error: OutOfMemory
  // (the text is either untouched or wholly replaced, and then, when its
  // edits could not all be recorded, the undo history is emptied).
  // `text` is the lines joined by line feeds (every other byte, carriage
  // returns too, belongs to its line); the lines keep their line ends.
  Result<LineMap> replaceWholeText(std::string_view text);
  // The same with the diff already made (PreparedText::prepare against this
  // buffer's lines as they are now); its edits' bytes move into the undo
  // history and its lines become the buffer's. What it leaves in `prepared`
  // (the lines replaced, the views of the new ones) is the caller's to free:
  // a large text's take a frame's time to give back.
  Result<LineMap> replaceWholeText(PreparedText&& prepared);
  // The text as it stands, to be read on another thread.
  TextSnapshot snapshot() const;

  // --- recorded edits at every cursor (one step for undo when the caller
  // brackets them in one group) -----------------------------------------------
  Result<void> insertTextMulti(std::string_view text);
  bool deleteSelectionMulti();
  void deleteCharBeforeMulti();

  // --- reading -------------------------------------------------------------------
  // The text of a range, lines joined with line feeds; end columns past a
  // line's end are taken as its length. None when memory runs out.
  std::optional<std::string> extractTextInternal(std::size_t start_line, std::size_t start_col,
                                                 std::size_t end_line, std::size_t end_col) const;
  // The same; std::string keeps a zero byte after its text (c_str()).
  std::optional<std::string> extractTextZ(std::size_t start_line, std::size_t start_col, std::size_t end_line,
                                          std::size_t end_col) const {
    return extractTextInternal(start_line, start_col, end_line, end_col);
  }

  // --- raw edits: no cursors, undo or listeners --------------------------------
  // Inserts at (line, col), the column clamped to the line; line feeds split,
  // every other byte (carriage returns too) is inserted. Nothing past the last
  // line.
  void rawInsertAt(std::size_t line, std::size_t col, std::string_view text);
  // Removes `text` that was inserted at (line, col). Nothing when it would
  // end past the last line.
  void rawDeleteText(std::size_t line, std::size_t col, std::string_view text);

  // --- moves -------------------------------------------------------------------
  void moveCursorLeft();
  void moveCursorRight();
  void moveCursorWordLeft();
  void moveCursorWordRight();
  // Vertical moves keep a goal column; the column lands on a sequence start.
  void moveCursorUp();
  void moveCursorDown();
  // The single moves at every cursor, then a merge.
  void moveCursorsLeft();
  void moveCursorsRight();

  // --- undo ---------------------------------------------------------------------
  // A step that reached beyond this buffer (a rename that changed other files
  // too) is undone and redone by whoever made it: all of it, everywhere, or
  // none of it with the writer told why.
  class LinkedSteps {
   public:
    virtual ~LinkedSteps() = default;
    // Whether `group` (the newest of `buffer`'s undo stack, or of its redo
    // stack when !undo) is one of its steps; when it is, the step has been
    // played (this buffer's part through replay) or refused.
    virtual bool play(TextBuffer& buffer, std::uint32_t group, bool undo) = 0;
  };
  LinkedSteps* linked_steps = nullptr;  // not owned

  // The newest group of the undo (redo) stack; a linked step goes to its
  // owner.
  void undo();
  void redo();
  // The newest group of this buffer alone.
  void replay(bool undo);
  // Typing is about to go on at the primary cursor: when that cursor is not
  // where the newest record left it (a click, a key, a search or a jump moved
  // it), the run of typing there is over and the new text starts a step of
  // its own (UndoHistory::endRun).
  void endRunIfMoved() noexcept;
  // Bracket for a multi-cursor edit: remember the mark and state before it,
  // and afterwards patch its first and last record so that one undo or redo
  // restores every cursor.
  struct MultiCursorState {
    UndoMark mark;
    CursorState primary;
    std::vector<CursorState> others;
  };
  MultiCursorState saveMultiCursorState() const;
  void patchMultiCursorUndoState(MultiCursorState saved);

  // --- geometry helpers ------------------------------------------------------------
  // The column under x (from the start of the line's text): the first cell
  // whose middle lies right of x, else the line's length. A tab is cell_width
  // times `tab_width` (the tab width setting); every other sequence one cell;
  // bytes strictly inside `hidden` take no width.
  static std::size_t colFromVisualXWithCollapse(std::string_view line, std::optional<HiddenRange> hidden, float x,
                                                float cell_width, unsigned tab_width);

  // The clamping every mutation applies first: line and column into the
  // buffer, the column back to a sequence start; the same for the anchor.
  void clampCursor(Cursor& cursor) const noexcept;
  std::size_t snapColumn(std::size_t line, std::size_t col) const noexcept;

 private:
  struct EditResult {
    Position before;  // the cursor after clamping, before the edit
    Position after;
    bool changed = false;
  };
  Result<EditResult> insertAt(Cursor& cursor, std::string_view text, LineEnd breaks);
  std::optional<EditResult> deleteSelectionOf(Cursor& cursor);
  std::optional<EditResult> deleteCharBeforeOf(Cursor& cursor);
  // Places `text` at (line, col), splitting at line feeds (with `crlf` a
  // carriage return before one goes with it); returns where it ends.
  Position placeText(std::size_t line, std::size_t col, std::string_view text, bool crlf);
  void removeRange(Position start, Position end);
  void noteSpan(std::size_t first, std::size_t removed, std::size_t added);
  void announce() const {
    if (history.recording) listeners.announce();
  }
  Edit makeEdit(Position where, std::string text, CursorState before, const Cursor& after, bool is_delete) const;
  void restoreCursors(const EditState& state);
  // Plays the newest group of `from` and moves it onto `to`: undo and redo.
  void replayGroup(EditStack& from, EditStack& to, bool backwards);
  // load's work; with `keep` (whose text `text` is) the lines share it.
  Result<void> loadLines(std::string_view text, std::shared_ptr<const std::string> keep);

  LineStore lines_;
  // CR LF buffers: lines (not the last) whose end is a lone line feed.
  std::vector<std::size_t> bare_lf_;
  std::vector<SpanTracker*> trackers_;
  std::vector<std::string_view> pieces_;  // scratch for splitting inserted text
};

// Raises the buffer's undo group on entry and on exit when it is writable, so
// the edits in between undo as one step.
class UndoGroup {
 public:
  explicit UndoGroup(TextBuffer& buffer) : buffer_(buffer) { raise(); }
  ~UndoGroup() { raise(); }
  UndoGroup(const UndoGroup&) = delete;
  UndoGroup& operator=(const UndoGroup&) = delete;

 private:
  void raise() {
    if (!buffer_.read_only) ++buffer_.history.group;
  }
  TextBuffer& buffer_;
};

// Moves the primary cursor to the start of the collapsed line ID it stands
// strictly inside, only while `skip_collapsed_ids` (the setting of that name)
// is on. `ids` is sorted by line.
void snapCursorToIdStart(TextBuffer& buffer, std::span<const CollapsedId> ids, bool skip_collapsed_ids);

}  // namespace core
