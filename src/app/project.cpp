// Opening and closing projects: the folder picker and its hand-over, finding
// the project of a path, the steps of opening (file cache, diagnostics,
// indexing, spell check, file tree, recents, actors, state view, workspace,
// bookmarks) and of closing, and the indexing hand-over.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>

#include "app/app.h"
#include "app/dialog_answers.h"
#include "app/file_ops.h"
#include "app/file_system.h"
#include "app/panel_table.h"
#include "config/files.h"
#include "config/project.h"
#include "config/project_files.h"
#include "config/settings.h"
#include "log/log.h"
#include "utils/atomic_file.h"

namespace app {

namespace {

constexpr auto kProjectLog = logging::scoped(logging::Scope::project);
constexpr std::string_view kQorlExtensions[] = {".qorl"};
constexpr std::string_view kMdExtensions[] = {".md"};

bool isFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The parent of an absolute path, trailing "/" ignored; none for "/".
std::optional<std::string> parentOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || path == "/") return std::nullopt;
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string joinFolder(const std::string& folder, std::string_view name) {
  return folder.ends_with('/') ? folder + std::string(name) : folder + "/" + std::string(name);
}

SidebarView sidebarViewNamed(std::string_view name) {
  const PanelRow* row = panel_table::rowNamed(PanelId::sidebar, name);
  return row ? row->sidebarView() : SidebarView::files;
}

RightPanelView rightViewNamed(std::string_view name) {
  const PanelRow* row = panel_table::rowNamed(PanelId::right, name);
  return row ? row->rightView() : RightPanelView::story;
}

}  // namespace

// --- Finding and picking projects --------------------------------------------------

bool App::programInPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest = path;
  while (true) {
    const auto colon = rest.find(':');
    std::string_view folder = rest.substr(0, colon);
    if (folder.empty()) folder = ".";
    std::string candidate;
    candidate.reserve(folder.size() + 1 + program.size());
    candidate.append(folder).append(1, '/').append(program);
    struct stat st{};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

void App::showFolderPicker() {
  if (!programInPath("zenity")) {
    overlays.active_dialog.deinit();
    overlays.dialog.reset();
    overlays.dialog.title = "The folder picker needs zenity, which is not installed.";
    overlays.dialog.buttons = {ui::DialogButton::ok};
    overlays.dialog.layout = ui::Dialog::Layout::message;
    overlays.dialog.visible = true;
    return;
  }
  host->pickFolder([this](std::optional<std::string> chosen) { storePickedFolder(std::move(chosen)); });
}

void App::storePickedFolder(std::optional<std::string> chosen) {
  if (!chosen || chosen->empty()) return;  // cancelled
  project.offerFolder(std::move(*chosen));
  // The frame loop may be waiting for input: the next update takes it.
  if (host) host->wake();
}

void App::openProject() { showFolderPicker(); }

void App::newProject() {
  overlays.active_dialog.set(dialogs::Kind::project_name, dialogs::ProjectNamePayload{});
  overlays.dialog.openPrompt("Project name:");
}

// Makes `folder` a project named `name` and opens it. A folder that is gone
// (a recent project deleted, or on a disk not mounted) or cannot be written is
// not opened as an empty project that nothing saves into: the writer is told.
void App::createAndLoadProject(const std::string& folder, std::string_view name) {
  if (auto made = config::Project::createProject(folder, name); !made) {
    kProjectLog.warn("could not create a project in: ", folder);
    const std::string_view why = made.error() == Error::FileNotFound ? std::string_view("the folder does not exist")
                                                                      : utils::describeWriteError(made.error());
    overlays.notices.show("Could not create a project in " + folder + ": " + std::string(why));
    return;
  }
  loadProjectFolder(folder, folder);
}

namespace dialog_answers {

AnswerOutcome projectName(dialogs::ActiveDialog& record, const std::function<void()>& pickFolder,
                          const DialogResult& answer) {
  const std::string* text = typedText(answer);
  if (!text) return AnswerOutcome::ignored;
  auto* pending = record.as<dialogs::ProjectNamePayload>();
  if (!pending || pending->awaiting_folder) return AnswerOutcome::ignored;
  // The record waits for the folder the picker hands over.
  pending->name = *text;
  pending->awaiting_folder = true;
  pickFolder();
  return AnswerOutcome::keep;
}

}  // namespace dialog_answers

void App::handOverPickedFolder() {
  const std::optional<std::string> path = project.takePickedFolder();
  if (!path) return;
  auto* pending = overlays.active_dialog.kind() == dialogs::Kind::project_name ? overlays.active_dialog.as<dialogs::ProjectNamePayload>()
                                                                       : nullptr;
  if (pending && pending->awaiting_folder && !pending->name.empty()) {
    const std::string folder = joinFolder(*path, pending->name);
    const std::string name = pending->name;
    overlays.active_dialog.deinit();
    (void)config::files::createDirectories(folder);
    createAndLoadProject(folder, name);
    return;
  }
  openProjectPath(*path);
}

void App::openProjectPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (resolved) {
    std::optional<std::string> candidate = std::string(resolved.get());
    while (candidate) {
      if (isFolder(joinFolder(*candidate, ".mirvel"))) {
        loadProjectFolder(path, *candidate);
        return;
      }
      candidate = parentOf(*candidate);
    }
  }
  overlays.active_dialog.set(dialogs::Kind::create_project, dialogs::CreateProjectPayload{path});
  overlays.dialog.reset();
  overlays.dialog.title = "No project found. Create a new mirvel?";
  overlays.dialog.buttons = {ui::DialogButton::yes, ui::DialogButton::no};
  overlays.dialog.layout = ui::Dialog::Layout::message;
  overlays.dialog.visible = true;
}

namespace dialog_answers {

AnswerOutcome createProject(dialogs::ActiveDialog& record,
                            const std::function<void(const std::string& folder, std::string_view name)>& create,
                            const DialogResult& answer) {
  if (!isButton(answer, ui::DialogButton::yes)) return AnswerOutcome::ignored;
  const auto path = payloadText(record, &dialogs::CreateProjectPayload::path);
  if (!path) return AnswerOutcome::acted;
  const std::string folder = *path;
  record.deinit();
  create(folder, file_ops::baseName(folder));
  return AnswerOutcome::acted;
}

}  // namespace dialog_answers

// --- Opening ---------------------------------------------------------------------------

void App::loadProjectFolder(const std::string& openedFolder, const std::string& root) {
  // Both may point into state that closing frees.
  const std::string opened = openedFolder;
  const std::string newRoot = root;
  kProjectLog.info("opening: ", newRoot);
  own_files.saveWorkspace();
  documents.closeAll();
  // The saves go into the closing project's file cache.
  drainEvents();
  // An earlier project's first diagnostics are stopped and dropped.
  workers.project_check.stop();
  diagnostics.reset();
  if (code_editor) code_editor->forgetProject();
  // 8. An earlier first index is waited for, and dropped; 10. the file cache
  // from its hash file (read within its cap), refreshed on a thread of its
  // own: `handOverFileCache` goes on from there.
  // A step over many files that a kill cut short is finished or undone
  // before anything reads the files, and before the temporary files it
  // needs could be taken for a dead program's leftovers.
  const std::vector<config::StepRecovery> recovered = config::recoverUnfinishedSteps(newRoot);
  // The refreshing thread first removes what a save cut short by a killed
  // program left beside its file (a walk of the whole tree).
  project.open(newRoot);
  // 11. The spelling ignore list of this project.
  if (spell_check) spell_check->loadIgnoreList(newRoot);

  // 16. The tree of the opened folder, titled with the project's name.
  views.file_tree.setAllowedExtensions(kQorlExtensions);
  views.file_tree.loadRoot(opened);
  const auto name = config::Project::readProjectName(newRoot);
  views.file_tree.setTitle(name ? std::string_view(*name) : std::string_view());
  // 17. Recent projects.
  if (name) config::Project::recordOpenedProject(newRoot, host ? host->wallClockNs() / 1'000'000'000 : 0);
  // 18.
  panels.sidebarPanel().scroll = 0.0f;
  loadActorNames();
  // 19. The state view.
  views.state.setProjectRoot(newRoot);
  pointStateViewAtIndex();
  // 20-22.
  const config::project_files::Workspace workspace = config::project_files::readWorkspace(newRoot);
  bookmarks.load(project);
  if (code_editor) bookmarks.showIn(*code_editor);
  applyWorkspace(workspace);
  // What this instance shows now is what it found: it writes the layout only
  // once the writer changes it.
  own_files.projectOpened(frame_time_ms);
  reportRecoveredSteps(recovered);
}

void App::reportRecoveredSteps(const std::vector<config::StepRecovery>& recovered) {
  using Outcome = config::StepRecovery::Outcome;
  std::string title;
  std::vector<std::string> lines;
  for (const config::StepRecovery& r : recovered) {
    const std::string what = r.what.empty() ? std::string("a change over several files") : r.what;
    std::string heading;
    std::string listed;
    switch (r.outcome) {
      case Outcome::finished:
        heading = "Finished " + what + ", which was cut short when the program stopped.";
        listed = "These " + std::to_string(r.files.size()) + " files now hold the new text:";
        break;
      case Outcome::undone:
        heading = "Undid " + what + ", which was cut short when the program stopped and could not be finished.";
        listed = "These " + std::to_string(r.files.size()) + " files hold their old text again:";
        break;
      case Outcome::unreadable:
        heading = "A record of a change cut short could not be used: " + r.problem + ".";
        listed = project.shownPath(r.journal) + " was moved aside (.bad); no file was changed.";
        break;
      case Outcome::stuck:
        heading = "Could neither finish nor undo " + what + ": " + r.problem + ".";
        listed = "These files hold the new text; the others the old:";
        break;
    }
    std::vector<std::pair<std::string, std::string>> named;
    if (r.outcome != Outcome::unreadable) {
      for (const std::string& f : r.files) named.emplace_back(project.shownPath(f), "");
    }
    if (title.empty()) {
      title = std::move(heading);
    } else {
      lines.push_back("");
      lines.push_back(std::move(heading));
    }
    lines.push_back(std::move(listed));
    if (!named.empty()) {
      // One group: its heading line (":") is the line above.
      std::vector<std::string> names = file_ops::groupedFileLines(named);
      for (std::size_t i = 1; i < names.size(); ++i) lines.push_back(std::move(names[i]));
    }
  }
  if (title.empty()) return;
  overlays.notices.show(std::move(title));
  for (std::string& line : lines) overlays.dialog.lines.push_back({std::move(line)});
}

void App::loadActorNames() {
  actor_names.clear();
  if (!project.root()) return;
  const std::string folder = *project.root() + "/.mirvel/actors";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st{};
      regular = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    if (!regular || name.size() < 3 || !name.ends_with(".md")) continue;
    try {
      actor_names.emplace_back(name.substr(0, name.size() - 3));
    } catch (const std::bad_alloc&) {
    }
  }
  ::closedir(dir);
}

void App::applyWorkspace(const config::project_files::Workspace& w) {
  panels.setSidebarView(sidebarViewNamed(w.sidebar_view));
  panels.setRightView(rightViewNamed(w.right_panel_view));
  panels.right().width = std::clamp(static_cast<int>(w.story_panel_width), layout::kSideMinWidth, layout::kSideMaxWidth);
  anim::Animator& animator = anim::Animator::global();
  auto settle = [&](SideState& side, ui::Panel& panel, bool visible) {
    if (side.sliding) animator.remove(side.slide);
    side.slide = 0;
    side.sliding = false;
    if (side.visible && panel.width > 0) side.width = std::max(side.width, panel.width);
    side.visible = visible;
    panel.width = visible ? side.width : 0;
  };
  settle(panels.sidebar(), panels.sidebarPanel(), w.sidebar_open);
  settle(panels.right(), panels.rightPanel(), w.story_panel_open);
  updateLayout();
  if (panels.sidebar().visible && (panels.sidebarView() == SidebarView::actors || panels.sidebarView() == SidebarView::locations)) {
    const bool actors = panels.sidebarView() == SidebarView::actors;
    const std::string folder = *project.root() + (actors ? "/.mirvel/actors" : "/.mirvel/locations");
    (void)config::files::createDirectories(folder);
    views.file_tree.setAllowedExtensions(kMdExtensions);
    views.file_tree.loadRoot(folder);
    views.file_tree.setTitle(actors ? "Actors" : "Locations");
  }
  for (const auto& path : w.open_tabs) {
    if (auto inside = project.pathInProject(path, "open tab")) (void)documents.open(*inside);
  }
  if (w.active_tab_index && *w.active_tab_index < tabs.bar().tabs.size()) {
    documents.switchTo(static_cast<std::size_t>(*w.active_tab_index));
  }
}

// --- The first index -----------------------------------------------------------------

void App::indexInstalled() {
  if (code_editor) code_editor->indexInstalled(project.index());
  views.flow_graph.rebuild();
  pointStateViewAtIndex();
}

void App::handOverFileCache() {
  std::optional<std::vector<std::string>> paths = project.handOverFileCache();
  if (!paths || !project.root()) return;
  // 12. The stored hashes told the refresh what changed since the last
  // session; the diagnostics were not stored with them, so every script is
  // compiled again (a story that did not compile then must not open clean
  // now). 13. The first index, on its own thread (or here when none can
  // start).
  if (project.startIndexing(*paths)) indexInstalled();
  // 14-15. The diagnostics of every script, then their spelling, on a thread
  // of their own: the store arrives through `handOverProjectCheck`.
  workers.project_check.start(std::move(*paths), spell_check, *project.root(), config::Settings::program.spell_check_enabled);
}

void App::handOverIndex() {
  handOverFileCache();
  if (project.handOverIndex()) indexInstalled();
}

void App::handOverProjectCheck() {
  std::optional<analysis::ProjectCheck::Outcome> outcome = workers.project_check.take();
  if (!outcome) return;
  diagnostics = std::move(outcome->store);
  if (!spell_check && outcome->built_checker) spell_check = std::move(outcome->built_checker);
  project.setSpellReady(spell_check.has_value());
  if (code_editor) code_editor->setDiagnostics(&*diagnostics);
  // What was saved, changed outside or asked about while the thread ran is
  // newer than what it found.
  const analysis::ProjectCheck::Noted& noted = outcome->noted;
  if (!noted.compile.empty() || !noted.removed.empty()) diagnostics->rebuildFromChanges(noted.compile, noted.removed);
  if (!noted.spell.empty() || !noted.removed.empty()) runSpellCheckOnChanges(noted.spell, noted.removed);
}

void App::pointStateViewAtIndex() {
  if (const analysis::SymbolIndex* index = project.index()) {
    std::vector<ui::StateView::IndexFile> files;
    for (const auto& [path, symbols] : index->symbols) files.push_back({path, symbols});
    views.state.setIndex(std::move(files));
  } else {
    views.state.setIndex(std::nullopt);
  }
  if (views.state.doc) views.state.rebuildEntries();
}

// --- Closing -----------------------------------------------------------------------------

void App::closeProject() {
  if (project.root()) kProjectLog.info("closing: ", *project.root());
  own_files.saveWorkspace();
  own_files.saveBookmarks(true);
  documents.closeAll();
  // The saves go into the closing project's file cache.
  drainEvents();
  project.close();
  own_files.projectClosed();
  workers.project_check.stop();
  diagnostics.reset();
  if (code_editor) code_editor->forgetProject();
  bookmarks.clear();
  if (code_editor) bookmarks.showIn(*code_editor);
  views.file_tree = ui::FileTree();
  views.file_tree.setAllowedExtensions(kQorlExtensions);
  panels.sidebarPanel().scroll = 0.0f;
  panels.editorPanel().scroll = 0.0f;
  views.state.setIndex(std::nullopt);
  if (views.state.doc) views.state.rebuildEntries();
  views.state.setProjectRoot(std::nullopt);
  views.state.refreshSavesList();
  if (views.state.doc) views.state.closeDoc();
  // The welcome page shows next: it reads the recent projects again, with
  // this one first as opened just now.
  views.welcome.markStale();
}

}  // namespace app
