// The fixture project "garden" copied into a scratch folder, beside a
// configuration home whose settings.json and recents.json the test writes
// (the recents name the copy, so the welcome page shows its card).
#pragma once

#include <filesystem>
#include <string>

#include "config/project.h"
#include "support/test_support.h"

namespace e2e {

inline const std::string kFixture = std::string(MIRVEL_SOURCE_DIR) + "/tests/e2e/fixtures/garden";

class Garden {
 public:
  // `settingsJson` becomes settings.json; the home is set as the process's
  // configuration home until destroyed.
  explicit Garden(const std::string& settingsJson)
      : project(work.path() + "/garden"), home_env_("XDG_CONFIG_HOME", home.path()) {
    std::filesystem::copy(kFixture, project, std::filesystem::copy_options::recursive);
    testsupport::writeAll(home.path() + "/mirvel/settings.json", settingsJson);
    const config::Project::RecentProject recent{"Garden", project, 1'700'000'000};
    testsupport::writeAll(home.path() + "/mirvel/recents.json",
                          config::Project::formatRecents(std::span(&recent, 1)));
  }
  std::string file(const std::string& relative) const { return project + "/" + relative; }

  testsupport::TempDir home;
  testsupport::TempDir work;
  const std::string project;

 private:
  testsupport::EnvVar home_env_;
};

// The folder a test's screenshots and log are kept in, under the build folder
// (emptied first).
inline std::string artifactDir(const std::string& testName) {
  const std::filesystem::path dir = std::filesystem::path(MIRVEL_BINARY_DIR) / "tests" / "e2e-artifacts" / testName;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  return dir.string();
}

}  // namespace e2e
