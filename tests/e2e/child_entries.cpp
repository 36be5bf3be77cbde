#include "child_entries.h"

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/file_system.h"
#include "app/main_loop.h"
#include "app/symbol_rename.h"
#include "config/file_transaction.h"
#include "config/settings.h"
#include "headless.h"
#include "hotkeys_page.h"
#include "locale/locale.h"
#include "log/log.h"
#include "runtime/state.h"
#include "save_versions.h"
#include "support/app_peer.h"

namespace e2e {

namespace {
using testsupport::peer;

// Opens the five sources in tabs and writes versions first, first + 1, ...
// into them until killed: Save All, a bookmark toggled, the story's state
// saved, the CSV exported and a setting changed (settings.json and
// workspace.json) every round. One byte on `readyFd` once the loop starts.
int saveLoop(const std::string& project, std::uint64_t first, int readyFd) {
  logging::Logger::initGlobal();
  auto h = Headless::start();
  if (!h || !h->openProject(project)) return 3;
  app::App& app = *h->app;
  for (std::string_view name : kSavedSources) {
    if (!peer(app).documents.open(project + "/" + std::string(name))) return 4;
  }
  const std::string mainPath = project + "/main.qorl";
  peer(app).views.story.startStory(mainPath, "", std::nullopt);
  runtime::vm::Vm* machine = peer(app).views.story.machine();
  ::mkdir((project + "/.mirvel/saves").c_str(), 0777);
  if (::write(readyFd, "r", 1) != 1) return 5;
  ::close(readyFd);
  for (std::uint64_t k = first;; ++k) {
    for (std::size_t i = 0; i < kSavedSources.size(); ++i) {
      if (!app::FileSystem::replaceBufferContents(*peer(app).tabs.buffer(i), versionText(i, k))) return 6;
      peer(app).tabs.bar().tabs[i].modified = true;
    }
    for (std::size_t i = 0; i < kSavedSources.size(); ++i) (void)peer(app).documents.save(i);
    peer(app).file_changes.refresh();
    peer(app).bookmarks.toggle(mainPath, 0);
    peer(app).own_files.saveBookmarks();
    if (machine) (void)runtime::state::State::saveToFile(*machine, project + "/.mirvel/saves/run.json");
    (void)locale::Locale::exportCsvFile(mainPath);
    peer(app).panels.sidebar().width = 200 + static_cast<int>(k % 100);
    peer(app).settings_persistence.persist();
    peer(app).own_files.saveWorkspace();
  }
}

// Saves a grown main.qorl where it cannot be written: with "fsize" the file
// size limit is below the new text's size (with the program's own signal
// set-up and nothing more), with
// "readonly" the folder is expected read-only already, with "readonly_file"
// the file itself (in a folder anyone may write). Reports on stdout,
// one "key=value" a line, then quits: first answering "Save", then "Close
// Without Saving".
int saveWhereFull(const std::string& project, const std::string& mode) {
  logging::Logger::initGlobal();
  auto h = Headless::start();
  if (!h || !h->openProject(project)) return 3;
  app::App& app = *h->app;
  const std::string mainPath = project + "/main.qorl";
  if (!peer(app).documents.open(mainPath)) return 4;
  // A comment line of 64 KiB before the old text.
  std::string grown = "// ";
  grown.append(64 * 1024, '/');
  grown += '\n';
  grown += peer(app).tabs.buffer(0)->text();
  if (!app::FileSystem::replaceBufferContents(*peer(app).tabs.buffer(0), grown)) return 6;
  peer(app).tabs.bar().tabs[0].modified = true;
  if (mode == "fsize") {
    // The program's own signal set-up, as at start-up: the test ignores
    // nothing itself.
    app::main_loop::installQuietSignals();
    const rlimit limit{32 * 1024, 32 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 7;
  }
  if ((mode == "readonly" || mode == "readonly_file") && ::geteuid() == 0) {
    // Root writes into any folder: the save runs as an ordinary user, with
    // the log and the open tab kept from before.
    constexpr uid_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 8;
  }
  const bool asked = peer(app).documents.save(0);
  // Over a second on the window's clock: the layout's periodic write (of the
  // tab opened) comes with the quit's first frame, as on a slow machine.
  h->host->wall_ns += 2'000'000'000;
  h->settle();
  const bool saved = asked && !peer(app).tabs.bar().tabs[0].modified;
  std::printf("saved=%d\nmodified=%d\n", saved ? 1 : 0, peer(app).tabs.bar().tabs[0].modified ? 1 : 0);
  std::printf("notice=%s\n", peer(app).overlays.dialog.visible ? peer(app).overlays.dialog.title.c_str() : "");
  std::printf("log=%s\n", logging::Logger::global_instance.logPath().c_str());
  // Quitting asks; "Save" fails the same way and keeps the program running
  // with the edit; "Close Without Saving" then ends it.
  auto answerQuit = [&](ui::DialogButton button) {
    peer(app).quitting.request();
    const bool asked = peer(app).overlays.dialog.visible && peer(app).overlays.dialog.title == "Some files have unsaved changes.";
    app::DialogResult result;
    result.kind = app::DialogResult::Kind::button;
    result.button = button;
    result.ready = true;
    peer(app).overlays.dialog.hide();
    peer(app).overlays.dialog_result = std::move(result);
    h->frame();
    return asked;
  };
  const bool askedFirst = answerQuit(ui::DialogButton::save);
  std::printf("asked=%d\nrunning_after_save=%d\nmodified_after_save=%d\n", askedFirst ? 1 : 0, peer(app).running ? 1 : 0,
              peer(app).tabs.bar().tabs[0].modified ? 1 : 0);
  const bool askedAgain = answerQuit(ui::DialogButton::close_without_saving);
  std::printf("asked_again=%d\nrunning_after_close=%d\n", askedAgain ? 1 : 0, peer(app).running ? 1 : 0);
  // A write of the writer's own files that fails as the window closes is
  // said first: the notices, each dismissed, then whether the loop ended.
  std::string notices;
  for (int i = 0; i < 4 && peer(app).running && peer(app).overlays.dialog.visible; ++i) {
    notices += peer(app).overlays.dialog.title + ";";
    peer(app).overlays.dialog.hide();
    h->frame();
  }
  std::printf("close_notices=%s\nrunning_after_notices=%d\n", notices.c_str(), peer(app).running ? 1 : 0);
  std::fflush(stdout);
  return 0;
}

// Opens the project, the declaration's file (defs.qorl) in a tab, and
// renames its global back and forth (gold to coins to gold ...) until
// killed. With `killAt` 0 or more the process kills itself right before
// that rename of the first step's put-in-place run. One byte on `readyFd`
// once the first rename starts.
int renameLoop(const std::string& project, int readyFd, long killAt) {
  logging::Logger::initGlobal();
  auto h = Headless::start();
  if (!h || !h->openProject(project)) return 3;
  app::App& app = *h->app;
  const std::string defs = project + "/defs.qorl";
  if (!peer(app).documents.open(defs)) return 4;
  static long killBefore;
  killBefore = killAt;
  if (killAt >= 0) {
    config::FileTransaction::before_rename = [](std::size_t i) {
      if (static_cast<long>(i) == killBefore) ::kill(::getpid(), SIGKILL);
    };
  }
  std::string from = peer(app).tabs.buffer(0)->text().starts_with("var coins") ? "coins" : "gold";
  if (::write(readyFd, "r", 1) != 1) return 5;
  ::close(readyFd);
  for (;;) {
    const std::string to = from == "gold" ? "coins" : "gold";
    const app::SymbolRenameOutcome outcome = app::renameSymbolEverywhere(peer(app).symbolRenaming(), from, to);
    if (outcome.failed || outcome.files == 0) return 6;
    from = to;
  }
}

// A second instance on the project: toggles the bookmarks named
// "FILE:LINE" (FILE relative to the project) one after another, each written
// at once as the Toggle Bookmark action does, then quits as the window's
// close does.
int toggleBookmarks(const std::string& project, std::span<char*> marks) {
  logging::Logger::initGlobal();
  auto h = Headless::start();
  if (!h || !h->openProject(project)) return 3;
  app::App& app = *h->app;
  for (const char* mark : marks) {
    const std::string_view m(mark);
    const std::size_t colon = m.rfind(':');
    if (colon == std::string_view::npos) return 2;
    const std::string path = project + "/" + std::string(m.substr(0, colon));
    if (!peer(app).bookmarks.toggle(path, std::strtoull(mark + colon + 1, nullptr, 10))) return 4;
    peer(app).own_files.saveBookmarks();
  }
  h.reset();
  logging::Logger::deinitGlobal();
  return 0;
}

// Another instance on the same settings: runs the steps on the Hotkeys
// page of its settings dialog (hotkeys_page.h), then quits as the window's
// close does. Says on stdout what went wrong, if anything.
int useHotkeys(std::span<char*> steps) {
  logging::Logger::initGlobal();
  auto h = Headless::start();
  if (!h) return 3;
  std::string why;
  if (!useHotkeysPage(*h, std::vector<std::string>(steps.begin(), steps.end()), why)) {
    std::printf("%s\n", why.c_str());
    return 4;
  }
  h.reset();
  logging::Logger::deinitGlobal();
  return 0;
}

// Starts, says "r" on stdout, waits (bounded) until the file `go` exists,
// then opens the project and reports the notice it shows, if any: its title
// and each line, "title=..." and "line=..." a line each.
int openAndReport(const std::string& project, const std::string& go) {
  logging::Logger::initGlobal();
  auto h = Headless::start();
  if (!h) return 3;
  std::printf("r");
  std::fflush(stdout);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::access(go.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return 4;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!h->openProject(project)) return 5;
  const ui::Dialog& notice = peer(h->app).overlays.dialog;
  if (notice.visible) {
    std::printf("title=%s\n", notice.title.c_str());
    for (const auto& line : notice.lines) std::printf("line=%s\n", line.text.c_str());
  }
  std::fflush(stdout);
  h.reset();
  logging::Logger::deinitGlobal();
  return 0;
}

}  // namespace

int runChild(std::string_view name, std::span<char*> args) {
  if (name == "use-hotkeys") return useHotkeys(args);
  if (name == "open-and-report" && args.size() == 2) return openAndReport(args[0], args[1]);
  if (name == "toggle-bookmarks" && !args.empty()) return toggleBookmarks(args[0], args.subspan(1));
  if (name == "save-loop" && args.size() == 3) {
    return saveLoop(args[0], std::strtoull(args[1], nullptr, 10), std::atoi(args[2]));
  }
  if (name == "save-where-full" && args.size() == 2) return saveWhereFull(args[0], args[1]);
  if (name == "rename-loop" && args.size() == 3) {
    return renameLoop(args[0], std::atoi(args[1]), std::strtol(args[2], nullptr, 10));
  }
  return 2;
}

}  // namespace e2e
