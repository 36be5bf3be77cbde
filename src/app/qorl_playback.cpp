// Play From Cursor, the gutter's play and test markers and the test view's
// cursor following.
#include "app/qorl_playback.h"

#include <algorithm>
#include <new>

#include "analysis/diagnostics.h"
#include "app/documents.h"
#include "app/panel_layout.h"
#include "app/project_model.h"
#include "app/tab_manager.h"
#include "editor/code_editor.h"
#include "ui/views/story_view.h"
#include "ui/views/test_view.h"
#include "app/file_ops.h"
#include "app/file_system.h"
#include "app/story_state.h"
#include "config/files.h"
#include "frontend/token.h"
#include "log/log.h"
#include "module/module.h"

namespace app {
namespace qorl_playback {

namespace {

using frontend::ast::BlockStatement;
using frontend::ast::BoughStatement;
using frontend::ast::IfStatement;
using frontend::ast::Statement;

std::string dottedName(const std::vector<std::string_view>& stack, std::string_view name) {
  std::string out;
  for (std::string_view part : stack) {
    out += part;
    out += '.';
  }
  out += name;
  return out;
}

}  // namespace

std::optional<std::string> findBoughInStatements(std::span<const Statement> statements, std::size_t line,
                                                 std::vector<std::string_view>& stack) {
  for (const Statement& st : statements) {
    std::optional<std::string> found;
    if (const auto* block = st.getIf<BlockStatement>()) {
      found = findBoughInStatements(block->statements, line, stack);
    } else if (const auto* branch = st.getIf<IfStatement>()) {
      found = findBoughInStatements(branch->then_branch, line, stack);
      if (!found && branch->else_branch) found = findBoughInStatements(*branch->else_branch, line, stack);
    } else if (const auto* bough = st.getIf<BoughStatement>()) {
      if (st.token.line == line + 1) return dottedName(stack, bough->name);
      stack.push_back(bough->name);
      found = findBoughInStatements(bough->body, line, stack);
      stack.pop_back();
    }
    if (found) return found;
  }
  return std::nullopt;
}

std::optional<std::string> findBoughInText(std::string_view text, std::size_t line) {
  try {
    auto m = module::Module::initWithoutRoot();
    auto file = m->addFileAtPath("");
    if (!file) return std::nullopt;
    (*file)->setSource(text);
    // A parse error still leaves the statements that parsed; the bough may be
    // among them.
    (void)(*file)->buildTree(false);
    if (!(*file)->tree_built) return std::nullopt;
    std::vector<std::string_view> stack;
    return findBoughInStatements((*file)->statements, line, stack);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<std::string> findBoughAtLine(TabManager& tabs, editor::CodeEditor& editor, const std::string& path,
                                           std::size_t line) {
  if (const auto tab = tabs.bar().findById(path)) {
    if (tabs.bar().active == *tab) {
      return findBoughInText(editor.sourceText(), line);
    }
    const core::TextBuffer* buffer = tabs.buffer(*tab);
    if (!buffer) return std::nullopt;
    return findBoughInText(buffer->text(), line);
  }
  auto absolute = FileSystem::absolutePath(path);
  if (!absolute) return std::nullopt;
  auto text = config::files::readFile(*absolute, frontend::token::kMaxSourceBytes);
  if (!text) return std::nullopt;
  return findBoughInText(*text, line);
}

std::string storyFileFor(const analysis::Diagnostics* diagnostics, const std::string& path) {
  if (diagnostics == nullptr) return path;
  std::vector<std::string> roots = diagnostics->includes.compileRoots(path);
  if (roots.empty()) return path;
  return *std::ranges::min_element(roots);
}

std::optional<std::string> storyOfLabel(const std::string& path, const std::string& story) {
  if (story == path) return std::nullopt;
  return "(story of " + std::string(file_ops::baseName(story)) + ")";
}

void followCursorInTestView(ui::TestView& view, const PanelLayout& panels, const TabManager& tabs,
                            editor::CodeEditor& ed, const analysis::Diagnostics* diagnostics) {
  ui::TestView::CursorFollow& cache = view.cursor_follow;
  if (!panels.right().visible || panels.rightView() != RightPanelView::test || !tabs.activeIsQorlFile()) {
    cache.valid = false;
    return;
  }
  // The editor's text version and tokens catch up with an edit as they are
  // read.
  const std::string& id = tabs.active()->id;
  const std::size_t cursor = ed.buffer().primary().line;
  if (cache.valid && cache.cursor_line == cursor && cache.tab_id == id && cache.text_version == ed.textVersion()) {
    return;
  }
  cache.tab_id = id;
  cache.cursor_line = cursor;
  cache.text_version = ed.textVersion();
  cache.valid = true;

  const auto line = ui::TestView::boughLineIn(ed.tokens(), ed.lexed().line_starts, cursor);
  if (!line) return;
  const auto bough = findBoughInText(ed.sourceText(), *line);
  if (!bough) return;
  const std::string story = storyFileFor(diagnostics, id);
  auto absolute = FileSystem::absolutePath(story);
  if (!absolute) return;
  view.setBough(*absolute, *bough);
  view.story_of = storyOfLabel(id, story);
}

}  // namespace qorl_playback

const analysis::Diagnostics* QorlPlayback::diagnostics() const noexcept {
  return parts_.project.diagnostics() ? &*parts_.project.diagnostics() : nullptr;
}

void QorlPlayback::request(Start start) {
  TabManager& tabs = parts_.tabs;
  const std::size_t index = *tabs.bar().active;
  // The newer start replaces one still waiting; what it waits for is this
  // tab's save (saveThen tells saveLanded, perhaps at once). The tab is
  // saved even with nothing typed since its last save, so that formatting
  // and stamping on save apply to what is played.
  start.typed = tabs.bar().tabs[index].modified;
  pending_ = std::move(start);
  parts_.documents.saveThen(index, *this, true);
}

void QorlPlayback::saveLanded(bool written) {
  std::optional<Start> start = std::move(pending_);
  pending_.reset();
  // A failed save was said in its notice (another program's change is
  // asked about): the file is not what the writer sees, so nothing starts.
  // A tab with nothing typed since its last save has its text on disk
  // already, whatever became of the save asked for formatting's sake.
  if (!start || (!written && start->typed)) return;
  if (start->test) {
    runTest(*start);
  } else {
    play(*start);
  }
}

void QorlPlayback::playFromLine(std::size_t line) {
  const Parts& starts = parts_;
  if (!starts.tabs.hasActive()) return;
  const std::string path = starts.tabs.active()->id;
  std::optional<std::string> bough = qorl_playback::findBoughAtLine(starts.tabs, *starts.editor, path, line);
  if (!bough) return;
  request({.test = false, .path = path, .bough = std::move(*bough), .save = starts.saves.remembered_path});
}

void QorlPlayback::play(const Start& start) {
  const Parts& starts = parts_;
  ui::StoryView& view = parts_.story;
  if (!starts.panels.right().visible) starts.panels.toggleStoryPanel();
  starts.panels.resetRightPageScroll(RightPanelView::story);
  view.scroll_target = 0.0f;
  view.auto_scrolling = false;

  const auto log = logging::scoped(logging::Scope::qorl);
  log.info("story start: ", start.path, "::", start.bough);
  const std::string story = qorl_playback::storyFileFor(diagnostics(), start.path);
  auto absolute = FileSystem::absolutePath(story);
  if (!absolute) {
    log.err("story start: realPath ", story, " failed: ", errorName(absolute.error()));
    return;
  }
  std::optional<std::string_view> save;
  if (start.save) {
    save = *start.save;
    starts.saves.noteLoaded(*start.save);
  }
  view.startStory(*absolute, start.bough, save);
  view.story_of = qorl_playback::storyOfLabel(start.path, story);
  // The story takes the keyboard, so the number keys pick its choices; a click
  // in the editor or Escape gives it back.
  starts.panels.setRightView(RightPanelView::story);
  starts.panels.focus(PanelId::right);
}

void QorlPlayback::playFromCursor() {
  const Parts& starts = parts_;
  if (!starts.tabs.hasActive()) return;
  const std::string& id = starts.tabs.active()->id;
  if (id.size() < 5 || !id.ends_with(".qorl")) return;
  editor::CodeEditor& ed = *starts.editor;  // its tokens catch up as they are read
  const auto line = ui::TestView::boughLineIn(ed.tokens(), ed.lexed().line_starts, ed.buffer().primary().line);
  if (!line) return;
  playFromLine(*line);
}

void QorlPlayback::testFromLine(std::size_t line) {
  const Parts& starts = parts_;
  if (!starts.tabs.hasActive()) return;
  const std::string path = starts.tabs.active()->id;
  std::optional<std::string> bough = qorl_playback::findBoughAtLine(starts.tabs, *starts.editor, path, line);
  if (!bough) return;
  request({.test = true, .path = path, .bough = std::move(*bough), .save = starts.saves.remembered_path});
}

void QorlPlayback::runTest(const Start& start) {
  const Parts& starts = parts_;
  ui::TestView& view = parts_.test;
  starts.panels.setRightView(RightPanelView::test);
  if (!starts.panels.right().visible) starts.panels.toggleStoryPanel();
  const std::string story = qorl_playback::storyFileFor(diagnostics(), start.path);
  auto absolute = FileSystem::absolutePath(story);
  if (!absolute) {
    logging::scoped(logging::Scope::qorl).err("test start: realPath ", story, " failed: ", errorName(absolute.error()));
    return;
  }
  view.setBough(*absolute, start.bough);
  view.story_of = qorl_playback::storyOfLabel(start.path, story);
  view.savePath = start.save;
  view.startTest();
  starts.panels.rightPanel().scroll = 0.0f;
}

}  // namespace app
