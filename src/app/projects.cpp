// Opening and closing projects (app/projects.h).
#include "app/projects.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>

#include "app/dialog_answers.h"
#include "app/file_ops.h"
#include "app/file_system.h"
#include "app/panel_rows.h"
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

void Projects::showFolderPicker() {
  if (!file_ops::programInPath("zenity")) {
    parts_.questions.tell(
        dialogs::Question::message("The folder picker needs zenity, which is not installed.", {ui::DialogButton::ok}));
    return;
  }
  parts_.screen.host->pickFolder([this](std::optional<std::string> chosen) { storePickedFolder(std::move(chosen)); });
}

void Projects::storePickedFolder(std::optional<std::string> chosen) {
  if (!chosen || chosen->empty()) return;  // cancelled
  parts_.project.offerFolder(std::move(*chosen));
  // The frame loop may be waiting for input: the next update takes it.
  if (parts_.screen.host) parts_.screen.host->wake();
}

void Projects::create() {
  // The name typed is kept in the record, which waits for the folder the
  // picker hands over (handOverPickedFolder).
  auto keepName = [this](const DialogResult& answer) {
    const std::string* text = dialog_answers::typedText(answer);
    if (!text) return AnswerOutcome::ignored;
    auto* pending = parts_.questions.record().as<ProjectNameQuestion>();
    if (!pending || pending->awaiting_folder) return AnswerOutcome::ignored;
    pending->name = *text;
    pending->awaiting_folder = true;
    showFolderPicker();
    return AnswerOutcome::keep;
  };
  parts_.questions.ask(dialogs::Question::prompt("Project name:"), std::move(keepName), ProjectNameQuestion{});
}

// Makes `folder` a project named `name` and opens it. A folder that is gone
// (a recent project deleted, or on a disk not mounted) or cannot be written is
// not opened as an empty project that nothing saves into: the writer is told.
void Projects::createAndLoad(const std::string& folder, std::string_view name) {
  if (auto made = config::Project::createProject(folder, name); !made) {
    kProjectLog.warn("could not create a project in: ", folder);
    const std::string_view why = made.error() == Error::FileNotFound ? std::string_view("the folder does not exist")
                                                                      : utils::describeWriteError(made.error());
    parts_.questions.notice("Could not create a project in " + folder + ": " + std::string(why));
    return;
  }
  loadFolder(folder, folder);
}

void Projects::handOverPickedFolder() {
  const std::optional<std::string> path = parts_.project.takePickedFolder();
  if (!path) return;
  auto* pending = parts_.questions.record().as<ProjectNameQuestion>();
  if (pending && pending->awaiting_folder && !pending->name.empty()) {
    const std::string folder = joinFolder(*path, pending->name);
    const std::string name = pending->name;
    parts_.questions.record().deinit();
    (void)config::files::createDirectories(folder);
    createAndLoad(folder, name);
    return;
  }
  openPath(*path);
}

void Projects::openPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (resolved) {
    std::optional<std::string> candidate = std::string(resolved.get());
    while (candidate) {
      if (isFolder(joinFolder(*candidate, ".mirvel"))) {
        loadFolder(path, *candidate);
        return;
      }
      candidate = parentOf(*candidate);
    }
  }
  // Yes makes a project of the folder, named like the folder.
  auto makeProject = [this](const DialogResult& answer) {
    if (!dialog_answers::isButton(answer, ui::DialogButton::yes)) return AnswerOutcome::ignored;
    const auto folder = dialog_answers::payloadText(parts_.questions.record(), &CreateProjectQuestion::path);
    if (!folder) return AnswerOutcome::acted;
    parts_.questions.record().deinit();
    createAndLoad(*folder, file_ops::baseName(*folder));
    return AnswerOutcome::acted;
  };
  parts_.questions.ask(
      dialogs::Question::message("No project found. Create a new mirvel?", {ui::DialogButton::yes, ui::DialogButton::no}),
      std::move(makeProject), CreateProjectQuestion{path});
}

// --- Opening ---------------------------------------------------------------------------

void Projects::loadFolder(const std::string& openedFolder, const std::string& root) {
  // Both may point into state that closing frees.
  const std::string opened = openedFolder;
  const std::string newRoot = root;
  finishSettling();
  kProjectLog.info("opening: ", newRoot);
  parts_.own_files.saveWorkspace();
  parts_.documents.closeAll();
  // The saves go into the closing project's file cache.
  parts_.file_changes.followUp(parts_.screen.events);
  // An earlier project's first diagnostics are stopped and dropped.
  parts_.project.projectCheck().stop();
  parts_.project.diagnostics().reset();
  if (parts_.docs.editor) parts_.docs.editor->setProject(nullptr, nullptr);
  // 8. An earlier first index is waited for, and dropped; 10. the file cache
  // from its hash file (read within its cap), refreshed on a thread of its
  // own: `handOverFileCache` goes on from there.
  // A step over many files that a kill cut short is finished or undone
  // before anything reads the files, and before the temporary files it
  // needs could be taken for a dead program's leftovers. A large record
  // takes seconds: it is settled on a thread of its own while the window
  // draws, with no project open meanwhile (nothing reads or writes the
  // files of either project), and the opening goes on at its hand-over. A
  // project without a record opens at once.
  if (!config::hasUnfinishedSteps(newRoot)) {
    openSettled(opened, newRoot, {});
    return;
  }
  parts_.own_files.saveBookmarks();
  forgetProject();
  settling_ = Settling{opened, newRoot};
  settler_.on_done = nullptr;
  if (platform::Host* host = parts_.screen.host.get()) settler_.on_done = [host] { host->wake(); };
  settler_.start([root = newRoot, hook = before_settling](const std::atomic<bool>&) {
    if (hook) hook();
    return config::recoverUnfinishedSteps(root);
  });
}

void Projects::handOverSettledSteps() {
  if (!settling_) return;
  std::optional<std::vector<config::StepRecovery>> recovered = settler_.take();
  if (!recovered) return;
  const Settling opening = std::exchange(settling_, std::nullopt).value();
  openSettled(opening.opened, opening.root, *recovered);
}

void Projects::finishSettling() {
  if (!settling_) return;
  const std::optional<std::vector<config::StepRecovery>> recovered = settler_.wait();
  const Settling opening = std::exchange(settling_, std::nullopt).value();
  openSettled(opening.opened, opening.root, recovered.value_or(std::vector<config::StepRecovery>{}));
}

void Projects::waitForSettling() {
  if (!settling_) return;
  (void)settler_.wait();
  settling_.reset();
}

void Projects::openSettled(const std::string& opened, const std::string& newRoot,
                           const std::vector<config::StepRecovery>& recovered) {
  // The refreshing thread first records the project in the recent
  // projects' list (17: the list's flush to disk is not waited for here),
  // then removes what a save cut short by a killed program left beside its
  // file (a walk of the whole tree). A project without a readable project
  // file is not recorded.
  const std::int64_t nowUnix = parts_.screen.host ? parts_.screen.host->wallClockNs() / 1'000'000'000 : 0;
  parts_.project.open(newRoot, nowUnix);
  // 11. The spelling ignore list of this project.
  if (parts_.project.spellCheck()) parts_.project.spellCheck()->loadIgnoreList(newRoot);

  // 16. The tree of the opened folder, titled with the project's name.
  parts_.screen.views.file_tree.setAllowedExtensions(kQorlExtensions);
  parts_.screen.views.file_tree.loadRoot(opened);
  const auto name = config::Project::readProjectName(newRoot);
  parts_.screen.views.file_tree.setTitle(name ? std::string_view(*name) : std::string_view());
  // 17. Recent projects: on the refreshing thread, above.
  // 18.
  parts_.screen.panels.sidebarPanel().scroll = 0.0f;
  loadActorNames();
  // 19. The state view.
  parts_.screen.views.state.setProjectRoot(newRoot);
  parts_.file_changes.pointStateViewAtIndex();
  // 20-22.
  const config::project_files::Workspace workspace = config::project_files::readWorkspace(newRoot);
  parts_.docs.bookmarks.load(parts_.project);
  if (parts_.docs.editor) parts_.docs.bookmarks.showIn(*parts_.docs.editor);
  applyWorkspace(workspace);
  // What this instance shows now is what it found: it writes the layout only
  // once the writer changes it.
  parts_.own_files.projectOpened(parts_.screen.frame_time_ms);
  reportRecoveredSteps(recovered);
}

void Projects::reportRecoveredSteps(const std::vector<config::StepRecovery>& recovered) {
  using Outcome = config::StepRecovery::Outcome;
  // Files named apart, each with where the step's texts of it are.
  constexpr std::size_t kApartLines = 10;
  // Lines naming one group of files.
  constexpr std::size_t kGroupLines = 10;
  const ProjectModel& project = parts_.project;
  const auto count = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); };
  // "This file holds ..." or "These N files hold ...".
  const auto these = [&](std::size_t n, std::string_view one, std::string_view many) {
    return n == 1 ? "This file" + std::string(one) : "These " + count(n) + std::string(many);
  };
  std::string title;
  std::vector<std::string> lines;
  for (const config::StepRecovery& r : recovered) {
    const std::string what = r.what.empty() ? std::string("a change over several files") : r.what;
    std::string heading;
    std::vector<std::string> said;
    // A group of files under its own text, in a few lines.
    const auto group = [&](const std::vector<std::string>& paths, const std::string& text) {
      if (paths.empty()) return;
      std::vector<std::pair<std::string, std::string>> named;
      for (const std::string& f : paths) named.emplace_back(project.shownPath(f), text);
      std::vector<std::string> names = file_ops::groupedFileLines(named, 84, kGroupLines);
      said.insert(said.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
    };
    // "N more files held it already and were not touched."
    const auto others = [&](const std::vector<std::string>& paths, const std::string& text, bool more = true) {
      if (paths.empty()) return;
      const bool one = paths.size() == 1;
      const std::string_view files = one ? (more ? " more file " : " file ") : (more ? " more files " : " files ");
      said.push_back(std::to_string(paths.size()) + std::string(files) + text +
                     (one ? " and was not touched." : " and were not touched."));
    };
    switch (r.outcome) {
      case Outcome::finished:
        heading = "Finished " + what + ", which was cut short when the program stopped.";
        group(r.files, these(r.files.size(), " now holds the new text", " now hold the new text"));
        others(r.unchanged, "held it already");
        break;
      case Outcome::complete:
        heading = "Finished " + what + ", which was cut short when the program stopped.";
        said.push_back("All " + count(r.unchanged.size()) + " already held the new text; no file was changed.");
        break;
      case Outcome::undone:
        heading = "Undid " + what + ", which was cut short when the program stopped and could not be finished.";
        group(r.files, these(r.files.size(), " holds its old text again", " hold their old text again"));
        others(r.unchanged, "still held their old text");
        break;
      case Outcome::unreadable:
        heading = "A record of a change cut short could not be used: " + r.problem + ".";
        said.push_back(project.shownPath(r.journal) + (r.journal_stays ? " stays" : " was moved aside (.bad)") +
                       "; no file was changed.");
        break;
      case Outcome::stuck:
        heading = "Could neither finish nor undo " + what + ": " + r.problem + ".";
        if (r.touched.empty()) {
          said.push_back("No file was changed; its record stays for the next opening.");
        } else {
          said.push_back("Its record stays for the next opening.");
          group(r.touched,
                these(r.touched.size(), " was changed before that was found", " were changed before that was found"));
        }
        group(r.files, these(r.files.size(), " holds the new text", " hold the new text"));
        group(r.unchanged, these(r.unchanged.size(), " holds the old text", " hold the old text"));
        break;
      case Outcome::partial:
        // Never "Finished": the files the record no longer names are the
        // writer's to finish, with the texts named below.
        heading = "Could not finish " + what + ", which was cut short when the program stopped: " + r.problem + ".";
        if (r.settled == Outcome::undone) {
          group(r.files, these(r.files.size(), " that it names holds its old text again",
                               " that it names hold their old text again"));
          others(r.unchanged, "still held their old text", !r.files.empty());
        } else {
          group(r.files,
                these(r.files.size(), " that it names now holds the new text", " that it names now hold the new text"));
          others(r.unchanged, "that it names held the new text already", !r.files.empty());
        }
        said.push_back(project.shownPath(r.journal) + (r.journal_stays ? " stays" : " was moved aside (.bad)") +
                       "; the program's texts of the other files stay until you remove them.");
        break;
      case Outcome::busy:
        heading = "Left " + what + " alone: " + r.problem + ".";
        said.push_back(project.shownPath(r.journal) + " stays until it is finished.");
        break;
    }
    if (r.journal_stays && (r.outcome == Outcome::complete || r.outcome == Outcome::finished || r.outcome == Outcome::undone)) {
      said.push_back((r.problem.empty() ? "Its record could not be removed" : "But " + r.problem) +
                     ": it will not be replayed; remove it when you can.");
    }
    // The files apart: changed since, or not usable in the record.
    std::size_t shown = 0;
    for (const config::StepRecovery::Apart& a : r.apart) {
      if (shown == kApartLines) {
        said.push_back("and " + std::to_string(r.apart.size() - shown) + " more (the log names each one)");
        break;
      }
      ++shown;
      if (a.path.empty()) {
        said.push_back(a.why + ".");
        continue;
      }
      std::string line = project.shownPath(a.path) + ": " + a.why;
      line += r.outcome == Outcome::unreadable || a.why != "it was changed after the step was cut short"
                  ? "; it may hold the old text or the new"
                  : "; it was left as it is";
      if (!a.new_text.empty()) line += "; the new text is in " + project.shownPath(a.new_text);
      if (!a.old_text.empty()) line += "; the old text is in " + project.shownPath(a.old_text);
      said.push_back(line + ".");
    }
    if (std::any_of(r.apart.begin(), r.apart.end(), [](const auto& a) { return !a.new_text.empty() || !a.old_text.empty(); })) {
      said.push_back("Compare each of these with the texts named beside it and keep what you want.");
    }
    if (title.empty()) {
      title = std::move(heading);
    } else {
      lines.push_back("");
      lines.push_back(std::move(heading));
    }
    lines.insert(lines.end(), std::make_move_iterator(said.begin()), std::make_move_iterator(said.end()));
  }
  if (title.empty()) return;
  parts_.questions.notice(std::move(title));
  for (std::string& line : lines) parts_.questions.dialog().lines.push_back({std::move(line)});
}

void Projects::loadActorNames() {
  actor_names_.clear();
  if (!parts_.project.root()) return;
  const std::string folder = *parts_.project.root() + "/.mirvel/actors";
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
      actor_names_.emplace_back(name.substr(0, name.size() - 3));
    } catch (const std::bad_alloc&) {
    }
  }
  ::closedir(dir);
}

void Projects::applyWorkspace(const config::project_files::Workspace& w) {
  parts_.screen.panels.setSidebarView(sidebarViewNamed(w.sidebar_view));
  parts_.screen.panels.setRightView(rightViewNamed(w.right_panel_view));
  parts_.screen.panels.right().width =
      std::clamp(static_cast<int>(w.story_panel_width), layout::kSideMinWidth, layout::kSideMaxWidth);
  anim::Animator& animator = anim::Animator::global();
  auto settle = [&](SideState& side, ui::Panel& panel, bool visible) {
    if (side.sliding) animator.remove(side.slide);
    side.slide = 0;
    side.sliding = false;
    if (side.visible && panel.width > 0) side.width = std::max(side.width, panel.width);
    side.visible = visible;
    panel.width = visible ? side.width : 0;
  };
  settle(parts_.screen.panels.sidebar(), parts_.screen.panels.sidebarPanel(), w.sidebar_open);
  settle(parts_.screen.panels.right(), parts_.screen.panels.rightPanel(), w.story_panel_open);
  parts_.window.layOut();
  PanelLayout& panels = parts_.screen.panels;
  if (panels.sidebar().visible &&
      (panels.sidebarView() == SidebarView::actors || panels.sidebarView() == SidebarView::locations)) {
    const bool actors = panels.sidebarView() == SidebarView::actors;
    const std::string folder = *parts_.project.root() + (actors ? "/.mirvel/actors" : "/.mirvel/locations");
    (void)config::files::createDirectories(folder);
    parts_.screen.views.file_tree.setAllowedExtensions(kMdExtensions);
    parts_.screen.views.file_tree.loadRoot(folder);
    parts_.screen.views.file_tree.setTitle(actors ? "Actors" : "Locations");
  }
  for (const auto& path : w.open_tabs) {
    if (auto inside = parts_.project.pathInProject(path, "open tab")) (void)parts_.documents.open(*inside);
  }
  if (w.active_tab_index && *w.active_tab_index < parts_.docs.tabs.bar().tabs.size()) {
    parts_.documents.switchTo(static_cast<std::size_t>(*w.active_tab_index));
  }
}

// --- The first index -----------------------------------------------------------------

void Projects::indexInstalled() {
  if (parts_.docs.editor) {
    parts_.docs.editor->setProject(parts_.docs.editor->shown().diagnostics, parts_.project.index());
    parts_.docs.editor->requestRewrap();
  }
  parts_.screen.views.flow_graph.rebuild();
  parts_.file_changes.pointStateViewAtIndex();
}

void Projects::handOverFileCache() {
  std::optional<std::vector<std::string>> paths = parts_.project.handOverFileCache();
  if (!paths || !parts_.project.root()) return;
  // 12. The stored hashes told the refresh what changed since the last
  // session; the diagnostics were not stored with them, so every script is
  // compiled again (a story that did not compile then must not open clean
  // now). 13. The first index, on its own thread (or here when none can
  // start).
  if (parts_.project.startIndexing(*paths)) indexInstalled();
  // 14-15. The diagnostics of every script, then their spelling, on a thread
  // of their own: the store arrives through `handOverProjectCheck`.
  parts_.project.projectCheck().start(std::move(*paths), parts_.project.spellCheck(), *parts_.project.root(),
                             config::Settings::program.spell_check_enabled);
}

void Projects::handOverIndex() {
  handOverFileCache();
  if (parts_.project.handOverIndex()) indexInstalled();
}

void Projects::handOverProjectCheck() {
  std::optional<analysis::ProjectCheck::Outcome> outcome = parts_.project.projectCheck().take();
  if (!outcome) return;
  parts_.project.diagnostics() = std::move(outcome->store);
  if (!parts_.project.spellCheck() && outcome->built_checker) parts_.project.spellCheck() = std::move(outcome->built_checker);
  parts_.project.setSpellReady(parts_.project.spellCheck().has_value());
  if (parts_.docs.editor) parts_.docs.editor->setProject(&*parts_.project.diagnostics(), parts_.docs.editor->shown().symbol_index);
  // What was saved, changed outside or asked about while the thread ran is
  // newer than what it found.
  const analysis::ProjectCheck::Noted& noted = outcome->noted;
  if (!noted.compile.empty() || !noted.removed.empty()) {
    parts_.project.diagnostics()->rebuildFromChanges(noted.compile, noted.removed);
  }
  if (!noted.spell.empty() || !noted.removed.empty()) parts_.file_changes.spellCheck(noted.spell, noted.removed);
}

// --- Closing -----------------------------------------------------------------------------

void Projects::close() {
  // An opening still settling a step cut short is finished (and its notice
  // shown) before the project goes.
  finishSettling();
  if (parts_.project.root()) kProjectLog.info("closing: ", *parts_.project.root());
  parts_.own_files.saveWorkspace();
  parts_.own_files.saveBookmarks();
  parts_.documents.closeAll();
  // The saves go into the closing project's file cache.
  parts_.file_changes.followUp(parts_.screen.events);
  forgetProject();
}

void Projects::forgetProject() {
  parts_.project.close();
  parts_.own_files.projectClosed();
  parts_.project.projectCheck().stop();
  parts_.project.diagnostics().reset();
  if (parts_.docs.editor) parts_.docs.editor->setProject(nullptr, nullptr);
  parts_.docs.bookmarks.clear();
  if (parts_.docs.editor) parts_.docs.bookmarks.showIn(*parts_.docs.editor);
  parts_.screen.views.file_tree = ui::FileTree();
  parts_.screen.views.file_tree.setAllowedExtensions(kQorlExtensions);
  parts_.screen.panels.sidebarPanel().scroll = 0.0f;
  if (parts_.docs.editor) parts_.docs.editor->scrollTo(0.0f);
  parts_.screen.views.state.setIndex(std::nullopt);
  if (parts_.screen.views.state.doc) parts_.screen.views.state.rebuildEntries();
  parts_.screen.views.state.setProjectRoot(std::nullopt);
  parts_.screen.views.state.refreshSavesList();
  if (parts_.screen.views.state.doc) parts_.screen.views.state.closeDoc();
  // The welcome page shows next: it reads the recent projects again, with
  // this one first as opened just now.
  parts_.screen.views.welcome.markStale();
}

}  // namespace app
