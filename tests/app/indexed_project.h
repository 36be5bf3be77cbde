// An application with a project folder whose scripts the test writes first,
// opened and indexed before the test acts on it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "config/project.h"
#include "support/app_peer.h"

namespace apptest {

class IndexedProjectTest : public LoggedAppTest {
 protected:
  // Writes a file under the project folder; returns its path.
  std::string write(const std::string& relative, const std::string& text) {
    const std::string path = project / relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testsupport::writeAll(path, text);
    return path;
  }
  // Opens the project folder and installs its first index.
  void openProject() {
    config::Project::createProject(project.path(), "Project");
    testsupport::peer(app).projects.openPath(project.path());
    ASSERT_TRUE(testsupport::waitFor([&] { return !testsupport::peer(app).project.indexing(); },
                                     [&] { testsupport::peer(app).projects.handOverIndex(); }));
    ASSERT_TRUE(testsupport::peer(app).project.index());
    untilChecked();
  }
  // Opens the file in a tab with the primary cursor at (line, col).
  void openAt(const std::string& path, std::size_t line, std::size_t col) {
    ASSERT_TRUE(testsupport::peer(app).documents.open(path));
    core::Cursor& c = testsupport::peer(app).code_editor->buffer().primary();
    c.line = line;
    c.col = col;
    frame();
  }
  // A key chord, then the frame that carries it out.
  void chord(std::string_view keys) {
    key(keys);
    frame();
  }
  core::Position cursor() const { return testsupport::peer(app).code_editor->buffer().primary().position(); }
  // "LINE MESSAGE" of each compiler diagnostic of the file.
  std::vector<std::string> compilerDiagnostics(const std::string& path) const {
    std::vector<std::string> out;
    if (!testsupport::peer(app).diagnostics) return out;
    if (const auto* list = testsupport::peer(app).diagnostics->find(path)) {
      for (const auto& d : *list) {
        if (d.source == analysis::Diagnostics::Source::compiler) out.push_back(std::to_string(d.line) + " " + d.message);
      }
    }
    return out;
  }
};

}  // namespace apptest
