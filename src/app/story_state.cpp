// Story saves: writing them, listing them for Load and remembering the chosen one.
#include "app/story_state.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <vector>

#include <fcntl.h>

#include "app/app.h"
#include "app/dialog_answers.h"
#include "log/log.h"
#include "runtime/state.h"
#include "utils/atomic_file.h"
#include "utils/read_file.h"
#include "utils/wyhash.h"

namespace app::story_state {

namespace {

constexpr std::string_view kJson = ".json";
// The "Load Save" row that starts the story as written.
constexpr std::string_view kAsWrittenRow = "Start the story as written";

std::filesystem::path savesFolder(const App& app) {
  return std::filesystem::path(*app.project.root()) / ".mirvel" / "saves";
}

// Larger files are never taken for saves the program wrote.
constexpr std::size_t kMaxSaveBytes = std::size_t{1} << 30;

std::uint64_t hashOf(std::string_view bytes) noexcept { return utils::wyhash::hash(0, bytes.data(), bytes.size()); }

// The save's bytes as they are on disk now; none when it cannot be read (a
// missing file among them).
std::optional<std::uint64_t> hashOnDisk(const std::string& path) {
  auto text = utils::readWholeFile(AT_FDCWD, path, kMaxSaveBytes);
  if (!text) return std::nullopt;
  return hashOf(*text);
}

// Whether writing to `path` would replace what the program has not seen: a
// file that is there and holds other bytes than it last loaded from or wrote
// to that path.
bool overwritesUnseen(const App& app, const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return false;
  const std::optional<std::uint64_t> now = hashOnDisk(path);
  return !app.story_saves.holdsKnown(path, now);
}

void askOverwrite(App& app, const std::string& path) {
  app.dialog.reset();
  app.dialog.layout = ui::Dialog::Layout::message;
  app.dialog.title = "This save changed on disk since it was loaded.";
  app.dialog.lines.push_back({app.shownPath(path)});
  // Return keeps the file: Cancel comes first.
  app.dialog.buttons = {ui::DialogButton::cancel, ui::DialogButton::overwrite};
  app.dialog.visible = true;
  app.active_dialog.set(dialogs::Kind::overwrite_save, dialogs::OverwriteSavePayload{path});
  app.dialog_result = {};
}

// Writes the save and makes it the remembered one. A save that was not
// written is not named in the story header, where it would pass for one
// that exists; the notice says why instead.
void saveAndSelect(App& app, const std::string& path) {
  std::string why;
  if (!saveStoryStateToPath(app, path, &why)) {
    app.showNotice("The story state was not saved: " + why);
    return;
  }
  selectSavePath(app.story_saves, app.story_view, path);
}

// Save and Save As: writes at once unless that would replace a file changed
// since the program last had it, which is asked about first.
void saveOrAsk(App& app, const std::string& path) {
  if (app.story_view.machine() && overwritesUnseen(app, path)) {
    askOverwrite(app, path);
    return;
  }
  saveAndSelect(app, path);
}

void openSaveNamePrompt(App& app) {
  app.dialog.reset();
  app.dialog.layout = ui::Dialog::Layout::prompt;
  app.dialog.title = "Save name:";
  app.dialog.buttons = {ui::DialogButton::ok, ui::DialogButton::cancel};
  app.dialog.visible = true;
  app.active_dialog.setKind(dialogs::Kind::save_state_as);
}

// The ".json" files directly in the saves folder, by name; none when the
// folder cannot be read.
std::vector<std::string> listSaves(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code typeError;
    if (it->symlink_status(typeError).type() != std::filesystem::file_type::regular) continue;
    std::string name = it->path().filename().string();
    if (name.ends_with(kJson)) names.push_back(std::move(name));
  }
  std::ranges::sort(names);  // bytewise
  return names;
}

void showLoadSaves(App& app) {
  const std::filesystem::path folder = savesFolder(app);
  const std::vector<std::string> names = listSaves(folder);
  app.dialog.reset();
  if (names.empty() && !app.story_saves.remembered_path) {
    app.dialog.layout = ui::Dialog::Layout::message;
    app.dialog.title = "No saves found";
    app.dialog.buttons = {ui::DialogButton::ok};
    app.dialog.visible = true;
    app.active_dialog.set(dialogs::Kind::load_save, dialogs::LoadSavePayload{});
    return;
  }
  // The first row is the way back to a fresh start once a save is remembered.
  dialogs::LoadSavePayload payload;
  app.dialog.rows.push_back({std::string(kAsWrittenRow), app.story_saves.remembered_path ? "no save" : ""});
  payload.paths.emplace_back();
  for (const std::string& name : names) {
    app.dialog.rows.push_back({name.substr(0, name.size() - kJson.size()), ""});
    payload.paths.push_back((folder / name).string());
  }
  app.dialog.layout = ui::Dialog::Layout::list;
  app.dialog.title = "Load Save";
  app.dialog.buttons = {ui::DialogButton::cancel};
  app.dialog.visible = true;
  app.active_dialog.set(dialogs::Kind::load_save, std::move(payload));
}

}  // namespace

std::string saveFileName(std::string_view text) {
  std::string name(text);
  if (!name.ends_with(kJson)) name += kJson;
  return name;
}

std::string saveDisplayName(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (const std::size_t cut = path.rfind(kJson); cut != std::string_view::npos) path = path.substr(0, cut);
  return std::string(path);
}

void forgetSave(StorySaves& saves, ui::StoryView& story) {
  saves.remembered_path.reset();
  story.save_name.reset();
}

void selectSavePath(StorySaves& saves, ui::StoryView& story, std::string_view path) {
  try {
    saves.remembered_path = std::string(path);
    story.save_name = saveDisplayName(path);
    saves.noteLoaded(*saves.remembered_path);
  } catch (const std::bad_alloc&) {
    saves.remembered_path.reset();
    story.save_name.reset();
  }
}

bool saveStoryStateToPath(App& app, const std::string& path, std::string* why) {
  const runtime::vm::Vm* machine = app.story_view.machine();
  if (!machine) {
    if (why) *why = "the story did not start.";
    return false;
  }
  std::string doc;
  std::string message;
  auto r = runtime::state::State::serialize(*machine, doc, &message);
  if (r) {
    r = utils::writeFileAtomic(path, doc);
    if (!r) message = utils::describeWriteError(r.error());
  }
  if (!r) {
    logging::scoped(logging::Scope::qorl).warn("save story state ", path, " failed: ", errorName(r.error()));
    if (why) *why = message.empty() ? std::string(errorName(r.error())) : message;
    return false;
  }
  app.story_saves.note(path, hashOf(doc));
  // A new save is in the State page's list at once.
  app.state_view.refreshSavesList();
  // The state view shows the save it has open as it is now, unless it holds
  // edits of its own.
  ui::StateView& view = app.state_view;
  if (view.open_path == path && view.doc && !view.dirty) view.openSave(path);
  return true;
}

void handleRequests(App& app) {
  ui::StoryView& story = app.story_view;
  if (std::exchange(story.save_request, false)) {
    if (app.story_saves.remembered_path) {
      const std::string path = *app.story_saves.remembered_path;
      saveOrAsk(app, path);
    } else {
      openSaveNamePrompt(app);
    }
  }
  if (std::exchange(story.save_as_request, false)) openSaveNamePrompt(app);
  if (std::exchange(story.load_request, false) && app.projectOpen()) showLoadSaves(app);
}

// The answers of the "Load Save" list, the "Save name:" prompt and the
// question before a changed save is overwritten.
namespace {

void answerLoadSave(App& app, const DialogResult& result) {
  if (result.kind != DialogResult::Kind::row) return;
  const auto* payload = app.active_dialog.as<dialogs::LoadSavePayload>();
  if (!payload || result.row >= payload->paths.size()) return;
  const std::string& path = payload->paths[result.row];
  if (path.empty()) {
    forgetSave(app.story_saves, app.story_view);
    return;
  }
  // The saves folder may be a link out of the project.
  if (!app.project.pathInProject(path, "save")) return;
  selectSavePath(app.story_saves, app.story_view, path);
}

void answerSaveStateAs(App& app, const DialogResult& result) {
  if (result.kind != DialogResult::Kind::text || result.text.empty() || !app.projectOpen()) return;
  // A save is a file of the saves folder. A name with a folder in it
  // ("../project", an absolute path) would put the story state over another
  // file of the project, its project.json or workspace among them, or
  // beside the sources where Load never lists it.
  if (result.text.find('/') != std::string::npos || result.text.find('\0') != std::string::npos) {
    app.showNotice("A save name cannot contain \"/\".");
    return;
  }
  const std::filesystem::path folder = savesFolder(app);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // an existing folder is fine; a failure shows in the write
  const std::string path = (folder / saveFileName(result.text)).string();
  // A saves folder that links out of the project writes nothing outside it.
  if (!app.project.pathInProject(path, "save")) return;
  saveOrAsk(app, path);
}

void answerOverwriteSave(App& app, const DialogResult& result) {
  if (result.kind != DialogResult::Kind::button || result.button != ui::DialogButton::overwrite) return;
  const auto* payload = app.active_dialog.as<dialogs::OverwriteSavePayload>();
  if (!payload) return;
  const std::string path = payload->path;
  saveAndSelect(app, path);
}

}  // namespace

}  // namespace app::story_state

namespace app {

void StorySaves::noteLoaded(const std::string& path) { note(path, story_state::hashOnDisk(path)); }

}  // namespace app

namespace app::dialog_answers {

// Whatever the answer, the record goes (unless the answer opened the next
// question: Save As onto a changed file).
AnswerOutcome loadSave(App& app, const DialogResult& answer) {
  story_state::answerLoadSave(app, answer);
  return AnswerOutcome::acted;
}

AnswerOutcome saveStateAs(App& app, const DialogResult& answer) {
  story_state::answerSaveStateAs(app, answer);
  return AnswerOutcome::acted;
}

AnswerOutcome overwriteSave(App& app, const DialogResult& answer) {
  story_state::answerOverwriteSave(app, answer);
  return AnswerOutcome::acted;
}

}  // namespace app::dialog_answers
