// The tab set: the open files in strip order, which one is active, each tab's
// text buffer and what its file held when the tab last read or wrote it. It
// opens files into tabs (a large one through the file loader), switches,
// closes and saves them, telling the writer through its listener what
// could not be opened or saved. Each operation returns what the frame must
// do next (point the editor at the active tab, ask about a modified tab, keep
// the view on the rewritten text); the application does that, since the
// editor and the panels are not the set's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <unordered_map>

#include "core/line_diff.h"
#include "core/line_map.h"
#include "core/text_buffer.h"
#include "core/wrap_map.h"
#include "editor/code_editor.h"
#include "editor/editor_geometry.h"
#include "ui/tab_bar.h"
#include "ui/views/locale_view.h"
#include "utils/result.h"
#include "utils/write_queue.h"

namespace editor {
class FileLoader;
}

namespace app {

// What a tab's save is asked with.
struct TabSaveOptions {
  // Written even over another program's change ("Save to Disk").
  bool over_outside_change = false;
  // The locale panel shows the file: its counts are made of what is
  // written, checked against the stories below `project_root`.
  bool count_locale = false;
  std::optional<std::string> project_root;
  // Format Document: a story source is formatted, and no line ID added,
  // whatever Format On Save and Stamp Ids On Save say.
  bool format = false;
};

class TabManager {
 public:
  // Who hears what the set tells: a message for the writer ("Could not
  // open NAME: REASON"), and a tab's buffer change (the tab already marked
  // modified) with the buffer's serial.
  class Listener {
   public:
    virtual void notice(std::string text) = 0;
    virtual void bufferChanged(std::uint64_t serial) = 0;

   protected:
    ~Listener() = default;
  };
  struct Parts {
    editor::FileLoader* loader = nullptr;  // reads large files; none: every file is read at once
    Listener* listener = nullptr;          // none: nobody is told
    // Where saves are written; none: at once, on the calling thread.
    utils::WriteQueue* writer = nullptr;
  };
  TabManager() = default;
  explicit TabManager(Parts parts) : parts_(parts) {}
  // Every buffer's change subscription names the set: it stays where it is built.
  TabManager(const TabManager&) = delete;
  TabManager& operator=(const TabManager&) = delete;

  // --- opening, switching, closing -------------------------------------------------
  // How the text of a file opened through the loader is prepared: lexed (a
  // story shown in the editor) and wrapped as the editor last drew.
  struct LoadHints {
    bool lex = false;
    editor::geometry::TextArea area;  // where the editor will draw the text
  };
  struct Opened {
    std::size_t index = 0;
    bool existing = false;  // a tab already had it and is now the active one; nothing was read
    bool loading = false;   // the loader reads the text; the tab is empty and read-only until then
  };
  // Opens the file in a new active tab, remembering `scroll` for the tab it
  // leaves, or activates the tab that has it. A file of the loader's
  // background size or more is read by the loader. Errors: the file's
  // (FileNotFound...), shown as "Could not open NAME: REASON", and
  // OutOfMemory; the strip is then as it was.
  Result<Opened> openFile(const std::string& path, const LoadHints& hints, float scroll);
  // "Could not open NAME: REASON", the notice of a file that could not be read.
  static std::string couldNotOpen(std::string_view path, Error why);
  // A read-only tab holding `text` (built-in documents), or the open one.
  Result<Opened> openDocument(std::string_view id, std::string_view title, std::string_view text, float scroll);
  // Makes the tab at `index` the active one, remembering `scroll` for the tab
  // it leaves; false for an index past the strip.
  bool switchTo(std::size_t index, float scroll);
  // What closing the tab at `index` takes: nothing past the strip, the
  // question about text not yet written or sent, the landing of the save
  // its text is on its way in, else the close.
  enum class Closing : std::uint8_t { nothing, ask, after_save, close };
  Closing closing(std::size_t index) const noexcept;
  // Closes the tab without asking or saving, remembering `scroll` for the
  // active tab when another one closes: the next tab to the left (or the
  // first) becomes active in place of a closed active one. The closed tab's
  // id; none past the strip. Whoever shows its buffer lets go of it first.
  std::optional<std::string> forceClose(std::size_t index, float scroll);
  // Whether the tab's text is still being read by the loader.
  bool loading(std::size_t index) const;

  // --- saving ----------------------------------------------------------------------
  // What saving the tab at `index` takes: nothing to write (no such tab, a
  // built-in document), nothing yet (the file itself is the text of a tab
  // still loading), another program's change to ask about first (unless
  // `overOutsideChange`; only without a write queue: with one, the writer's
  // thread reads the file and the save's record tells), or the write.
  enum class SaveStep : std::uint8_t { refused, loading, outside_change, write };
  SaveStep saveStep(std::size_t index, bool overOutsideChange = false) const;
  // Made value-initialised (`Written{}`): no member has an initialiser of
  // its own, so a Result of it can be made before the class is complete.
  struct Written {
    std::optional<core::LineMap> moved;   // how a rewrite (formatting, stamping) moved the lines
    std::optional<Error> rewrite_failed;  // the typed text is on disk, its rewrite is not
    bool clean;                           // the tab holds what its file holds now
    bool outside_change;                  // nothing written: another program changed the file
  };
  using SaveOptions = TabSaveOptions;
  // One save as the writer's thread hands it back: which tab, which text
  // version, what became of it. Plain data; the window takes these once a
  // frame (takeSaved) and lands each (land).
  struct Saved {
    std::uint64_t serial = 0;   // the tab's buffer
    std::uint64_t version = 0;  // the tab's edit count when the save was asked
    std::string id;             // the path written
    std::string title;          // the tab's name then
    Result<void> outcome;       // the typed text's write
    bool outside_change = false;  // another program's change found: nothing was written
    std::uint64_t typed_hash = 0;
    std::string_view what;  // what the rewrite adds ("formatting")
    // The rewrite on disk, prepared against the text written (the tab takes
    // it when nothing was typed since), with its lone line feeds (CR LF).
    std::optional<core::PreparedText> rewritten;
    std::vector<std::size_t> rewritten_bare_lf;
    std::optional<std::uint64_t> rewritten_hash;  // on disk when set
    std::optional<Error> rewrite_failed;
    std::optional<ui::LocaleStats> counts;  // of what the file holds now, when asked
    // The change marks' baseline of what the file holds now, as the tab's
    // lines will read once it takes the save (hashed here, not on the
    // window's thread).
    std::optional<core::line_diff::Baseline> baseline;
    // A story's rewrite lexed here, for the editor to take with it when the
    // tab shows: re-lexing a rewrite that changes lines all over a long
    // story would hold the window.
    std::optional<editor::CodeEditor::LexedText> colours;
    // The status bar's counts of the rewrite, made here for the same reason.
    std::optional<editor::LineCounts> line_counts;
  };
  // Asks for the tab's text as it is now to be written (then formatted or
  // stamped as the settings or `options.format` ask, a story source): the
  // text is taken now, cheaply, and everything else (joining it, checking
  // the file for another program's change, formatting, writing, counting)
  // is done on the writer's thread, whose record of it `takeSaved` gives
  // back. Without a write queue it is all done here and the record waits
  // the same way.
  // Errors: InvalidArgument past the strip, NotRegularFile for a built-in
  // document, OutOfMemory (said as "Could not save NAME: ...").
  Result<void> post(std::size_t index, SaveOptions options = {});
  // The records of the saves finished since the last call, oldest first.
  std::vector<Saved> takeSaved();
  // The tab follows its landed save: on a write that failed it stays
  // modified and "Could not save NAME: REASON" is said (or held, see
  // holdFailures); otherwise its file's bytes are noted, it takes the
  // rewrite as one undo step and is clean, when nothing was typed since it
  // was asked (else it stays modified), and a failed rewrite is said as
  // "NAME was saved without WHAT: REASON". A tab closed meanwhile is gone:
  // its file holds the text all the same. What the record still holds
  // afterwards (a rewrite not taken, the lines a taken one replaced, a
  // baseline) is for `release`.
  Result<Written> land(Saved& saved);
  // Lets go of landed records on the writer's thread, after the jobs asked
  // before: a large story's (its formatted text and the views of its lines,
  // or the lines the rewrite replaced) come to tens of megabytes, whose
  // freeing, and the heap's shrinking after it, would hold the window's
  // frame for as long. Without a write queue they go here.
  void release(std::vector<Saved> landed);
  // post, then the record landed at once: without a write queue, what it
  // did; with one, an empty Written (the record comes later).
  Result<Written> write(std::size_t index, SaveOptions options = {});
  // While held, each failed write's "NAME: REASON" is kept for one notice
  // about them all (Save All) instead of each showing its own.
  void holdFailures() {
    if (!held_failures_) held_failures_.emplace();
  }
  bool failuresHeld() const noexcept { return held_failures_.has_value(); }
  std::vector<std::string> takeFailures();
  // Waits for the saves asked so far to finish (their records are then
  // waiting for takeSaved).
  void settleWrites();
  // Whether saves land later, on a writer's thread.
  bool writesInBackground() const noexcept { return parts_.writer != nullptr; }
  // Saves asked and not landed yet: of every tab, or of the tab at `index`.
  std::size_t savesInFlight() const noexcept { return saves_in_flight_; }
  std::size_t savesInFlight(std::size_t index) const;
  // Whether everything typed into the tab is on its way to disk: a save
  // asked since the last edit has not landed yet.
  bool sending(std::size_t index) const;
  // Whether the tab holds text neither on disk nor on its way there.
  bool unsaved(std::size_t index) const { return index < bar_.tabs.size() && bar_.tabs[index].modified && !sending(index); }
  // Whether the tab's file now holds other bytes than the tab last read from
  // it or wrote to it. A missing or unreadable file, or a tab whose file is
  // not known yet, is no such change.
  bool changedOnDisk(std::size_t index) const;
  // The tab's text has just been written to its file.
  void noteWritten(std::size_t index);
  // The tab's text was replaced without a recorded edit (a reload): a save
  // asked before it is of another text, and its rewrite is not taken.
  void noteReplaced(std::size_t index) {
    if (index < bar_.tabs.size()) ++edits_[bar_.tabs[index].data];
  }
  // Whether a file holding bytes of hash `hash` is a save of the tab's own
  // still on its way (asked, its result not taken yet).
  bool ownWrite(std::size_t index, std::uint64_t hash) const;

  // The strip: the tab records in order, the active index and what the strip
  // widget draws with. A tab's `data` is the serial number its buffer is
  // held under.
  ui::TabBar& bar() noexcept { return bar_; }
  const ui::TabBar& bar() const noexcept { return bar_; }

  bool hasActive() const noexcept { return bar_.active.has_value() && *bar_.active < bar_.tabs.size(); }
  const ui::TabBar::Tab* active() const noexcept { return hasActive() ? &bar_.tabs[*bar_.active] : nullptr; }
  // Whether the active tab holds a story source (its id ends in ".qorl").
  bool activeIsQorlFile() const noexcept { return hasActive() && bar_.tabs[*bar_.active].id.ends_with(".qorl"); }
  // The tab's buffer; none for an index past the strip.
  core::TextBuffer* buffer(std::size_t index) noexcept;
  // The active tab's buffer (the one the editor shows); none without an
  // active tab.
  core::TextBuffer* activeBuffer() noexcept { return hasActive() ? buffer(*bar_.active) : nullptr; }
  // The buffer of the tab open on `path`; none when no tab has it.
  core::TextBuffer* bufferOf(std::string_view path) noexcept;
  std::optional<std::size_t> indexOfSerial(std::uint64_t serial) const noexcept;

  // The serial number the next opened tab's buffer is held under.
  std::uint64_t nextSerial() const noexcept { return next_serial_; }
  // Opens a tab on `buffer` as the strip opens tabs (the new tab becomes the
  // active one), remembering `scroll` for the tab it leaves; its index.
  // Errors: OutOfMemory and the strip's; nothing is kept then.
  Result<std::size_t> open(std::string_view id, std::string_view title, std::unique_ptr<core::TextBuffer> buffer,
                           float scroll);
  // Frees the buffer held under `serial` (its tab has left the strip).
  void dropBuffer(std::uint64_t serial) noexcept {
    buffers_.erase(serial);
    mark_spans_.erase(serial);
    kept_folds_.erase(serial);
    disk_hashes_.erase(serial);
    edits_.erase(serial);
  }
  // The lines each change of the buffer held under `serial` touched since
  // they were last taken, for the error and spelling marks of its file to
  // follow; none for an unknown serial.
  core::SpanTracker* markSpans(std::uint64_t serial) noexcept;
  // Where the folds of the tab at `index` wait while another tab is shown;
  // none for an index past the strip.
  core::KeptFolds* keptFolds(std::size_t index) noexcept;

  // What the file of the tab at `index` held when the tab last read or wrote
  // it, as the hash of its bytes (`hashOfFileBytes`); none while that is not
  // known (a tab still loading, a built-in document). A save compares the
  // file with it, so a change made by another program meanwhile is never
  // written over unasked; the change poll, so the program's own writes never
  // look like changes from outside.
  std::optional<std::uint64_t> diskHash(std::size_t index) const noexcept;
  // Notes what the tab's file holds now (just read into it or written from it).
  void noteDiskBytes(std::size_t index, std::string_view bytes);
  void noteDiskHash(std::size_t index, std::uint64_t hash);
  // The hash both sides of that comparison take: the file cache's, so a
  // cached hash compares without reading the file again.
  static std::uint64_t hashOfFileBytes(std::string_view bytes) noexcept;
  // Closes every tab and frees every buffer.
  void clear() noexcept;
  std::size_t bufferCount() const noexcept { return buffers_.size(); }

  // The tab the tab menu was opened on (its rows: app/documents.h).
  std::optional<std::size_t> context_tab;

 private:
  void notice(std::string text) {
    if (parts_.listener) parts_.listener->notice(std::move(text));
  }
  void onBufferChanged(std::uint64_t serial);
  // A new tab on `buffer`, its changes followed.
  Result<std::size_t> add(std::string_view id, std::string_view title, std::unique_ptr<core::TextBuffer> buffer,
                          float scroll);
  // The large file's tab, its text posted to the loader; false for a file
  // below the loader's size.
  Result<bool> openThroughLoader(const std::string& path, const LoadHints& hints, float scroll);

  ui::TabBar bar_;
  std::unordered_map<std::uint64_t, std::unique_ptr<core::TextBuffer>> buffers_;
  // Attached to the buffer under the same serial, and dropped with it.
  std::unordered_map<std::uint64_t, std::unique_ptr<core::SpanTracker>> mark_spans_;
  // Each tab's folds while it is not shown; follow the buffer under the
  // same serial, and dropped after it.
  std::unordered_map<std::uint64_t, std::unique_ptr<core::KeptFolds>> kept_folds_;
  std::unordered_map<std::uint64_t, std::uint64_t> disk_hashes_;  // by serial
  // Edits of each buffer (by serial) so far: a save landed is clean only
  // when none came after it was asked.
  std::unordered_map<std::uint64_t, std::uint64_t> edits_;
  // What each tab's saves in flight (by serial): how many, and the text
  // version the newest was asked for.
  struct InFlight {
    std::size_t count = 0;
    std::uint64_t version = 0;
  };
  std::unordered_map<std::uint64_t, InFlight> in_flight_;
  std::size_t saves_in_flight_ = 0;
  // Shared with the jobs on the writer's thread: the finished saves' records,
  // and the hash each tab's file got from its newest save written there
  // (the file holding it is the tab's own write, not a change from outside).
  struct Shared {
    std::mutex mutex;
    std::vector<Saved> saved;
    std::unordered_map<std::uint64_t, std::uint64_t> written;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::uint64_t next_serial_ = 1;
  Parts parts_;
  std::optional<std::vector<std::string>> held_failures_;
};

}  // namespace app
