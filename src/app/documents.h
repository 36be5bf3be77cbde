// The open documents: opening a file into a tab, switching, closing (asking
// first about unsaved changes, alone or as the tab menu's group closes),
// saving one, the active or every modified tab, and reloading a tab from its
// file. It works over the tab set (app/tab_manager.h) and does what follows
// each step for the editor and the file-dependent panels: the editor shows
// the active tab, the change marks get their baseline, the view stays on
// the text a rewrite moved. What the rest of the program follows up on (its
// own writes, a closed tab's freed memory) is posted to the frame's event
// queue (app/app_events.h) rather than done here.
//
// Built from the records it works on; the editor and the canvas may be
// absent (a test builds it with neither), and then only the tab set, the
// files and the marks change.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/diagnostics.h"
#include "analysis/path_map.h"
#include "app/app_events.h"
#include "app/bookmarks.h"
#include "app/dialog_answers.h"
#include "app/dialog_input.h"
#include "app/flow_graph_page.h"
#include "app/questions.h"
#include "app/open_documents.h"
#include "app/screen.h"
#include "app/panel_layout.h"
#include "app/project_model.h"
#include "app/tab_manager.h"
#include "core/line_diff.h"
#include "core/line_map.h"
#include "core/wrap_map.h"
#include "core/text_buffer.h"
#include "dialogs/active_dialog.h"
#include "editor/code_editor.h"
#include "editor/file_loader.h"
#include "editor/semantic_worker.h"
#include "rendering/canvas.h"
#include "ui/dialog.h"
#include "ui/views/locale_view.h"
#include "utils/result.h"

namespace app {

// What "This file has unsaved changes." and "This file has been modified
// externally." are about: the tab's id (its index can change while the
// question is open).
struct TabQuestion {
  std::string tab_id;
};

class Documents final : public TabManager::Listener {
 public:
  // What the documents work on; every record outlives the object.
  struct Parts {
    // The tab set, the change marks, the bookmarks, the editor (absent in a
    // test: then only the tab set, the files and the marks change) and the
    // scratch buffer it shows without an active tab.
    OpenDocuments& docs;
    // The editor panel's scroll and the keyboard focus, the locale page and
    // the flow graph that follow the active tab, the events posted for the
    // frame, and the canvas (absent in a test) whose code font shapes a
    // loaded file's wrap.
    Screen& screen;
    ProjectModel& project;  // with its diagnostics
    // The question about a modified tab and the notices of failed saves.
    Questions& questions;
    editor::FileLoader& loader;   // reads large files off the main thread
    editor::SemanticWorker& semantic_worker;  // a loaded story's semantic colours
  };
  explicit Documents(Parts parts) : parts_(parts) {}
  Documents(const Documents&) = delete;
  Documents& operator=(const Documents&) = delete;

  // How the editor colours a file of that name: a story source, Markdown,
  // anything else plain.
  static editor::CodeEditor::Colouring colouringOf(std::string_view path);

  // --- opening and switching -------------------------------------------------------
  // Opens the file in a tab, or activates the tab that has it (nothing is read
  // then); the editor gets the keyboard. Errors: the file's (FileNotFound...)
  // and OutOfMemory; the strip and the focus are then as they were and
  // "Could not open NAME: REASON" is shown.
  Result<void> open(const std::string& path);
  // A read-only tab holding `text` (built-in documents), or the open one.
  Result<void> openDocument(std::string_view id, std::string_view title, std::string_view text);
  void switchTo(std::size_t index);
  // Points the editor and the file-dependent panels at the active tab.
  void showActive();

  // --- closing ---------------------------------------------------------------------
  // Asks "This file has unsaved changes." for a tab with text not yet
  // written or sent; a tab whose text is on its way to disk closes once its
  // save landed; any other closes now.
  void close(std::size_t index);
  // Closes without asking or saving.
  void forceClose(std::size_t index);
  // Saves every modified tab, then closes the tabs; a tab whose save failed
  // stays open and modified. True when every save succeeded. The window
  // waits for the writes (a project closes after this).
  bool closeAll();
  // The same without waiting (Close All Tabs): each tab closes now or once
  // its save landed, the window going on meanwhile ("Saving N files...");
  // a tab whose save failed stays open and modified, and one typed into
  // while its save was on its way is asked about.
  void closeAllWhenSaved();
  // The tab menu's rows, on the tab set's `context_tab` (each does nothing
  // without one). Close; Close Others and Close to Right, from the right end
  // down, asking about each modified tab in turn (the question left open is
  // the last one asked); Close to Left from the first tab, stopping at the
  // first modified one, which is asked about; the menu's tab is then the
  // first.
  void closeContext();
  void closeOthers();
  void closeToLeft();
  void closeToRight();
  // The answer to "This file has unsaved changes.": Save writes the tab and
  // closes it unless the save failed, Close Without Saving closes it.
  AnswerOutcome answerUnsavedChanges(const DialogResult& answer);

  // --- saving ----------------------------------------------------------------------
  // Writes the tab (then formats or stamps a story source as the settings
  // ask); true when its text reached the disk, which leaves it clean with a
  // new baseline. A failed write leaves it modified and shows "Could not
  // save NAME: REASON". A file another program changed since the tab last
  // read or wrote it is not written: the tab stays modified and the
  // external-change question is asked about it, unless `overOutsideChange`
  // (that question's "Save to Disk").
  //
  // The texts are written on the writer's thread when the tab set has one:
  // true then says the write was asked, and the tab's state (clean, its
  // baseline, the view on a rewritten text, the locale panel's counts)
  // follows once its record is taken (takeSaved).
  bool save(std::size_t index, bool overOutsideChange = false);
  // Saves the active tab.
  void saveActive();
  // Once a frame: the records of the saves finished on the writer's thread
  // land in their tabs, with what follows each (the view, the baseline, the
  // locale panel's counts, a close that waited for the save, the question
  // about another program's change); the writes are posted once for the
  // file cache.
  void takeSaved();
  // Who goes on once a tab's save landed, reading the file it wrote (a
  // story started from the file): told once, from takeSaved, whether the
  // text the save was asked with reached the disk. A failed write (said in
  // its notice) or another program's change (asked about) tells false.
  class AfterSave {
   public:
    virtual void saveLanded(bool written) = 0;

   protected:
    ~AfterSave() = default;
  };
  // Saves the tab when it holds text not on disk (or, `evenIfSaved`, in any
  // case, as Ctrl+S does: formatting and stamping apply), then tells `then`:
  // once the save landed, or at once when there is nothing to write (the
  // file holds the tab's text) or the save could not be asked. A tab whose
  // text is already on its way waits for that save instead of asking
  // another. The window goes on meanwhile ("Saving 1 file..."); a later call
  // for the same `then` replaces what it waited for.
  void saveThen(std::size_t index, AfterSave& then, bool evenIfSaved = false);
  // Waits for the saves asked so far to land and takes their records (what
  // follows reads the files).
  void settleSaves() {
    parts_.docs.tabs.settleWrites();
    takeSaved();
  }
  // "Saving N files...", while a close, a start (saveThen) or quitting
  // waits for saves on their way to disk; none otherwise.
  std::optional<std::string> savingMessage() const;
  // Quitting waits for the saves in flight (savingMessage says so); a
  // start waiting for one is dropped (the window is closing).
  void waitToQuit(bool waiting) {
    waiting_to_quit_ = waiting;
    if (waiting) dropStartWaits();
  }
  // Whether a close waits for a tab's save to land.
  bool closesWaiting() const noexcept {
    return std::ranges::any_of(save_waits_, [](const SaveWait& w) { return w.then == nullptr; });
  }
  // Saves every tab with text neither on disk nor on its way there (Save
  // All, quitting or closing all with Save); true when every save was asked
  // (with a writer's thread) or reached the disk (without). The files that could not be saved are named together in one
  // notice, each with its reason, so no failure hides another.
  bool saveModified();
  // Before the program writes a tab's text to its file: false (and the
  // question queued) when that would write over another program's change.
  bool mayWriteOver(std::size_t index);
  // The tab's file was changed by another program: the question about it is
  // queued and the file cache is told to take the change.
  void askAboutOutsideChange(std::size_t index);
  // The change-mark baseline of a path from the buffer's text.
  void captureBaseline(const std::string& path, const core::TextBuffer& buffer);
  // The program's own rewrite of a tab's file (the locale commands' stamped
  // text): written unless that would go over another program's change, then
  // taken by the tab (adoptText). False, with a notice for a failed write,
  // when the file or the tab stayed as it was.
  bool writeText(std::size_t index, const std::string& fileText);
  // `fileText` is in the tab's file now: the tab takes it as one undo step
  // with the cursors and the view on their text, is clean and gets its
  // baseline; the write is posted for the file cache.
  bool adoptText(std::size_t index, const std::string& fileText);
  // Format Document: the active story tab is saved with its formatting
  // (without new line IDs, whatever the save settings say), as `save`
  // saves it: on the writer's thread when there is one, the tab taking the
  // formatted text as one undo step once the record lands. Nothing for
  // another kind of file, a built-in document or a tab still loading; a
  // file another program changed is asked about, not written.
  void formatActive();

  // --- reloading -------------------------------------------------------------------
  // Replaces the tab's text with its file, unrecorded, keeping the cursors
  // and the view on their text; an unreadable file changes nothing. When
  // `undoable` (a reload over unsaved text) the replacement is one undo step
  // instead, and undoing it brings the text back as modified.
  void reload(std::size_t index, bool undoable = false);
  // Where the editor's view stands: its top visible line and how far below
  // that line's first row the view begins. Taken before the buffer's whole
  // text is replaced and given back with how the lines moved, it keeps the
  // view on the text it showed rather than on the same line numbers.
  struct ViewSpot {
    std::size_t line = 0;
    float into = 0.0f;
    // The folds then: those over lines the replacement left as they were
    // stay closed.
    std::vector<core::Fold> folds;
  };
  ViewSpot viewSpot();
  void keepView(const ViewSpot& spot, const core::LineMap& moved);

  // --- the tabs' edits and the loader's texts -----------------------------------------
  // A tab's buffer changed (the tab set's change call): its change marks go
  // stale, its error and spelling marks follow the edit, and a coloured
  // active text is lexed again.
  void bufferChanged(std::uint64_t serial) override;
  // The error and spelling marks of every tab's file follow the lines its
  // edits since the last call added and removed, until the next analysis
  // replaces them.
  void moveAllMarks();
  // Once a frame: the texts the loader finished reading go into their tabs
  // (a file that could not be read closes its tab and says so), and a
  // shown text's colours into the editor. True when something shown changed.
  bool takeLoaded();

  // --- outside changes ---------------------------------------------------------------
  // A tab whose file holds the bytes the tab itself last read or wrote is
  // not changed for it, whoever wrote them; the question about a modified
  // tab comes one at a time, never over another dialog, and Return answers
  // Cancel.
  // Files changed on disk: their clean tabs reload, their modified tabs are
  // queued for the question.
  void takeChangedFiles(std::span<const std::string> changed);
  // The next queued outside change of a modified tab still changed on disk
  // becomes the question ("This file has been modified externally.", with
  // the file's path under it).
  void askNextOutsideChange();
  // That question about the tab `id` (its dialog shown); its answer: Reload
  // from Disk replaces the text as one undo step, Save to Disk writes the tab
  // over the change.
  void askOutsideChange(std::string id);

 private:
  void askUnsavedChanges(std::size_t index);
  // `save` with what else the save is asked to do (Format Document's
  // formatting); `options.count_locale` and `project_root` are filled in.
  bool saveWith(std::size_t index, TabSaveOptions options);
  // "Could not save NAME: REASON", or the files that could not be saved
  // named together.
  void showSaveFailures(std::vector<std::string> failures);
  // The editor takes the tokens of a landed rewrite lexed on the writer's
  // thread, when it shows the tab as a story.
  void adoptRelexed(const core::TextBuffer& buffer, TabManager::Saved& saved,
                    const std::shared_ptr<const std::string>& text);
  AnswerOutcome answerOutsideChange(const DialogResult& answer);
  // The error and spelling marks of the tab's file follow its edits.
  void moveMarks(const ui::TabBar::Tab& tab);
  // The tab set's notices, and the documents' own.
  void notice(std::string text) override;
  // How the loader prepares the text of `path` for the editor.
  TabManager::LoadHints loadHints(std::string_view path) const;
  float codeLineHeight() const noexcept;

  // What waits for a tab's save to land. A close (`then` none) goes on at
  // a landing that leaves nothing typed into the tab on its way; whoever
  // asked saveThen, at the landing of the save it waits for: the
  // `landings`-th record of the tab's saves from when it asked (one writer's
  // thread writes them in the order asked).
  struct SaveWait {
    std::uint64_t serial = 0;  // the tab's buffer
    std::size_t landings = 0;
    AfterSave* then = nullptr;
  };
  // A save of the tab held under `serial` landed (`written`: its text
  // reached the disk): the closes and starts waiting for it go on.
  void goOnAfterLanding(std::uint64_t serial, bool written);
  // Whoever waits for a save (saveThen) is told, false, that nothing goes
  // on: what it would start would not outlive what is closing.
  void dropStartWaits();

  Parts parts_;
  std::vector<SaveWait> save_waits_;
  bool saving_all_ = false;  // Save All is asking its saves: failures are said after
  bool waiting_to_quit_ = false;
};

}  // namespace app
