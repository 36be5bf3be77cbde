#include "app/app.h"


#include <cmath>
#include <future>
#include <new>
#include <system_error>

#include "config/custom_themes.h"
#include "config/key_overrides.h"
#include "config/settings.h"
#include "config/theme.h"
#include "input/key_bindings.h"
#include "log/log.h"
#include "updates/checker.h"
#include "utils/arena_cache.h"
#include "utils/atomic_file.h"
#include "utils/config_home.h"

namespace app {

namespace {

constexpr logging::ScopedLogger log() { return logging::scoped(logging::Scope::app); }

// The timed overlay step of the hover popup: a change while pending drops
// the request, a change while shown fades out; a request that waited 500 ms
// fades in; a finished fade-out goes idle.
void stepHoverPopup(HoverPopup& popup, std::uint64_t nowMs, anim::Animator& animator) {
  using State = HoverPopup::State;
  if (popup.changed) {
    popup.changed = false;
    if (popup.state == State::pending) {
      popup.state = State::idle;
      popup.clearLines();
    } else if (popup.state == State::shown && popup.has_tween) {
      animator.reverse(popup.tween);
      popup.state = State::hiding;
    }
  }
  if (popup.state == State::pending && nowMs >= popup.request_time && nowMs - popup.request_time >= 500) {
    if (auto id = animator.create(anim::Easing::out_quad, 150.0f)) {
      animator.start(*id);
      popup.tween = *id;
      popup.has_tween = true;
    }
    popup.state = State::shown;
  }
  if (popup.state == State::hiding) {
    const anim::Tween* t = popup.has_tween ? animator.find(popup.tween) : nullptr;
    if (!t || t->state == anim::TweenState::done) {
      if (popup.has_tween) animator.remove(popup.tween);
      popup.has_tween = false;
      popup.tween = 0;
      popup.state = State::idle;
      popup.clearLines();
    }
  }
}

// Freed arena bytes the window's thread keeps between parses.
constexpr std::size_t kWindowArenaCacheBytes = std::size_t{16} << 20;

}  // namespace

App::App() = default;

App::~App() {
  if (!shut_down_ && docs.editor) shutdown();
}

Result<std::unique_ptr<App>> App::create(const OpenSurface& open) {
  // Parses of a large open file leave arena blocks behind; the window keeps
  // few of them rather than holding tens of megabytes between parses.
  utils::arena::setThreadCacheLimit(kWindowArenaCacheBytes);
  // The kept blocks of every thread (the window's, the workers') are address
  // space between parses, not resident memory: a large file's parse would
  // otherwise leave tens of megabytes in memory while the program idles.
  utils::arena::setCachedPagesKept(false);
  // What a write cut short by a killed program left in the per-user folder
  // (the writer's own temporary files of processes that no longer run).
  if (const auto configDir = utils::mirvelConfigDir()) {
    for (const std::string& stale : utils::removeStaleTempFiles(*configDir)) {
      logging::scoped(logging::Scope::settings).info("removed an unfinished save's temporary file: ", stale);
    }
  }
  // 1. Settings (missing file: defaults; unreadable or broken: logged there,
  // and shown once the window is up).
  std::string settingsProblem;
  config::UserSettings settings = config::Settings::loadUserSettings(&settingsProblem);
  // Text drawing reads the tab width setting wherever it is measured.
  rendering::Canvas::setTabWidthSource(&config::Settings::program.tab_width);

  // 2. Themes: the built-in list, then the custom ones; the first whose name
  // matches byte for byte becomes active (index 0 without a match).
  std::vector<config::custom_themes::ThemeFailure> themeFailures;
  config::themeList().setCustomThemes(config::custom_themes::loadCustomThemes(&themeFailures));
  config::selectThemeByName(settings.theme_name);

  // The glyphs of the four font slots are rasterised on a thread of their own
  // while the window and its GL pipeline are made, for the usual display scale
  // of 1; step 4 installs them (another scale rasterises them again there).
  std::future<rendering::PreparedFonts> preparedFonts;
  rendering::font::settleProcessorFeatures();
  try {
    preparedFonts = std::async(std::launch::async, [code = settings.font_size, ui = settings.ui_font_size] {
      return rendering::Canvas::prepareFonts(code, ui, 1.0f);
    });
  } catch (const std::system_error&) {
    // No thread to spare: step 4 does the work.
  }

  std::unique_ptr<App> app(new (std::nothrow) App());
  if (!app) return std::unexpected(Error::OutOfMemory);

  // 3. The window with its canvas.
  auto surface = open(static_cast<int>(settings.window_width), static_cast<int>(settings.window_height));
  if (!surface) {
    logging::scoped(logging::Scope::app).err("renderer init failed: ", errorName(surface.error()));
    return std::unexpected(surface.error());
  }
  app->screen.canvas = std::move(surface->canvas);
  app->screen.host = std::move(surface->host);
  // The renderer repaints the window after free memory went back (it took
  // the driver's per-frame memory along): at once, not with the next key.
  app->memory_trim_.on_trimmed = [host = app->screen.host.get()] { host->wake(); };

  // 4. The four font slots: "ui", "ui_title", "ui_small", then "code".
  rendering::PreparedFonts prepared = preparedFonts.valid() ? preparedFonts.get() : rendering::PreparedFonts{};
  if (auto r = app->screen.canvas->loadFonts(settings.font_size, settings.ui_font_size, std::move(prepared)); !r) {
    return std::unexpected(r.error());
  }

  // 5-6. The scratch buffer and the editor around it (keyword completions,
  // caret blink, change listener).
  app->docs.scratch.reset(new (std::nothrow) core::TextBuffer());
  if (!app->docs.scratch) return std::unexpected(Error::OutOfMemory);
  app->docs.editor = std::make_unique<editor::CodeEditor>(*app->docs.scratch, settings.sticky_scroll_enabled,
                                                          settings.minimap_enabled, &app->screen.host->clipboard(),
                                                          app->screen.commands.outbox());

  // 7. Settings into the program-wide record and the editor.
  config::Settings::applyToProgram(settings);
  if (config::Settings::program.vim_mode_enabled) app->loadVimKeymap();
  app->screen.panels.sidebar().width = static_cast<int>(std::trunc(settings.sidebar_width));

  // 8-9. Key bindings and the shortcut helper's flags with the overrides.
  config::applyKeyOverrides(input::KeyBindings::global, settings);

  // 10. Text input.
  if (auto r = app->screen.host->startTextInput(); !r) return std::unexpected(Error::SdlError);

  // 11. System cursors (one that cannot be made stays unavailable).
  app->screen.host->createCursors();

  // 12. The rest of the object. Results of the background threads wake the
  // frame loop, which otherwise waits for input (both threads are joined
  // before the host goes).
  platform::Host* wakeHost = app->screen.host.get();
  app->project.wakeWhenReady(wakeHost);
  app->project.projectCheck().on_done = [wakeHost] { wakeHost->wake(); };
  app->workers.update_checker.on_done = [wakeHost] { wakeHost->wake(); };
  app->workers.file_loader.on_ready = [wakeHost] { wakeHost->wake(); };
  app->workers.semantic.on_done = [wakeHost] { wakeHost->wake(); };
  app->workers.file_writer.on_done = [wakeHost] { wakeHost->wake(); };
  app->code_font_size = settings.font_size;
  app->ui_font_size = settings.ui_font_size;
  app->screen.panels.sidebarPanel().border_width = 1;
  app->screen.panels.sidebarPanel().header_height = ui::kPanelHeaderHeight;
  app->screen.panels.editorPanel().border_width = 0;
  app->screen.panels.editorPanel().header_height = ui::metrics::kTabStripHeight;
  app->screen.panels.editorPanel().margin_rows = 5;
  app->screen.panels.rightPanel().border_width = 1;
  app->screen.panels.rightPanel().header_height = 0;
  app->screen.panels.right().width = layout::kDefaultRightWidth;
  app->bridges.settings.applyThemeColors();
  app->reportThemeFailures(settings.theme_name, themeFailures);
  if (!settingsProblem.empty()) app->screen.overlays.questions.noticeWhenFree(std::move(settingsProblem));
  static constexpr std::string_view kQorlExtensions[] = {".qorl"};
  app->screen.views.file_tree.setAllowedExtensions(kQorlExtensions);
  app->running = true;
  app->window_layout.update();
  // What this instance runs with now: a save writes only what differs.
  app->own_files.setSettingsBase(app->settings_persistence.gather());
  return app;
}

void App::loadVimKeymap() {
  // The user's keymap file; without one vim mode runs on its built-in bindings.
  if (docs.editor) docs.editor->loadVimKeymap();
}

void App::startProgram() {
  screen.overlays.command_palette.setHost(&bridges.palette);
  // The daily release check, at most once per start.
  config::ProgramSettings& settings = config::Settings::program;
  const std::int64_t nowUnix = screen.host->wallClockNs() / 1'000'000'000;
  if (updates::automaticCheckDue(settings.update_check_enabled, settings.update_last_check_unix, nowUnix)) {
    settings.update_last_check_unix = nowUnix;
    workers.update_checker.checkAsync();
  }
}

void App::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  log().info("shutting down");
  // Background parses of a huge text are abandoned now (the colouring, the
  // opened project's first index and diagnostics, its file cache's
  // refresh); their threads are joined below.
  workers.semantic.requestStop();
  project.requestStop();
  project.projectCheck().requestStop();
  // A step cut short that an opening project is settling is never left half
  // done: it is waited for (the opening goes no further).
  projects.waitForSettling();
  // Written while everything they are made of still exists.
  settings_persistence.persist();
  // The writes land before the program ends; a failure is logged.
  own_files.settle();
  if (screen.host) {
    (void)screen.host->stopTextInput();
    screen.host->destroyCursors();
  }
  // The editor lets go of the buffers before they are freed.
  if (docs.editor && docs.scratch) docs.editor->setTextBuffer(*docs.scratch);
  docs.tabs.clear();
  docs.gutter_diffs.clear();
  docs.editor.reset();
  docs.scratch.reset();
  screen.overlays.dialog.reset();
  screen.overlays.active_dialog.deinit();
  screen.views.search.clearResults();
  screen.views.state.closeDoc();
  // Threads end before what they write into is freed.
  project.joinIndexing();
  project.projectCheck().stop();
  workers.file_loader.stop();
  workers.semantic.stop();
  workers.update_checker.shutdown();
  config::Settings::program.update_skipped_version.clear();
  project.diagnostics().reset();
  project.dropIndex();
  screen.views.story.teardown();
  screen.views.flow_graph.graph = analysis::FlowGraph();
  // The last writes (the file cache's) land, and a trim under way ends,
  // before the host their wake-ups reach goes.
  workers.file_writer.wait();
  memory_trim_.stop();
  file_actions.stopWaking();
  // The host may hold the renderer's window: it goes first.
  screen.host.reset();
  screen.canvas.reset();
}

void App::update(std::uint64_t nowMs) {
  anim::Animator& animator = anim::Animator::global();
  // 1. Animations.
  animator.update(nowMs);
  // 2. Frame time.
  screen.frame_time_ms = nowMs;
  screen.views.story.clock = nowMs;
  // Edits the change signal did not announce (a reload, a replaced text)
  // move the error and spelling marks too.
  documents.moveAllMarks();
  // 3. Timed overlays: tooltip, then hover popup.
  screen.overlays.tooltip.update(nowMs, animator);
  stepHoverPopup(screen.overlays.hover_popup, nowMs, animator);
  // 4. Panel slides.
  window_layout.slideStep(screen.panels.sidebar(), true);
  window_layout.slideStep(screen.panels.right(), false);
  // 5. Layout.
  window_layout.update();
  // 6-20. Hand-overs, the pending command and the periodic checks. A
  // message they show (a failed write, a reveal, an update on offer, the
  // answer to a question) is drawn now, not with the next key.
  const std::uint64_t shows = screen.overlays.dialog.shows;
  updateAfterLayout(nowMs);
  if (screen.overlays.dialog.shows != shows) requestFrame();
}

void App::reportThemeFailures(const std::string& chosen,
                              std::span<const config::custom_themes::ThemeFailure> failures) {
  const auto log = logging::scoped(logging::Scope::settings);
  for (const auto& f : failures) log.warn("theme ", f.file, " could not be loaded: ", f.reason);
  std::optional<std::string> notice;
  // The failure the title names, left out of the lines below it.
  const config::custom_themes::ThemeFailure* named = nullptr;
  if (!chosen.empty() && !config::themeList().find(chosen)) {
    unloaded_theme_name = chosen;
    unloaded_theme_stand_in = config::activeThemeIndex();
    std::string why = "there is no theme of that name";
    for (const auto& f : failures) {
      if (f.file == chosen + ".json") {
        why = f.reason;
        named = &f;
      }
    }
    log.warn("theme \"", chosen, "\" could not be loaded; showing \"", config::activeTheme().name, "\"");
    notice = "The theme \"" + chosen + "\" could not be loaded: " + why;
  } else if (failures.size() == 1) {
    notice = "The theme file " + failures.front().file + " could not be loaded: " + failures.front().reason;
    named = &failures.front();
  } else if (!failures.empty()) {
    notice = std::to_string(failures.size()) + " theme files could not be loaded.";
  }
  if (!notice) return;
  screen.overlays.questions.notice(std::move(*notice));
  // The other files that failed, each with its reason.
  for (const auto& f : failures) {
    if (&f != named) screen.overlays.dialog.lines.push_back({f.file + ": " + f.reason});
  }
}

std::string_view PaletteBridge::projectRoot() const {
  return project_.root() ? std::string_view(*project_.root()) : std::string_view();
}

const input::BindingTable& PaletteBridge::bindings() const { return input::KeyBindings::global.rows; }

std::string PaletteBridge::toggleLabel(input::AppAction action) const {
  return action_context::dynamicLabel(panels_.state(), action);
}

}  // namespace app
