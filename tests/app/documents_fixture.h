// The open documents over a tab set, with every record they work on, built
// without the application: the fixture of the tests that build the
// documents, or the parts built on them, on their own.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/diagnostics.h"
#include "analysis/path_map.h"
#include "app/app_events.h"
#include "app/bookmarks.h"
#include "app/documents.h"
#include "app/flow_graph_page.h"
#include "app/questions.h"
#include "app/panel_layout.h"
#include "app/project_model.h"
#include "app/screen.h"
#include "app/tab_set_fixture.h"
#include "core/line_diff.h"
#include "dialogs/active_dialog.h"
#include "editor/code_editor.h"
#include "editor/semantic_worker.h"
#include "rendering/canvas.h"
#include "ui/dialog.h"
#include "ui/views/locale_view.h"

namespace testsupport {

class DocumentsFixture : public TabSetFixture {
 protected:
  // The events posted since the last call: "written", "outside change" or
  // "closed NAME".
  std::vector<std::string> takeEvents() {
    std::vector<std::string> out;
    for (const app::AppEvent& e : events.take()) {
      switch (e.kind) {
        case app::AppEvent::Kind::files_written: out.push_back("written"); break;
        case app::AppEvent::Kind::outside_change_found: out.push_back("outside change"); break;
        case app::AppEvent::Kind::tab_closed:
          out.push_back("closed " + std::filesystem::path(e.id).filename().string());
          break;
        case app::AppEvent::Kind::actors_shown: out.push_back("actors shown"); break;
      }
    }
    return out;
  }
  analysis::PathMap<core::line_diff::FileDiff>& gutter_diffs = docs.gutter_diffs;
  app::ProjectModel project;
  std::optional<analysis::Diagnostics>& diagnostics = project.diagnostics();
  app::Bookmarks& bookmarks = docs.bookmarks;
  // The window's records, without a canvas or a host.
  app::Screen screen{project, tabs};
  app::PanelLayout& panels = screen.panels;
  ui::LocaleView& locale_view = screen.views.locale;
  app::FlowGraphPage& flow_graph = screen.views.flow_graph;
  ui::Dialog dialog;
  dialogs::ActiveDialog active_dialog;
  app::DialogResult dialog_result;
  app::Questions questions{dialog, active_dialog, dialog_result};
  app::AppEvents& events = screen.events;
  editor::SemanticWorker semantic_worker;
  std::unique_ptr<editor::CodeEditor>& editor = docs.editor;
  std::unique_ptr<core::TextBuffer>& scratch = (docs.scratch = std::make_unique<core::TextBuffer>());
  std::unique_ptr<rendering::Canvas>& canvas = screen.canvas;
  app::Documents documents{{.docs = docs,
                       .screen = screen,
                       .project = project,
                       .questions = questions,
                       .loader = loader,
                       .semantic_worker = semantic_worker}};
};

}  // namespace testsupport
