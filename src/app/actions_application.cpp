// The application's own commands from the File and Help menus and the
// palette: new, open and close a project, Save and Save All, Quit, the
// settings dialog, the tour, the two built-in guides, the update check, the
// log file and the About box, on the parts `ApplicationCommands` names.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/actions_impl.h"
#include "app/documents.h"
#include "app/file_actions.h"
#include "app/layer_hosts.h"
#include "app/questions.h"
#include "app/projects.h"
#include "app/quitting.h"
#include "config/builtin_docs.h"
#include "dialogs/active_dialog.h"
#include "log/log.h"
#include "ui/dialog.h"
#include "ui/views/settings_dialog.h"
#include "updates/checker.h"

namespace app::actions {

namespace {

// The About box's lines: product, credits, maker, year and the web address
// (a link line: a click opens it).
constexpr std::uint8_t kPlain = 0;
constexpr std::uint8_t kBlank = 1;
constexpr std::uint8_t kLink = 2;
struct AboutLine {
  std::string_view text;
  std::uint8_t style;
  bool emphasis;
};
constexpr std::array<AboutLine, 9> kAbout = {{
    {"Quorlin Mirvel", kPlain, true},
    {"", kBlank, false},
    {"Written by the Mirvel team,", kPlain, false},
    {"with stories and fixes from its writers.", kPlain, false},
    {"Quorlin", kPlain, false},
    {"", kBlank, false},
    {"2026", kPlain, false},
    {"", kBlank, false},
    {"https://quorlin.example/mirvel", kLink, false},
}};

}  // namespace

namespace impl {

void newProject(ApplicationCommands& c) { c.projects.create(); }
void openProject(ApplicationCommands& c) { c.projects.open(); }
void closeProject(ApplicationCommands& c) { c.projects.close(); }
void saveActiveTab(ApplicationCommands& c) { c.documents.saveActive(); }

void saveAll(ApplicationCommands& c) { (void)c.documents.saveModified(); }

void quit(ApplicationCommands& c) { c.quitting.request(); }

void settings(ApplicationCommands& c) { c.screen.overlays.settings_dialog.open(c.settings); }

void startTour(ApplicationCommands& c) { c.modal_layers.startTour(); }

void syntaxHelp(ApplicationCommands& c) {
  (void)c.documents.openDocument("__builtin:syntax.md", "Syntax", config::builtin_docs::document("syntax.md"));
}

void themesHelp(ApplicationCommands& c) {
  (void)c.documents.openDocument("__builtin:themes.md", "Themes", config::builtin_docs::document("themes.md"));
}

void checkForUpdates(ApplicationCommands& c) {
  if (updates::defaultEndpoint().request.url.empty()) {
    c.questions.notice("Update checks are not available: this build has no update service configured.");
    return;
  }
  // Nothing while a check runs; the outcome is shown by the update.
  c.update_checker.checkAsync();
}

void revealLog(ApplicationCommands& c) {
  const logging::Logger& log = logging::Logger::global_instance;
  if (!log.initialised() || log.logPath().empty()) {
    c.questions.notice("There is no log file to reveal.");
    return;
  }
  c.file_actions.revealPath(std::string(log.logPath()));
}

void about(ApplicationCommands& c) {
  c.questions.record().deinit();
  c.questions.dialog().reset();
  c.questions.dialog().layout = ui::Dialog::Layout::lines;
  for (const AboutLine& line : kAbout) c.questions.dialog().lines.push_back({std::string(line.text), line.style, line.emphasis});
  c.questions.dialog().show();
  c.questions.record().setKind(dialogs::Kind::about);
}

}  // namespace impl
}  // namespace app::actions
