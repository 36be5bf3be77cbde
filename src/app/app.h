// The one application object: everything the window shows and every record
// the views, actions and background hand-overs share hangs off it. It is built
// in place once (`create`) and never moves, so the code editor, the views and
// the story view's runner keep pointers into it.
//
// It sits on two seams: a `rendering::Canvas` (the renderer in the program, a
// recording canvas in tests) and a `platform::Host` for everything else it
// asks of the desktop (window size, cursors, text input, clipboard, clocks,
// events).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "anim/animator.h"
#include "app/actions.h"
#include "app/app_events.h"
#include "app/bookmarks.h"
#include "app/command_contexts.h"
#include "app/diagnostics_hover.h"
#include "app/action_context.h"
#include "app/dialog_answers.h"
#include "app/dialog_input.h"
#include "app/file_actions.h"
#include "app/documents.h"
#include "app/file_changes.h"
#include "app/flow_graph_page.h"
#include "platform/event.h"
#include "app/hover_popup.h"
#include "app/input_state.h"
#include "input/command_queue.h"
#include "app/layer_hosts.h"
#include "app/locale_operations.h"
#include "app/navigation.h"
#include "app/open_documents.h"
#include "app/overlays.h"
#include "app/own_files.h"
#include "app/panel_layout.h"
#include "app/panel_table.h"
#include "app/project_model.h"
#include "app/projects.h"
#include "app/questions.h"
#include "app/palette_bridge.h"
#include "app/panel_views.h"
#include "app/qorl_playback.h"
#include "app/quitting.h"
#include "app/screen.h"
#include "app/settings_persistence.h"
#include "app/story_state.h"
#include "app/symbol_rename.h"
#include "app/tab_manager.h"
#include "app/update_offer.h"
#include "app/window_layout.h"
#include "app/workers.h"
#include "config/custom_themes.h"
#include "config/file_transaction.h"
#include "config/project_files.h"
#include "config/settings.h"
#include "core/line_diff.h"
#include "core/text_buffer.h"
#include "dialogs/active_dialog.h"
#include "editor/code_editor.h"
#include "analysis/diagnostics.h"
#include "analysis/file_cache.h"
#include "analysis/flow_graph.h"
#include "analysis/indexing.h"
#include "analysis/path_map.h"
#include "analysis/project_check.h"
#include "analysis/spell_check.h"
#include "editor/file_loader.h"
#include "editor/semantic_worker.h"
#include "analysis/symbol_index.h"
#include "platform/host.h"
#include "rendering/canvas.h"
#include "ui/activity_bar.h"
#include "ui/dialog.h"
#include "ui/menu.h"
#include "ui/panel.h"
#include "ui/rect.h"
#include "ui/tab_bar.h"
#include "ui/tooltip.h"
#include "ui/views/command_palette.h"
#include "ui/views/file_tree.h"
#include "ui/views/flow_graph_view.h"
#include "ui/views/locale_view.h"
#include "ui/views/search_view.h"
#include "ui/views/settings_dialog.h"
#include "ui/views/shortcut_helper.h"
#include "ui/views/state_view.h"
#include "ui/views/story_view.h"
#include "ui/views/test_view.h"
#include "ui/views/tour_overlay.h"
#include "ui/views/welcome_view.h"
#include "updates/checker.h"
#include "utils/memory.h"
#include "utils/result.h"

// The tests' and benchmarks' way to the application's parts.
namespace testsupport {
class AppPeer;
}  // namespace testsupport

namespace app {

class App;

// The window's events, as the platform layer delivers them.
using platform::bindingModifiers;
using platform::Event;
using platform::EventType;
using platform::MouseButton;
using platform::PhysicalKeys;

// The shell's timers, shared by the update that runs them and the frame
// loop that wakes for them.
namespace timing {
inline constexpr std::uint64_t kOverlayDelayMs = 500;  // tooltip, hover popup (the editor times its peek)
inline constexpr std::uint64_t kExternalPollMs = 2'000;  // files changed outside the program
inline constexpr std::uint64_t kTreeRescanMs = 3'000;    // the file tree's folder
}  // namespace timing

// What the window is drawn on and asked through: the canvas and the host that
// opens and shows its frames.
struct Surface {
  std::unique_ptr<rendering::Canvas> canvas;
  std::unique_ptr<platform::Host> host;
};
// Opens the window (of the given size in points) with its canvas.
using OpenSurface = std::function<Result<Surface>(int width, int height)>;

// The frame loop's and the frame painting's steps, which read and clear the
// application's frame, running and colouring flags and take the host's
// events (app/main_loop.h, app/render.cpp).
namespace main_loop {
struct FrameClock;
std::size_t drainEvents(App& app);
std::uint64_t waitBefore(const App& app, const FrameClock& clock, std::uint64_t ticksNs, std::uint64_t nowMs);
Result<void> runFrame(App& app, FrameClock& clock);
Result<void> run(App& app);
}  // namespace main_loop
namespace render {
void prepareFrame(App& app);
void postSemanticWork(App& app);
}  // namespace render

class App {
 public:
  // Builds the application: reads settings.json, loads the custom themes,
  // opens the window through `open`, fills the four font slots, builds the
  // editor around an empty scratch buffer, applies the settings and key
  // bindings, starts text input and creates the mouse cursors. Errors: the
  // surface's ("renderer init failed: " is logged), the fonts', SdlError when
  // text input cannot start, OutOfMemory.
  static Result<std::unique_ptr<App>> create(const OpenSurface& open);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  App(App&&) = delete;
  App& operator=(App&&) = delete;

  // The program's own start, after `create`: the command palette gets its
  // host, and the daily release check starts when it is due. Tests build the
  // application without it.
  void startProgram();
  // Persists the settings and releases everything in order; runs once (the
  // destructor calls it when it has not run).
  void shutdown();

  // The per-frame update, before drawing; `nowMs` is the wall clock in
  // milliseconds since the Unix epoch.
  void update(std::uint64_t nowMs);
  // True when something moves from frame to frame (a running story or test
  // run, story lines fading in, a panel slide, a fade: every tween but the
  // caret's blink), so the loop draws the next frame without waiting for an
  // event (app/frame_pacing.cpp).
  bool needsFrame() const noexcept;
  // Asks the loop to draw the next frame: input arrived, or a periodic check
  // or a background hand-over changed what the window shows.
  void requestFrame() noexcept { frame_requested = true; }
  // Draws one frame (app/render.cpp). Every error is fatal to the program.
  Result<void> render();
  // One window event (quit and terminating never reach it) (app/event_handler.cpp).
  void handleEvent(const Event& event);
  // Follows up on what the parts reported since the last drain, each kind
  // once: the program's own writes go into the file cache and push back the
  // outside-change poll; a closed tab's freed memory is noted (app/update.cpp).
  void drainEvents();
  // Carries out one command, the one entry point of every command
  // (app/update.cpp): nothing when it needs an active tab and there is none,
  // otherwise the handler the command table names, handed the context of its
  // group (the `*_commands` below); the keymap file opens at `line`
  // (1-based; 0: its top).
  void runCommand(input::Command command, std::size_t line = 0);

 private:
  // Every part below is the application's own: the command contexts, the
  // pages' context and the frame's steps hand each piece of work the parts
  // it uses; tests reach them through their peer (tests/support/app_peer.h).

  // --- fonts and the frame loop's running flag ---------------------------------------
  float code_font_size = 14.0f;
  // Set at start-up; the settings dialog changes it through its bridge.
  float ui_font_size = 15.0f;
  bool running = true;

  // --- editor and tabs ----------------------------------------------------------------
  // The background work: semantic colouring, large files' loading, the
  // release check (declared before the tab set, which reads through the
  // loader; their threads are stopped and joined at shutdown).
  Workers workers;
  // The open files with their buffers, change marks and bookmarks, and the
  // editor that shows the active one; a changed buffer is the documents'
  // to follow up.
  OpenDocuments docs{{.loader = &workers.file_loader, .listener = &documents, .writer = &workers.file_writer}};

  // The navigation history; lives across projects, never saved.
  NavigationStack navigation{{.tabs = docs.tabs, .editor = docs.editor, .documents = documents, .project = project}};

  // --- project --------------------------------------------------------------------------
  // Root, file cache, live index and its first build, diagnostics (built
  // first by its own thread), spell check, periodic checks.
  ProjectModel project;

  // --- the window --------------------------------------------------------------------
  // Its canvas and host, the panels and their views, the overlays, the input
  // waiting to be routed, the frame's time and the events it follows up
  // (built over the project and the tabs, which the flow graph page reads).
  Screen screen{project, docs.tabs};

  // --- the story's saves, the locale buttons and the views' hosts -------------------------
  StorySaves story_saves;  // the remembered save and what each save held (app/story_state.cpp)
  // The locale panel's buttons.
  LocaleCommands locale_commands{docs.tabs, screen.views.locale, project,
                                 {.documents = documents, .questions = screen.overlays.questions, .file_changes = file_changes}};
  // The settings bridge with the application's side of its calls
  // (app/window_settings.cpp).
  class WindowSettings final : public SettingsBridge {
   public:
    WindowSettings(Parts parts, App& app) : SettingsBridge(parts), app_(app) {}

   private:
    void spellCheck(std::span<const std::string> scripts) override;
    void layOut() override;
    void persist() override;
    App& app_;
  };
  // The hosts handed to the palette, the settings dialog and the shortcut
  // helper, each reading and changing what its view needs of the application.
  struct Bridges {
    PaletteBridge palette;  // handed to the palette after start-up
    WindowSettings settings;
    HelperBridge helper;
  };
  Bridges bridges{.palette{project, screen.panels},
                  .settings{{.project = project,
                             .panels = screen.panels,
                             .file_tree = screen.views.file_tree,
                             .canvas = screen.canvas,
                             .host = screen.host,
                             .editor = docs.editor,
                             .code_font_size = code_font_size,
                             .ui_font_size = ui_font_size,
                             .current_cursor = screen.current_cursor},
                            *this},
                  .helper{screen.panels, docs.editor, modal_layers}};
  // The window's modal layers, each an object on their one stack; the
  // helper's bridge names them.
  ModalLayers modal_layers{screen.overlays.modalLayers(),
                           {.settings = bridges.settings,
                            .answer = screen.overlays.dialog_result,
                            .canvas = screen.canvas,
                            .host = screen.host,
                            .current_cursor = screen.current_cursor}};
  // The open documents: open, switch, close, save and reload tabs.
  Documents documents{{.docs = docs,
                       .screen = screen,
                       .project = project,
                       .questions = screen.overlays.questions,
                       .loader = workers.file_loader,
                       .semantic_worker = workers.semantic}};
  // settings.json, workspace.json and bookmarks.json, each written only
  // when this instance changed what it holds.
  OwnFiles own_files{{.tabs = docs.tabs,
                      .panels = screen.panels,
                      .project = project,
                      .bookmarks = docs.bookmarks,
                      .questions = screen.overlays.questions,
                      .writer = &workers.file_writer}};

  // --- the application's own operations, each an object of its own -------------------
  // What follows a change of the project's scripts on disk, own or outside.
  FileChanges file_changes{{.project = project,
                            .documents = documents,
                            .flow_graph = screen.views.flow_graph,
                            .locale_view = screen.views.locale,
                            .state_view = screen.views.state,
                            .file_tree = screen.views.file_tree,
                            .now_ms = screen.frame_time_ms,
                            .frame_requested = frame_requested,
                            .writer = &workers.file_writer}};
  // Opening and closing projects, and an opened project's hand-overs.
  Projects projects{{.docs = docs,
                     .screen = screen,
                     .project = project,
                     .own_files = own_files,
                     .documents = documents,
                     .file_changes = file_changes,
                     .questions = screen.overlays.questions,
                     .window = projects_window_}};
  // settings.json from the running state, then the project's own files.
  SettingsPersistence settings_persistence{{.host = screen.host,
                                            .panels = screen.panels,
                                            .editor = docs.editor,
                                            .code_font_size = code_font_size,
                                            .ui_font_size = ui_font_size,
                                            .unloaded_theme_name = unloaded_theme_name,
                                            .unloaded_theme_stand_in = unloaded_theme_stand_in,
                                            .own_files = own_files}};
  // The offer of a newer release the background check found.
  UpdateOffer update_offer{{.checker = workers.update_checker,
                            .questions = screen.overlays.questions,
                            .host = screen.host,
                            .persistence = settings_persistence}};
  // Quit, asking first about unsaved changes.
  Quitting quitting{{.tabs = docs.tabs,
                     .questions = screen.overlays.questions,
                     .running = running,
                     .persistence = settings_persistence,
                     .own_files = own_files,
                     .documents = documents}};
  // The panels' rectangles, the editor's area and scroll moves, the mouse
  // cursor and the side panels' views.
  WindowLayout window_layout{{.docs = docs,
                              .screen = screen,
                              .project = project}};
  // New files and folders, revealing, moving files and what follows a move.
  FileActions file_actions{{.docs = docs,
                            .screen = screen,
                            .questions = screen.overlays.questions,
                            .project = project,
                            .documents = documents,
                            .navigation = navigation}};
  // Playing the story and running a test from a line of the active tab.
  QorlPlayback playback{{.tabs = docs.tabs,
                         .editor = docs.editor,
                         .panels = screen.panels,
                         .project = project,
                         .saves = story_saves,
                         .documents = documents,
                         .story = screen.views.story,
                         .test = screen.views.test}};

  // What the story view's Save, Save As and Load work with (app/story_state.h).
  story_state::Context story_saving{.saves = story_saves,
                                    .story = screen.views.story,
                                    .state = screen.views.state,
                                    .project = project,
                                    .questions = screen.overlays.questions};

  // What the command handlers work on, one context per group of commands
  // (app/command_contexts.h); `runCommand` hands a handler its group's.
  FileCommands file_commands{.screen = screen,
                             .tabs = docs.tabs,
                             .project = project,
                             .questions = screen.overlays.questions,
                             .documents = documents,
                             .file_actions = file_actions,
                             .file_changes = file_changes};
  EditCommands edit_commands{.tabs = docs.tabs,
                             .editor = docs.editor,
                             .layout = window_layout,
                             .hover_popup = screen.overlays.hover_popup,
                             .project = project,
                             .navigation = navigation,
                             .questions = screen.overlays.questions,
                             .host = screen.host};
  ApplicationCommands application_commands{.screen = screen,
                                           .documents = documents,
                                           .projects = projects,
                                           .quitting = quitting,
                                           .questions = screen.overlays.questions,
                                           .settings = bridges.settings,
                                           .modal_layers = modal_layers,
                                           .update_checker = workers.update_checker,
                                           .file_actions = file_actions};
  BookmarkCommands bookmark_commands{.bookmarks = docs.bookmarks,
                                     .own_files = own_files,
                                     .tabs = docs.tabs,
                                     .editor = docs.editor,
                                     .documents = documents,
                                     .navigation = navigation,
                                     .layout = window_layout,
                                     .questions = screen.overlays.questions};
  // The renames of this session, undone and redone whole in every file.
  RenameSteps rename_steps{{.tabs = docs.tabs,
                            .project = project,
                            .editor = docs.editor,
                            .documents = documents,
                            .questions = screen.overlays.questions,
                            .file_changes = file_changes}};
  // Declared before `hover`: holds a reference to it, never calls it before
  // it is built.
  SymbolCommands symbol_commands{.docs = docs,
                                 .project = project,
                                 .layout = window_layout,
                                 .documents = documents,
                                 .navigation = navigation,
                                 .questions = screen.overlays.questions,
                                 .rename_steps = rename_steps,
                                 .hover = hover};
  KeyCommands key_commands{.docs = docs,
                           
                           .layout = window_layout,
                           .panels = screen.panels,
                           .documents = documents,
                           .palette = screen.overlays.command_palette,
                           .story = screen.views.story,
                           .playback = playback,
                           .settings = bridges.settings,
                           .questions = screen.overlays.questions};

  // What the hover popup, the diagnostic peek and the quick fix work with.
  DiagnosticsHover hover{{.editor = docs.editor,
                          .canvas = screen.canvas,
                          .layout = window_layout,
                          .panels = screen.panels,
                          .pointer = screen.input,
                          .popup = screen.overlays.hover_popup,
                          .project = project,
                          .now_ms = screen.frame_time_ms}};

  // What the panels' pages read and change (app/panel_table.h): the event
  // routing and the frame's painting hand it to the page of each panel.
  PageContext pages_{.docs = docs,
                     .screen = screen,
                     .project = project,
                     .layout = window_layout,
                     .documents = documents,
                     .file_actions = file_actions,
                     .projects = projects,
                     .playback = playback,
                     .locale_commands = locale_commands,
                     .hover = hover};

  // The frame loop and the frame's painting are the application's own steps.
  friend std::size_t main_loop::drainEvents(App&);
  friend std::uint64_t main_loop::waitBefore(const App&, const main_loop::FrameClock&, std::uint64_t, std::uint64_t);
  friend Result<void> main_loop::runFrame(App&, main_loop::FrameClock&);
  friend Result<void> main_loop::run(App&);
  friend void render::prepareFrame(App&);
  friend void render::postSemanticWork(App&);

  // Tests and benchmarks set up and read back the parts (tests/support/app_peer.h).
  friend class testsupport::AppPeer;

  App();
  // Steps of the public operations above.
  // What a command-palette row asked for (app/event_handler.cpp).
  void runPaletteRequest(const ui::PaletteRequest& request);
  // Once a frame (app/dialog_results.cpp): refreshes a stale location
  // preview, then carries out the dialog's answer, if one is ready, with
  // what the open question was asked with.
  void checkDialogResult();
  // Reads the vim keymap file into the editor (vim mode on at start-up).
  void loadVimKeymap();
  // The frame time (ms) at which the window next looks different without
  // any input: the caret's next blink phase, a delayed tooltip, popup or
  // peek, the indexing counter, the welcome page's clock. None: only input
  // changes it.
  std::optional<std::uint64_t> nextDrawMs() const noexcept;
  // The frame time at which the update next has a periodic check to run
  // (external changes, the file-tree rescan); none without one.
  std::optional<std::uint64_t> nextPollMs() const noexcept;
  // At start-up: each theme file that could not be loaded goes to the log
  // with its reason, and a notice names them, first of all the theme that
  // settings.json chose when it is not there to show.
  void reportThemeFailures(const std::string& chosen, std::span<const config::custom_themes::ThemeFailure> failures);
  // The caret's next blink phase, and every other due drawing.
  std::optional<std::uint64_t> nextBlinkMs() const noexcept;
  std::optional<std::uint64_t> nextOtherDrawMs() const noexcept;
  // The update's steps after the layout (app/update.cpp).
  void updateAfterLayout(std::uint64_t nowMs);
  void ignoreSpelling(std::string word);
  // Free memory goes back to the system a second after background work (a
  // load, an index, a re-parse) or a closed tab last freed some.
  static constexpr std::uint64_t kMemorySettleMs = 1000;
  utils::memory::SettleClock memory_settle_{kMemorySettleMs};
  // The trim runs beside the window's thread: after a 50 MB story it takes
  // about 20 ms, a frame and more.
  utils::memory::TrimThread memory_trim_;
  std::uint64_t trims_seen_ = 0;  // utils::memory::trimsInAll at the last update
  bool shut_down_ = false;
  // What opening a project asks of the window: its layout.
  struct ProjectsWindow final : Projects::Window {
    explicit ProjectsWindow(App& app) : app(app) {}
    void layOut() override { app.window_layout.update(); }
    App& app;
  };
  ProjectsWindow projects_window_{*this};
  bool frame_requested = true;  // the first frame is always drawn (requestFrame)
  // A long text's edits wait to go to the colouring thread until the frame
  // that shows them is drawn.
  bool semantic_post_due = false;
  // The theme settings.json names when it could not be loaded, and the theme
  // shown instead: while that one stays active, the setting is written back
  // as it was, so the writer's choice outlives a broken theme file.
  std::optional<std::string> unloaded_theme_name;
  std::size_t unloaded_theme_stand_in = 0;
};

}  // namespace app
