// Reaches the application object's parts from a test or a benchmark: the
// records a test sets up or reads back (a panel's focus, the open tabs, the
// dialog shown) and the steps a test runs on its own (a dialog's answer, a
// palette row's request). The window is still driven through the App itself
// (create, update, render, handleEvent, runCommand ...).
//
//   peer(app).panels.focus = ...;      // app: App& or std::unique_ptr<App>&
//   peer(app).checkDialogResult();
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/app.h"

namespace testsupport {

// The parts of one App, each by the App's own name for it.
class AppPeer {
 public:
  using App = app::App;

  explicit AppPeer(App& app) noexcept
      : canvas(app.screen.canvas),
        host(app.screen.host),
        code_font_size(app.code_font_size),
        current_cursor(app.screen.current_cursor),
        panels(app.screen.panels),
        running(app.running),
        input_state(app.screen.input),
        scratch_buffer(app.docs.scratch),
        commands(app.screen.commands),
        code_editor(app.docs.editor),
        workers(app.workers),
        tabs(app.docs.tabs),
        gutter_diffs(app.docs.gutter_diffs),
        frame_time_ms(app.screen.frame_time_ms),
        bookmarks(app.docs.bookmarks),
        navigation(app.navigation),
        project(app.project),
        diagnostics(app.project.diagnostics()),
        spell_check(app.project.spellCheck()),
        views(app.screen.views),
        story_saves(app.story_saves),
        locale_commands(app.locale_commands),
        overlays(app.screen.overlays),
        bridges(app.bridges),
        documents(app.documents),
        own_files(app.own_files),
        file_changes(app.file_changes),
        projects(app.projects),
        update_offer(app.update_offer),
        settings_persistence(app.settings_persistence),
        quitting(app.quitting),
        window_layout(app.window_layout),
        file_actions(app.file_actions),
        playback(app.playback),
        hover(app.hover),
        pages(app.pages_),
        app_(app) {}

  std::unique_ptr<rendering::Canvas>& canvas;
  std::unique_ptr<platform::Host>& host;
  float& code_font_size;
  platform::CursorKind& current_cursor;
  app::PanelLayout& panels;
  bool& running;
  app::InputState& input_state;
  std::unique_ptr<core::TextBuffer>& scratch_buffer;
  input::CommandQueue& commands;
  std::unique_ptr<editor::CodeEditor>& code_editor;
  app::Workers& workers;
  app::TabManager& tabs;
  analysis::PathMap<core::line_diff::FileDiff>& gutter_diffs;
  std::uint64_t& frame_time_ms;
  app::Bookmarks& bookmarks;
  app::NavigationStack& navigation;
  app::ProjectModel& project;
  std::optional<analysis::Diagnostics>& diagnostics;
  std::optional<analysis::SpellCheck>& spell_check;
  app::PanelViews& views;
  app::StorySaves& story_saves;
  app::LocaleCommands& locale_commands;
  app::Overlays& overlays;
  App::Bridges& bridges;
  app::Documents& documents;
  app::OwnFiles& own_files;
  app::FileChanges& file_changes;
  app::Projects& projects;
  app::UpdateOffer& update_offer;
  app::SettingsPersistence& settings_persistence;
  app::Quitting& quitting;
  app::WindowLayout& window_layout;
  app::FileActions& file_actions;
  app::QorlPlayback& playback;
  app::DiagnosticsHover& hover;
  // What the panels' pages are handed (a page's method called on its own).
  const app::PageContext& pages;

  // The application's own steps, which the frame runs; a test runs one
  // where the frame's other work would get in its way.
  void checkDialogResult() { app_.checkDialogResult(); }
  // What a project-wide rename works with, as the symbol commands build it.
  app::SymbolRenameContext symbolRenaming() { return app::symbolRenaming(app_.symbol_commands); }
  void runPaletteRequest(const ui::PaletteRequest& request) { app_.runPaletteRequest(request); }
  // Gives the free memory back on the application's trim thread, as the
  // update does once background work settled.
  void requestMemoryTrim() { app_.memory_trim_.request(); }

 private:
  App& app_;
};

inline AppPeer peer(app::App& app) noexcept { return AppPeer(app); }
inline AppPeer peer(const std::unique_ptr<app::App>& app) noexcept { return AppPeer(*app); }

}  // namespace testsupport
