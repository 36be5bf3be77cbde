// The per-frame update after the layout: the test runner's share of the frame,
// the welcome page, the spelling-ignore request, the pending command, the
// update outcome, the editor's inset and reveal request, the diagnostic peek,
// the periodic file-tree rescan; and the one entry point of every command,
// which hands its handler the context of its group (app/actions_impl.h).
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/actions_impl.h"
#include "app/app.h"
#include "app/file_system.h"
#include "app/story_state.h"
#include "config/files.h"
#include "config/settings.h"
#include "editor/editor_geometry.h"
#include "editor/vim/ex_commands.h"
#include "editor/vim/search.h"
#include "log/log.h"
#include "utils/atomic_file.h"
#include "utils/file_limits.h"
#include "utils/memory.h"

namespace app {

namespace {

using timing::kTreeRescanMs;

}  // namespace

void App::updateAfterLayout(std::uint64_t nowMs) {
  // 6. Automatic test runs: the view runs its share and finishes itself.
  if (screen.views.test.state == ui::TestView::State::running) screen.views.test.step();
  // A running story's slice of the frame.
  screen.views.story.runSlice();

  // 7. The test view follows the bough at the cursor.
  qorl_playback::followCursorInTestView(screen.views.test, screen.panels, docs.tabs, *docs.editor, project.diagnostics() ? &*project.diagnostics() : nullptr);

  // 8. The welcome page's recent projects.
  if (!project.isOpen() && !screen.views.welcome.loaded()) screen.views.welcome.reload();

  // 9. The story view's Save, Save As and Load.
  story_state::handleRequests(story_saving);

  // 10. A word to leave out of the spell check.
  if (auto word = screen.commands.takeSpellIgnore()) {
    if (project.spellReady() && project.isOpen()) ignoreSpelling(*word);
  }

  // 11-12. The background hand-overs: a picked folder, the steps cut short
  // that an opening project settled (the rest of its opening follows), a
  // finished first index, then the first diagnostics and spelling.
  projects.handOverPickedFolder();
  projects.handOverSettledSteps();
  projects.handOverIndex();
  projects.handOverProjectCheck();
  if (documents.takeLoaded()) requestFrame();
  file_actions.takeRevealOutcome();
  screen.views.flow_graph.refreshShown();
  // The writer's own files written on the writer's thread: a failure is said;
  // then the saves finished there land in their tabs.
  (void)workers.file_writer.takeDone();
  documents.takeSaved();

  // 13. Dialog answers, then a notice that waited for the dialog to close;
  // a window closing after a failed write closes once the notices are read.
  checkDialogResult();
  screen.overlays.questions.showWaitingNotice();
  quitting.closeWhenTold();

  // 14. The pending command.
  if (auto pending = screen.commands.takeCommand()) runCommand(pending->command, pending->line);
  if (workers.settle_writes_each_frame) documents.settleSaves();
  // What the parts reported this frame (the command's saves among it).
  drainEvents();
  // A quit that waits for saves on their way closes once they landed.
  quitting.closeWhenSaved();
  // Whatever moved a cursor this frame (a command, a dialog's answer, a jump
  // from a panel) left none on a line a fold hides.
  if (docs.tabs.hasActive()) (void)docs.editor->revealCursors();

  // 15. The update outcome.
  update_offer.takeOutcome();

  // 16-17. The editor's timers: a find's reveal request, the diagnostic
  // peek and its automatic showing (in the area the layout gave it).
  (void)docs.editor->tick(nowMs);

  // 18. Scripts changed outside, and the next modified tab to ask about.
  file_changes.poll(nowMs, timing::kExternalPollMs);
  documents.askNextOutsideChange();
  // The session as it stands, for a start after a crash.
  own_files.keepWorkspaceWritten(nowMs);

  // 19. The file tree against the disk.
  if (project.rescanTree(screen.views.file_tree, nowMs, kTreeRescanMs)) requestFrame();

  // 20. The shortcut helper for a half-typed vim command.
  layers::shortcutHelperStep(screen.overlays.shortcut_helper, bridges.helper);

  // 21. Memory the background work freed, back to the system once it settles.
  if (memory_settle_.step(workers.analysisPending() || project.indexing() || project.projectCheck().running() || workers.file_loader.busy(),
                          nowMs)) {
    memory_trim_.request();
  }
  // A trim done since the last frame: the next frame is drawn now, and the
  // renderer repaints it whole.
  if (const std::uint64_t trims = utils::memory::trimsInAll(); trims != trims_seen_) {
    trims_seen_ = trims;
    requestFrame();
  }
}

void App::drainEvents() {
  // The program's own writes and outside changes a save found, each
  // followed up once however many reported it.
  file_changes.followUp(screen.events);
  for (const AppEvent& happened : screen.events.take()) {
    switch (happened.kind) {
      case AppEvent::Kind::tab_closed:
        memory_settle_.note(screen.frame_time_ms);  // a large file's text and tables were freed
        break;
      case AppEvent::Kind::files_written:
      case AppEvent::Kind::outside_change_found: break;  // taken above
      case AppEvent::Kind::actors_shown:
        projects.loadActorNames();
        break;
    }
  }
}

void App::ignoreSpelling(std::string word) {
  for (char& ch : word) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  // The checker leaves the word out from now on, and the open file is
  // checked again so that its marks go at once.
  if (project.spellCheck()) project.spellCheck()->addIgnoreWord(word);
  const auto recheck = [this] {
    if (const ui::TabBar::Tab* tab = docs.tabs.active(); tab && !FileSystem::isBuiltin(tab->id)) {
      const std::string path = tab->id;
      file_changes.spellCheck(std::span<const std::string>(&path, 1), {});
    }
  };
  if (!project.ignoreSpelling(word)) return recheck();
  // The word goes after the file's current text, written as a whole, on
  // the writer's thread: one word after another in the order ignored, and
  // the window waits for no disk. A file that is there but cannot be read
  // (too large, not a regular file) is left as it is: the word is skipped
  // for this session only.
  const std::filesystem::path file = std::filesystem::path(*project.root()) / ".mirvel" / "spell_ignore.txt";
  workers.file_writer.post(
      [file, word = std::move(word)]() -> Result<void> {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        std::string text;
        if (auto read = config::files::readFile(file.string(), utils::file_limits::kSpellIgnoreBytes)) {
          text = std::move(*read);
        } else if (read.error() != Error::FileNotFound) {
          logging::scoped(logging::Scope::app).warn("read ", file.string(), " failed: ", read.error());
          return {};
        }
        // One word a line: a file whose last line has no line feed (as this
        // program writes its text files) gets one before the new word.
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += word;
        text += '\n';
        return utils::writeFileAtomic(file.string(), text);
      },
      [](const Result<void>& r) {
        if (!r) logging::scoped(logging::Scope::app).warn("spell ignore file not written: ", errorName(r.error()));
      },
      utils::WriteQueue::Wake::on_failure);
  recheck();
}

void App::runCommand(input::Command command, std::size_t line) {
  if (command == input::Command::openKeymapFile) return actions::openKeymapFileAt(key_commands, line);
  // A command that needs an active tab does nothing without one, whichever
  // way it came.
  if (input::needsActiveTab(command) && !docs.tabs.hasActive()) return;
  actions::dispatch(command, std::tie(file_commands, edit_commands, application_commands, bookmark_commands,
                                      symbol_commands, key_commands));
}

void actions::perform(Id id, App& app) { app.runCommand(id); }

}  // namespace app
