/*
 * Keeps two JSON files: the list of recently opened projects in the user's configuration folder,
 * and project.json in a project's .mirvel folder. Text passes from readConfigFile through a parser
 * into plain structs, and back through a JSON document to an atomic write. The readers give an
 * empty or default value, or none, when a file is missing or bad, and may rename a bad file as
 * they go. Changes to the list read it whole, rebuild it and write it whole.
 */
#include "config/project.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "config/files.h"
#include "config/json.h"
#include "config/json_bytes.h"
#include "log/log.h"
#include "utils/byte_text.h"
#include "utils/file_limits.h"

namespace config {

namespace {

constexpr auto kLog = logging::scoped(logging::Scope::project);

namespace file_limits = utils::file_limits;

// Cuts a stored text to `limit` bytes at a character boundary.
void cutStoredText(std::string& text, std::size_t limit) {
  // The clipped length is worked out in full before resize changes the text it was measured on.
  text.resize(utils::byte_text::clipUtf8(text, limit).size());
}

// Reads a JSON file that may be missing. A file that is present but cannot
// be parsed by `parser` is moved aside to ".bad" and logged, so that a later
// write of defaults loses nothing; with `ownedFile` (a file we rewrite), so
// is one that cannot be read. `label` names the file in log lines.
template <class T, class Parser>
std::optional<T> readConfigFile(const std::string& path, std::size_t maxBytes, Parser parser, bool ownedFile,
                                std::string_view label) {
  auto text = files::readFile(path, maxBytes);
  if (!text) {
    // Without ownedFile a failed read is silent and the file stays where it is. With it, a
    // recents.json over its size cap, for example, is logged and moved aside, while a folder of
    // that name is logged and left.
    if (ownedFile && text.error() != Error::FileNotFound) {
      kLog.warn("read ", path, " failed: ", text.error());
      if (files::unreadableKeptAside(text.error())) {
        if (auto bad = files::keepAside(path)) kLog.warn("kept unreadable ", path, " as ", *bad);
      }
    }
    return std::nullopt;
  }
  auto parsed = parser(*text);
  if (!parsed) {
    // The parser's error has no position, so the text is parsed again to find one. None is found
    // when the text is sound JSON of the wrong shape, such as {} where an array is expected; then
    // the plain error is logged.
    if (auto where = json::describeSyntaxError(label, *text)) {
      kLog.warn("parse ", label, " failed: ", *where);
    } else {
      kLog.warn("parse ", label, " failed: ", parsed.error());
    }
    // Done whatever ownedFile says, so after a failed parse the next read finds no file. If the
    // rename fails the file stays, and the caller gets nullopt all the same.
    if (auto bad = files::keepAside(path)) {
      kLog.warn("kept unreadable ", path, " as ", *bad);
    }
    return std::nullopt;
  }
  return std::move(*parsed);
}

}  // namespace

std::optional<std::string> Project::getConfigHome() { return utils::configHome(); }

std::optional<std::string> Project::mirvelConfigDir() { return utils::mirvelConfigDir(); }

std::optional<std::string> Project::mirvelConfigPath(std::string_view fileName) {
  auto dir = mirvelConfigDir();
  if (!dir) return std::nullopt;
  return files::joinPath({*dir, fileName});
}

void Project::ensureGlobalConfig() {
  auto dir = mirvelConfigDir();
  if (!dir) {
    kLog.warn("no config home (HOME/APPDATA not set)");
    return;
  }
  if (auto r = files::createDirectories(*dir); !r) {
    kLog.warn("create ", *dir, " failed: ", r.error());
  }
}

// --- recents.json ------------------------------------------------------------

Result<Project::Recents> Project::parseRecents(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_array()) return std::unexpected(Error::UnexpectedToken);
  Recents out;
  for (const auto& item : *doc) {
    // One entry of the wrong shape fails the whole list, and readConfigFile then moves the file
    // aside. An overlong path, further down, drops just its own entry.
    if (!item.is_object()) return std::unexpected(Error::UnexpectedToken);
    RecentProject entry;
    // Presence is tracked apart from the text, because an empty name is accepted but a missing one
    // is MissingField. last_opened may be absent, and unknown keys are passed over.
    bool haveName = false, havePath = false;
    for (const auto& [key, value] : item.items()) {
      if (key == "name" || key == "path") {
        auto s = json::bytes(value);
        if (!s) return std::unexpected(s.error());
        (key == "name" ? entry.name : entry.path) = std::move(*s);
        (key == "name" ? haveName : havePath) = true;
      } else if (key == "last_opened") {
        auto i = json::integer(value, INT64_MIN, INT64_MAX);
        if (!i) return std::unexpected(i.error());
        entry.last_opened = *i;
      }
    }
    if (!haveName || !havePath) return std::unexpected(Error::MissingField);
    // A path longer than any the system opens names no project; a long name
    // is cut, so that the welcome page draws what fits a card.
    if (entry.path.size() > file_limits::kStoredPathBytes) continue;
    cutStoredText(entry.name, file_limits::kStoredNameBytes);
    out.push_back(std::move(entry));
  }
  return out;
}

std::string Project::formatRecents(std::span<const RecentProject> entries) {
  json::Value doc = json::Value::array();
  for (const auto& e : entries) {
    json::Value item = json::Value::object();
    item["name"] = json::bytesValue(e.name);
    item["path"] = json::bytesValue(e.path);
    item["last_opened"] = e.last_opened;
    doc.push_back(std::move(item));
  }
  return json::dump(doc);
}

Project::Recents Project::readRecents() {
  auto path = mirvelConfigPath("recents.json");
  if (!path) return {};
  auto list = readConfigFile<Recents>(*path, utils::file_limits::kRecentsBytes, parseRecents, true, "recents.json");
  return list ? std::move(*list) : Recents{};
}

Result<void> Project::writeRecents(const std::string& path, std::span<const RecentProject> entries) {
  try {
    return files::writeFileAtomic(path, formatRecents(entries));
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

void Project::removeRecent(std::string_view projectPath) {
  auto path = mirvelConfigPath("recents.json");
  if (!path) return;
  Recents kept;
  // Paths are compared byte for byte, so /a/b and /a/b/ are different projects. The file is
  // written again even when nothing matched.
  for (auto& e : readRecents()) {
    if (e.path != projectPath) kept.push_back(std::move(e));
  }
  if (auto r = writeRecents(*path, kept); !r) kLog.warn("write ", *path, " failed: ", r.error());
}

void Project::recordOpenedProject(const std::string& projectPath, std::int64_t nowUnix) {
  // A project whose project.json is missing or bad is not recorded.
  auto name = readProjectName(projectPath);
  if (!name) return;
  // The write puts its temporary file in this folder, so the folder has to exist first. A failure
  // here is left for the write to report.
  if (auto dir = mirvelConfigDir()) (void)files::createDirectories(*dir);
  auto path = mirvelConfigPath("recents.json");
  if (!path) return;
  Recents list;
  list.push_back({std::move(*name), projectPath, nowUnix});
  // The opened project is already first and its older entry is skipped, so it moves up instead of
  // appearing twice: [B, A, C] becomes [A, B, C] when A is opened. The new entry counts towards
  // kMaxRecents; were that 3, opening A over [B, C, D] would drop D.
  for (auto& e : readRecents()) {
    if (list.size() >= kMaxRecents) break;
    if (e.path == projectPath) continue;
    list.push_back(std::move(e));
  }
  if (auto r = writeRecents(*path, list); !r) kLog.warn("write ", *path, " failed: ", r.error());
}

// --- project.json ------------------------------------------------------------

std::string Project::projectFilePath(std::string_view projectFolder) {
  return files::joinPath({projectFolder, ".mirvel", "project.json"});
}

Result<ProjectConfig> Project::parseProjectConfig(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return std::unexpected(Error::UnexpectedToken);
  ProjectConfig out;
  // Both keys are optional: {} gives a default ProjectConfig, and readProjectName then returns
  // that name, not nullopt.
  for (const auto& [key, value] : doc->items()) {
    if (key == "name" || key == "description") {
      auto s = json::bytes(value);
      if (!s) return std::unexpected(s.error());
      (key == "name" ? out.name : out.description) = std::move(*s);
    }
  }
  cutStoredText(out.name, file_limits::kStoredNameBytes);
  cutStoredText(out.description, file_limits::kStoredDescriptionBytes);
  return out;
}

// A missing or bad file looks the same here as one with default values; readProjectName keeps the
// two apart.
ProjectConfig Project::readProjectConfig(std::string_view projectFolder) {
  auto cfg = readConfigFile<ProjectConfig>(projectFilePath(projectFolder), utils::file_limits::kProjectFileBytes,
                                           parseProjectConfig, false, "project.json");
  return cfg ? std::move(*cfg) : ProjectConfig{};
}

std::optional<std::string> Project::readProjectName(std::string_view projectFolder) {
  auto cfg = readConfigFile<ProjectConfig>(projectFilePath(projectFolder), utils::file_limits::kProjectFileBytes,
                                           parseProjectConfig, false, "project.json");
  if (!cfg) return std::nullopt;
  return std::move(cfg->name);
}

namespace {

Result<void> writeProjectDoc(std::string_view projectFolder, const json::Value& doc) {
  const std::string dir = files::joinPath({projectFolder, ".mirvel"});
  // Makes .mirvel alone, so a missing project folder is an error and is not created. If .mirvel
  // exists but is no folder, the write below fails.
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    return std::unexpected(files::errorFromErrno(errno));
  }
  return files::writeFileAtomic(files::joinPath({dir, "project.json"}), json::dump(doc));
}

}  // namespace

Result<void> Project::createProject(std::string_view projectFolder, std::string_view name) {
  try {
    json::Value doc = json::Value::object();
    doc["name"] = json::bytesValue(name);
    // The project file comes first, so when it fails the user's configuration folder is not
    // touched. Once it is written the call succeeds, even if that folder cannot be made, which is
    // just logged.
    if (auto written = writeProjectDoc(projectFolder, doc); !written) return written;
    ensureGlobalConfig();
    return {};
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

Result<void> Project::writeProjectConfig(std::string_view projectFolder, const ProjectConfig& config) {
  try {
    // Built from nothing rather than from the file on disk, so other keys in an earlier
    // project.json do not survive the write.
    json::Value doc = json::Value::object();
    doc["name"] = json::bytesValue(config.name);
    doc["description"] = json::bytesValue(config.description);
    return writeProjectDoc(projectFolder, doc);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

}  // namespace config
