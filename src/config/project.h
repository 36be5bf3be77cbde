// Where the per-user files live, the recent-projects list ("recents.json" in
// the per-user folder) and a project's own file (".mirvel/project.json").
//
// The configuration home is XDG_CONFIG_HOME when set and not empty, else HOME
// + "/.config"; the per-user folder is "mirvel" inside it. Without either
// variable nothing user-level is read or written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.h"

namespace config {

// The contents of a project's ".mirvel/project.json".
struct ProjectConfig {
  std::string name;
  std::string description;

  bool operator==(const ProjectConfig&) const = default;
};

class Project {
 public:
  Project() = delete;

  static constexpr std::size_t kMaxRecents = 10;

  // One entry of the recent-projects list; the path is its identity.
  struct RecentProject {
    std::string name;
    std::string path;
    std::int64_t last_opened = 0;  // seconds since the Unix epoch

    bool operator==(const RecentProject&) const = default;
  };
  using Recents = std::vector<RecentProject>;

  static std::optional<std::string> getConfigHome();
  // The per-user folder: the configuration home joined with "mirvel".
  static std::optional<std::string> mirvelConfigDir();
  // The per-user folder joined with `fileName`.
  static std::optional<std::string> mirvelConfigPath(std::string_view fileName);
  // Creates the per-user folder with its missing parents; failures are logged.
  static void ensureGlobalConfig();

  // Reads recents.json; every failure gives an empty list. A file that
  // cannot be parsed is kept aside as "recents.json.bad" and logged.
  static Recents readRecents();
  // Parses the text of a recents file (strict: "name" and "path" required,
  // a key given twice is an error).
  static Result<Recents> parseRecents(std::string_view text);
  // The recents.json layout of `entries`.
  static std::string formatRecents(std::span<const RecentProject> entries);
  static Result<void> writeRecents(const std::string& path, std::span<const RecentProject> entries);
  // Removes every entry with this path and rewrites the file.
  static void removeRecent(std::string_view projectPath);
  // Puts the opened project at the top of the list (at most 10 entries), with
  // `nowUnix` as its time, and rewrites the file. A project without a
  // readable project file is not recorded.
  static void recordOpenedProject(const std::string& projectPath, std::int64_t nowUnix);

  static std::string projectFilePath(std::string_view projectFolder);
  // Reads ".mirvel/project.json"; every failure gives the empty record.
  static ProjectConfig readProjectConfig(std::string_view projectFolder);
  // The project's name; none when the file cannot be read or parsed.
  static std::optional<std::string> readProjectName(std::string_view projectFolder);
  static Result<ProjectConfig> parseProjectConfig(std::string_view text);
  // Makes a folder a project: creates ".mirvel" and a project file holding
  // only the name. Fails when the folder is gone or cannot be written.
  static Result<void> createProject(std::string_view projectFolder, std::string_view name);
  // Writes both keys (the settings dialog's edit of name and description).
  static Result<void> writeProjectConfig(std::string_view projectFolder, const ProjectConfig& config);
};

}  // namespace config
