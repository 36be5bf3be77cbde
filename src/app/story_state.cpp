// Story saves: writing them, listing them for Load and remembering the chosen one.
#include "app/story_state.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <vector>

#include "app/app.h"
#include "log/log.h"
#include "runtime/state.h"

namespace app::story_state {

namespace {

constexpr std::string_view kJson = ".json";

std::filesystem::path savesFolder(const App& app) {
  return std::filesystem::path(*app.project_root) / ".mirvel" / "saves";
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
  if (names.empty()) {
    app.dialog.layout = ui::Dialog::Layout::message;
    app.dialog.title = "No saves found";
    app.dialog.buttons = {ui::DialogButton::ok};
    app.dialog.visible = true;
    app.active_dialog.set(dialogs::Kind::load_save, dialogs::LoadSavePayload{});
    return;
  }
  dialogs::LoadSavePayload payload;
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

void selectSavePath(App& app, std::string_view path) {
  try {
    app.remembered_save_path = std::string(path);
    app.story_view.save_name = saveDisplayName(path);
  } catch (const std::bad_alloc&) {
    app.remembered_save_path.reset();
    app.story_view.save_name.reset();
  }
}

void saveStoryStateToPath(App& app, const std::string& path) {
  const runtime::vm::Vm* machine = app.story_view.machine();
  if (!machine) return;
  if (auto r = runtime::state::State::saveToFile(*machine, path); !r) {
    logging::scoped(logging::Scope::qorl).warn("save story state ", path, " failed: ", errorName(r.error()));
  }
}

void handleRequests(App& app) {
  ui::StoryView& story = app.story_view;
  if (std::exchange(story.save_request, false)) {
    if (app.remembered_save_path) {
      saveStoryStateToPath(app, *app.remembered_save_path);
    } else {
      openSaveNamePrompt(app);
    }
  }
  if (std::exchange(story.save_as_request, false)) openSaveNamePrompt(app);
  if (std::exchange(story.load_request, false) && app.projectOpen()) showLoadSaves(app);
}

void answerLoadSave(App& app, const DialogResult& result) {
  if (result.kind != DialogResult::Kind::row) return;
  const auto* payload = app.active_dialog.as<dialogs::LoadSavePayload>();
  if (!payload || result.row >= payload->paths.size()) return;
  selectSavePath(app, payload->paths[result.row]);
}

void answerSaveStateAs(App& app, const DialogResult& result) {
  if (result.kind != DialogResult::Kind::text || result.text.empty() || !app.projectOpen()) return;
  const std::filesystem::path folder = savesFolder(app);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // an existing folder is fine; a failure shows in the write
  const std::string path = (folder / saveFileName(result.text)).string();
  saveStoryStateToPath(app, path);
  selectSavePath(app, path);
}

bool takeDialogResult(App& app) {
  const dialogs::Kind kind = app.active_dialog.kind();
  if (!app.dialog_result.ready || (kind != dialogs::Kind::load_save && kind != dialogs::Kind::save_state_as)) {
    return false;
  }
  const DialogResult result = std::exchange(app.dialog_result, DialogResult{});
  if (kind == dialogs::Kind::load_save) {
    answerLoadSave(app, result);
  } else {
    answerSaveStateAs(app, result);
  }
  app.active_dialog.deinit();
  return true;
}

}  // namespace app::story_state
