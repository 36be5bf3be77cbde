// Story saves: writing them, listing them for Load and remembering the chosen one.
#include "app/story_state.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <vector>

#include <fcntl.h>

#include "app/project_model.h"
#include "ui/views/state_view.h"
#include "ui/views/story_view.h"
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

// What "Load Save" is about: the save file of each row, in row order; empty
// for the first row, which starts the story as written.
struct LoadSaveQuestion {
  std::vector<std::string> paths;
};

// What "This save changed on disk since it was loaded." is about: the save
// to write.
struct OverwriteSaveQuestion {
  std::string path;
};

std::filesystem::path savesFolder(const Context& ctx) {
  return std::filesystem::path(*ctx.project.root()) / ".mirvel" / "saves";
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
bool overwritesUnseen(const Context& ctx, const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return false;
  const std::optional<std::uint64_t> now = hashOnDisk(path);
  return !ctx.saves.holdsKnown(path, now);
}

// The answers of the "Load Save" list, the "Save name:" prompt and the
// question before a changed save is overwritten (below).
void answerLoadSave(const Context& ctx, const DialogResult& result);
void answerSaveStateAs(const Context& ctx, const DialogResult& result);
void answerOverwriteSave(const Context& ctx, const DialogResult& result);

// A story save's question, answered by `answer`: whatever the answer is,
// the record goes (unless the answer asked the next question: Save As onto
// a changed file).
dialogs::OnAnswer carriedOut(const Context& ctx, void (*answer)(const Context&, const DialogResult&)) {
  return [ctx, answer](const DialogResult& result) {
    answer(ctx, result);
    return AnswerOutcome::acted;
  };
}

void askOverwrite(const Context& ctx, const std::string& path) {
  // Return keeps the file: Cancel comes first.
  dialogs::Question question = dialogs::Question::message("This save changed on disk since it was loaded.",
                                                          {ui::DialogButton::cancel, ui::DialogButton::overwrite});
  question.lines.push_back({ctx.project.shownPath(path)});
  ctx.questions.ask(std::move(question), carriedOut(ctx, answerOverwriteSave), OverwriteSaveQuestion{path});
  ctx.questions.dropAnswer();
}

// Writes the save and makes it the remembered one. A save that was not
// written is not named in the story header, where it would pass for one
// that exists; the notice says why instead.
void saveAndSelect(const Context& ctx, const std::string& path) {
  std::string why;
  if (!saveStoryStateToPath(ctx, path, &why)) {
    ctx.questions.notice("The story state was not saved: " + why);
    return;
  }
  selectSavePath(ctx.saves, ctx.story, path);
}

// Save and Save As: writes at once unless that would replace a file changed
// since the program last had it, which is asked about first.
void saveOrAsk(const Context& ctx, const std::string& path) {
  if (ctx.story.machine() && overwritesUnseen(ctx, path)) {
    askOverwrite(ctx, path);
    return;
  }
  saveAndSelect(ctx, path);
}

void openSaveNamePrompt(const Context& ctx) {
  ctx.questions.ask(dialogs::Question::prompt("Save name:"), carriedOut(ctx, answerSaveStateAs));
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

void showLoadSaves(const Context& ctx) {
  const std::filesystem::path folder = savesFolder(ctx);
  const std::vector<std::string> names = listSaves(folder);
  if (names.empty() && !ctx.saves.remembered_path) {
    ctx.questions.ask(dialogs::Question::message("No saves found", {ui::DialogButton::ok}),
                      carriedOut(ctx, answerLoadSave), LoadSaveQuestion{});
    return;
  }
  // The first row is the way back to a fresh start once a save is remembered.
  dialogs::Question question = dialogs::Question::message("Load Save", {ui::DialogButton::cancel});
  question.layout = ui::Dialog::Layout::list;
  LoadSaveQuestion payload;
  question.rows.push_back({std::string(kAsWrittenRow), ctx.saves.remembered_path ? "no save" : ""});
  payload.paths.emplace_back();
  for (const std::string& name : names) {
    question.rows.push_back({name.substr(0, name.size() - kJson.size()), ""});
    payload.paths.push_back((folder / name).string());
  }
  ctx.questions.ask(std::move(question), carriedOut(ctx, answerLoadSave), std::move(payload));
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

bool saveStoryStateToPath(const Context& ctx, const std::string& path, std::string* why) {
  const runtime::vm::Vm* machine = ctx.story.machine();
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
    if (why) *why = message.empty() ? std::string(describeError(r.error())) : message;
    return false;
  }
  ctx.saves.note(path, hashOf(doc));
  // A new save is in the State page's list at once.
  ctx.state.refreshSavesList();
  // The state view shows the save it has open as it is now, unless it holds
  // edits of its own.
  ui::StateView& view = ctx.state;
  if (view.open_path == path && view.doc && !view.dirty) view.openSave(path);
  return true;
}

void handleRequests(const Context& ctx) {
  ui::StoryView& story = ctx.story;
  if (std::exchange(story.save_request, false)) {
    if (ctx.saves.remembered_path) {
      const std::string path = *ctx.saves.remembered_path;
      saveOrAsk(ctx, path);
    } else {
      openSaveNamePrompt(ctx);
    }
  }
  if (std::exchange(story.save_as_request, false)) openSaveNamePrompt(ctx);
  if (std::exchange(story.load_request, false) && ctx.project.isOpen()) showLoadSaves(ctx);
}

namespace {

void answerLoadSave(const Context& ctx, const DialogResult& result) {
  if (result.kind != DialogResult::Kind::row) return;
  const auto* payload = ctx.questions.record().as<LoadSaveQuestion>();
  if (!payload || result.row >= payload->paths.size()) return;
  const std::string& path = payload->paths[result.row];
  if (path.empty()) {
    forgetSave(ctx.saves, ctx.story);
    return;
  }
  // The saves folder may be a link out of the project.
  if (!ctx.project.pathInProject(path, "save")) return;
  selectSavePath(ctx.saves, ctx.story, path);
}

void answerSaveStateAs(const Context& ctx, const DialogResult& result) {
  if (result.kind != DialogResult::Kind::text || result.text.empty() || !ctx.project.isOpen()) return;
  // A save is a file of the saves folder. A name with a folder in it
  // ("../project", an absolute path) would put the story state over another
  // file of the project, its project.json or workspace among them, or
  // beside the sources where Load never lists it.
  if (result.text.find('/') != std::string::npos || result.text.find('\0') != std::string::npos) {
    ctx.questions.notice("A save name cannot contain \"/\".");
    return;
  }
  const std::filesystem::path folder = savesFolder(ctx);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // an existing folder is fine; a failure shows in the write
  const std::string path = (folder / saveFileName(result.text)).string();
  // A saves folder that links out of the project writes nothing outside it.
  if (!ctx.project.pathInProject(path, "save")) return;
  saveOrAsk(ctx, path);
}

void answerOverwriteSave(const Context& ctx, const DialogResult& result) {
  if (result.kind != DialogResult::Kind::button || result.button != ui::DialogButton::overwrite) return;
  const auto* payload = ctx.questions.record().as<OverwriteSaveQuestion>();
  if (!payload) return;
  const std::string path = payload->path;
  saveAndSelect(ctx, path);
}

}  // namespace

}  // namespace app::story_state

namespace app {

void StorySaves::noteLoaded(const std::string& path) { note(path, story_state::hashOnDisk(path)); }

}  // namespace app
