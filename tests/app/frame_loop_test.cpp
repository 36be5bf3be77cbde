// The frame loop on the fake host, whose waits move its clock: input handled
// and drawn in the turn it arrives, frames drawn only when something moves or
// falls due (the caret's blink twice a second), periodic checks run without
// drawing, and background results waking the wait.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "analysis/symbol_index.h"
#include "app/main_loop.h"
#include "app_fixture.h"
#include "config/file_transaction.h"
#include "config/project.h"
#include "config/project_files.h"
#include "core/line_diff.h"
#include "editor/file_loader.h"
#include "utils/atomic_file.h"
#include "utils/memory.h"
#include "utils/pass_count.h"
#include "support/app_peer.h"
#include "support/cut_step.h"
#include "support/editor_peer.h"

namespace apptest {
namespace {

using app::main_loop::FrameClock;
using app::main_loop::kFrameBudgetNs;
using testsupport::peer;

using testsupport::Gate;

// Whether the editor holds exactly the tokens of a whole lexing.
bool sameTokens(const editor::CodeEditor& ed, const editor::CodeEditor::LexedText& lexed) {
  const editor::TokenList& tokens = ed.lexed().tokens;
  if (tokens.size() != lexed.records.size()) return false;
  for (std::size_t i = 0; i < lexed.records.size(); ++i) {
    if (tokens[i] != tokens.unpack(lexed.records[i]) || tokens.records[i].resume() != lexed.records[i].resume()) {
      return false;
    }
  }
  return true;
}

// A story of more than `bytes` bytes, one scene of three lines after another.
std::string storyOver(std::size_t bytes) {
  std::string story;
  for (int i = 0; story.size() <= bytes; ++i) {
    const std::string n = std::to_string(i);
    story += "=== scene_" + n + " {\n    :Mara: \"Step " + n + "\" @ABCD1234-EFGH5678\n}\n";
  }
  return story;
}

class FrameLoop : public LoggedAppTest {
 protected:
  // One turn of the loop as the program runs it.
  void turn() {
    auto r = app::main_loop::runFrame(*app, loop);
    ASSERT_TRUE(r) << errorName(r.error());
  }
  std::uint64_t wallMs() const { return static_cast<std::uint64_t>(host->wall_ns / 1'000'000); }
  // Turns until `ms` of the fake clock have passed; the number of turns.
  int turnsFor(std::uint64_t ms) {
    const std::uint64_t until = wallMs() + ms;
    int turns = 0;
    while (wallMs() < until && turns < 100'000) {
      turn();
      ++turns;
    }
    return turns;
  }
  // A key press queued as SDL sends it: the press, its text, the release.
  void queueTyped(std::string_view chord) {
    const platform::Event press = keyEvent(chord);
    host->events.push_back(press);
    if (auto text = sdlTextFor(press)) {
      platform::Event e;
      e.type = platform::EventType::text_input;
      e.text = *text;
      host->events.push_back(std::move(e));
    }
    platform::Event release = press;
    release.type = platform::EventType::key_up;
    host->events.push_back(std::move(release));
  }
  std::string openScript(std::string_view text) {
    const std::string path = project.path() + "/scene.qorl";
    testsupport::writeAll(path, std::string(text));
    EXPECT_TRUE(peer(app).documents.open(path));
    return path;
  }
  void openProjectWith(const std::vector<std::string>& names) {
    config::Project::createProject(project.path(), "p");
    for (const std::string& name : names) testsupport::writeAll(project.path() + "/" + name, "text\n");
    peer(app).projects.openPath(project.path());
    ASSERT_TRUE(peer(app).project.root());
    ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).project.indexing(); }, [&] { peer(app).projects.handOverIndex(); }));
  }

  // Turns until the background work for the open text is done.
  void settle() {
    ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).workers.analysisPending(); }, [&] { turn(); }));
    turn();
  }

  // Turns until a frame shows the lines of the text a loader brings in.
  bool turnUntilTextDrawn() {
    bool drawn = false;
    return testsupport::waitFor([&] { return drawn; }, [&] {
      const int before = host->frames_begun;
      turn();
      drawn = host->frames_begun != before && peer(app).code_editor->buffer().lineCount() > 1;
    });
  }

  FrameClock loop;
};

// A project holding the record of a step over many files that a kill cut
// short settles it on a thread of its own (a record of many files takes
// seconds): the loop goes on handling input and drawing, its status bar
// saying what it waits for, with no project open meanwhile. Once the step
// is settled the project opens whole: its tree, and the tab its workspace
// names showing the settled text, with the notice of what was done.
TEST_F(FrameLoop, AStepCutShortIsSettledWhileTheLoopKeepsDrawing) {
  config::Project::createProject(project.path(), "p");
  const std::string root = std::filesystem::canonical(project.path()).string();
  std::vector<std::string> paths;
  for (const char* name : {"a.qorl", "b.qorl", "c.qorl"}) {
    paths.push_back(root + "/" + name);
    testsupport::writeAll(paths.back(), "var gold = 1\n");
  }
  config::project_files::Workspace workspace;
  workspace.open_tabs = {paths[0]};
  ASSERT_TRUE(config::project_files::writeWorkspace(root, workspace));
  const pid_t child =
      testsupport::cutShortStep(root, "the rename of gold to coins", testsupport::sameText(paths, "var coins = 1\n"), 1);
  ASSERT_GT(child, 0);

  // The hook is a plain function: the flags are the test's own.
  static std::atomic<bool> held;
  static std::atomic<bool> released;
  held = false;
  released = false;
  // A failed check lets the thread go on at once.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = true; }
  } release{released};
  peer(app).projects.before_settling = [] {
    held = true;
    (void)testsupport::waitFor([] { return released.load(); });
  };
  peer(app).project.offerFolder(project.path());  // the folder picker's answer
  turn();
  ASSERT_TRUE(testsupport::waitFor([&] { return held.load(); }));
  EXPECT_TRUE(peer(app).projects.settling()) << "the step was settled on the window's thread";
  EXPECT_FALSE(peer(app).project.isOpen());
  EXPECT_TRUE(peer(app).tabs.bar().tabs.empty());
  // Each key is handled and drawn in the turn it arrives.
  for (int k = 0; k < 3; ++k) {
    const int drawn = host->frames_begun;
    queueTyped("x");
    turn();
    EXPECT_EQ(host->frames_begun, drawn + 1) << k;
    EXPECT_TRUE(hasText("Finishing a change cut short...")) << k;
  }
  EXPECT_TRUE(peer(app).projects.settling());

  released = true;
  ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).projects.settling(); }, [&] { turn(); }));
  ASSERT_TRUE(peer(app).project.isOpen());
  EXPECT_EQ(peer(app).views.file_tree.rootPath(), project.path());
  ASSERT_EQ(peer(app).tabs.bar().tabs.size(), 1u);
  EXPECT_EQ(peer(app).tabs.bar().tabs[0].id, paths[0]);
  settle();
  EXPECT_EQ(peer(app).code_editor->buffer().fileText(), "var coins = 1\n");
  for (const std::string& p : paths) EXPECT_EQ(testsupport::readAll(p), "var coins = 1\n") << p;
  ASSERT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title,
            "Finished the rename of gold to coins, which was cut short when the program stopped.");
  ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).project.indexing(); }, [&] { turn(); }));
  EXPECT_NE(peer(app).project.index(), nullptr);
  EXPECT_FALSE(hasText("Finishing a change cut short..."));
}

// A large file is read, split and lexed on a thread of its own: its tab
// opens at once with nothing to edit, and the loop goes on drawing (the
// caret's blink) while the file is read.
TEST_F(FrameLoop, ALargeFileLoadsWhileTheLoopKeepsDrawing) {
  const std::string path = project.path() + "/big.qorl";
  const std::string story = storyOver(editor::FileLoader::kBackgroundBytes);
  testsupport::writeAll(path, story);
  Gate reading;
  peer(app).workers.file_loader.before_step = [&](editor::FileLoader::Step step) {
    if (step == editor::FileLoader::Step::read) reading.pass();
  };
  ASSERT_TRUE(peer(app).documents.open(path));
  ASSERT_TRUE(peer(app).tabs.hasActive());
  const std::size_t tab = *peer(app).tabs.bar().active;
  reading.waitUntilHeld();
  EXPECT_TRUE(peer(app).tabs.loading(tab));
  core::TextBuffer& buffer = peer(app).code_editor->buffer();
  EXPECT_TRUE(buffer.read_only);
  EXPECT_EQ(buffer.lineCount(), 1u);

  const int drawn = host->frames_begun;
  turnsFor(3000);
  EXPECT_GE(host->frames_begun - drawn, 5) << "the loop stopped drawing while the file was read";
  // The empty buffer shown meanwhile is not taken for an empty file.
  EXPECT_TRUE(hasText("Loading..."));
  EXPECT_FALSE(hasText("1 lines  0 words  0 chars"));
  // A key changes nothing yet, and a save leaves the file alone.
  queueTyped("x");
  queueTyped("ctrl+s");
  turn();
  EXPECT_EQ(testsupport::readAll(path), story);
  EXPECT_FALSE(peer(app).tabs.bar().tabs[tab].modified);

  reading.open();
  settle();
  EXPECT_FALSE(peer(app).tabs.loading(tab));
  EXPECT_FALSE(hasText("Loading..."));
  EXPECT_FALSE(buffer.read_only);
  EXPECT_EQ(buffer.fileText(), story);
  EXPECT_FALSE(peer(app).tabs.bar().tabs[tab].modified);
  const auto lexed = editor::CodeEditor::lexStory(buffer.lines());
  EXPECT_TRUE(sameTokens(*peer(app).code_editor, lexed));
  EXPECT_EQ(peer(app).code_editor->lexed().collapsed_ids.size(), lexed.collapsed_ids.size());
  EXPECT_FALSE(peer(app).code_editor->lexed().collapsed_ids.empty());
  // The change marks of the unchanged text came with it.
  const auto marks = peer(app).gutter_diffs.at(path).allChangeMarks();
  EXPECT_EQ(marks.size(), buffer.lineCount());
  EXPECT_TRUE(std::ranges::all_of(marks, [](std::uint8_t m) { return m == core::line_diff::kUnchanged; }));
}

// A story restored with its project while its text is still being read
// waits for the loader's colours, however the restored tabs were bound in
// turn: the one empty line shown meanwhile is not lexed again and again (a
// read of the tokens finds nothing to do), and once the text arrives its
// colours are the loader's, with no pass over the whole text on the
// window's thread.
TEST_F(FrameLoop, AStoryRestoredWhileItLoadsTakesTheLoadersColours) {
  struct Case {
    const char* what;
    std::vector<std::string> tabs;  // big.qorl is the active one
    bool colours_with_text;
  };
  const Case cases[] = {
      {"alone", {"big.qorl"}, false},
      {"after another", {"small.qorl", "big.qorl"}, false},
      {"before another", {"big.qorl", "small.qorl"}, false},
      {"before another, colours with the text", {"big.qorl", "small.qorl"}, true},
  };
  const std::string story = storyOver(editor::FileLoader::kBackgroundBytes);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = project.path() + "/p" + std::to_string(n++);
    std::filesystem::create_directories(root);
    config::Project::createProject(root, "p");
    testsupport::writeAll(root + "/big.qorl", story);
    testsupport::writeAll(root + "/small.qorl", "=== a {\n}\n");
    std::string tabs;
    std::size_t active = 0;
    for (std::size_t i = 0; i < c.tabs.size(); ++i) {
      tabs += (i ? ", \"" : "\"") + root + "/" + c.tabs[i] + "\"";
      if (c.tabs[i] == "big.qorl") active = i;
    }
    testsupport::writeAll(root + "/.mirvel/workspace.json",
                          "{\"open_tabs\": [" + tabs + "], \"active_tab_index\": " + std::to_string(active) + "}");
    editor::FileLoader& loader = peer(app).workers.file_loader;
    loader.colour_wait = std::chrono::hours(1);
    loader.together_bytes = c.colours_with_text ? editor::FileLoader::kTogetherBytes : story.size() - 1;
    Gate reading;
    loader.before_step = [&](editor::FileLoader::Step step) {
      if (step == editor::FileLoader::Step::read) reading.pass();
    };
    peer(app).projects.openPath(root);
    ASSERT_TRUE(peer(app).project.root());
    reading.waitUntilHeld();
    ASSERT_TRUE(peer(app).tabs.hasActive());
    ASSERT_TRUE(peer(app).tabs.loading(*peer(app).tabs.bar().active));
    editor::CodeEditor& ed = *peer(app).code_editor;
    const std::size_t walked = utils::passes::linesWalked();
    const int drawn = host->frames_begun;
    turnsFor(3000);
    EXPECT_GE(host->frames_begun - drawn, 5) << "the caret's blink was not drawn";
    EXPECT_TRUE(ed.lexed().pending) << "the loader's colours are not awaited";
    EXPECT_FALSE(ed.lexed().retokenize_requested) << "each read of the tokens would try to lex the empty text";

    reading.open();
    settle();
    loader.before_step = nullptr;
    ASSERT_FALSE(peer(app).tabs.loading(*peer(app).tabs.bar().active));
    ASSERT_GT(ed.buffer().lineCount(), 10'000u);
    EXPECT_LE(utils::passes::linesWalked() - walked, 10u) << "a pass over the whole text ran on the window's thread";
    EXPECT_FALSE(ed.lexed().pending);
    EXPECT_TRUE(sameTokens(ed, editor::CodeEditor::lexStory(ed.buffer().lines())));
  }
}

// Edits made while the text is lexed elsewhere stay, and the colours that
// arrive afterwards are those of the edited text.
TEST_F(FrameLoop, EditsWhileALargeStoryIsLexedAreKept) {
  const std::string path = project.path() + "/big.qorl";
  const std::string story = storyOver(editor::FileLoader::kBackgroundBytes);
  testsupport::writeAll(path, story);
  Gate lexing;
  peer(app).workers.file_loader.before_step = [&](editor::FileLoader::Step step) {
    if (step == editor::FileLoader::Step::lex) lexing.pass();
  };
  ASSERT_TRUE(peer(app).documents.open(path));
  const std::size_t tab = *peer(app).tabs.bar().active;
  lexing.waitUntilHeld();
  core::TextBuffer& buffer = peer(app).code_editor->buffer();
  ASSERT_TRUE(turnUntilTextDrawn());
  EXPECT_TRUE(peer(app).code_editor->lexed().pending);

  // A letter on line 1 and a new line after line 2, drawn uncoloured.
  buffer.primary() = core::Cursor::at(1, 4);
  queueTyped("x");
  turn();
  buffer.primary() = core::Cursor::at(2, buffer.line(2).size());
  queueTyped("return");
  queueTyped("y");
  turn();
  const std::string line1(buffer.line(1));
  EXPECT_EQ(line1.substr(0, 5), "    x");
  EXPECT_EQ(buffer.line(3), "y");
  EXPECT_TRUE(peer(app).code_editor->tokens().empty());
  EXPECT_TRUE(findTextContaining("x:Mara:"));

  lexing.open();
  settle();
  EXPECT_EQ(buffer.line(1), line1);
  EXPECT_EQ(buffer.line(3), "y");
  EXPECT_TRUE(peer(app).tabs.bar().tabs[tab].modified);
  EXPECT_FALSE(peer(app).code_editor->lexed().pending);
  const auto lexed = editor::CodeEditor::lexStory(buffer.lines());
  EXPECT_TRUE(sameTokens(*peer(app).code_editor, lexed));
  EXPECT_EQ(peer(app).code_editor->lexed().line_starts, lexed.line_starts);
  EXPECT_EQ(peer(app).code_editor->lexed().text_bytes, buffer.text().size());
  const auto marks = peer(app).gutter_diffs.at(path).allChangeMarks();
  ASSERT_GT(marks.size(), 5u);
  EXPECT_EQ(marks[1], core::line_diff::kModified);
  EXPECT_EQ(marks[3], core::line_diff::kAdded);
  EXPECT_EQ(marks[0], core::line_diff::kUnchanged);

  // Saved, the file holds both edits.
  queueTyped("ctrl+s");
  turn();
  EXPECT_EQ(testsupport::readAll(path), buffer.fileText());
}

// A large story's semantic colours come from the bytes it was loaded from,
// which the buffer's lines and the colouring thread share (read in place,
// never copied nor written); typed edits, one of them adding a line, are
// followed, and the colours are those of the edited text.
TEST_F(FrameLoop, ALargeStorysColoursFollowEditsOverItsSharedBytes) {
  openProjectWith({});
  const std::string path = project.path() + "/big.qorl";
  const std::string story = storyOver(editor::FileLoader::kBackgroundBytes);
  testsupport::writeAll(path, story);
  ASSERT_TRUE(peer(app).documents.open(path));
  settle();
  ASSERT_TRUE(peer(app).project.index());
  core::TextBuffer& buffer = peer(app).code_editor->buffer();
  const auto shared = buffer.lines().sharedBlock();
  ASSERT_TRUE(shared);
  EXPECT_EQ(*shared, story);
  const auto colours = [&]() -> std::optional<std::vector<analysis::SymbolIndex::SemanticToken>> {
    const auto& all = peer(app).project.index()->semantic_tokens;
    const auto it = all.find(path);
    if (it == all.end()) return std::nullopt;
    return it->second.toVector();
  };
  const auto first = colours();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->empty());
  EXPECT_EQ(first, analysis::SymbolIndex::semanticTokensOf(buffer.text()));

  buffer.primary() = core::Cursor::at(1, 13);  // inside "Step 0"
  queueTyped("x");
  turn();
  buffer.primary() = core::Cursor::at(0, buffer.line(0).size());
  queueTyped("return");
  turn();
  settle();
  ASSERT_EQ(buffer.line(2).substr(0, 18), "    :Mara: \"Sxtep ");
  const auto followed = colours();
  EXPECT_NE(followed, first);
  EXPECT_EQ(followed, analysis::SymbolIndex::semanticTokensOf(buffer.text()));
  EXPECT_EQ(*shared, story) << "the shared bytes are never written";
}

// A large story whose colours are ready with its text is drawn coloured from
// the first frame that shows its lines: the text waits for colours that are
// nearly done (here however long they take) and both are taken in one frame.
TEST_F(FrameLoop, ALargeStoryWhoseColoursAreReadyIsNeverDrawnUncoloured) {
  peer(app).workers.file_loader.colour_wait = std::chrono::hours(1);
  // The colours are of the text as the buffer holds it: without the
  // carriage returns of CRLF line ends.
  for (const bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CRLF" : "LF");
    std::string story = storyOver(editor::FileLoader::kBackgroundBytes);
    if (crlf) story = core::TextBuffer::withLineEnds(story, core::LineEnd::crlf);
    const std::string path = project.path() + (crlf ? "/crlf.qorl" : "/lf.qorl");
    testsupport::writeAll(path, story);
    ASSERT_TRUE(peer(app).documents.open(path));
    ASSERT_TRUE(turnUntilTextDrawn());
    core::TextBuffer& buffer = peer(app).code_editor->buffer();
    EXPECT_FALSE(peer(app).code_editor->lexed().pending);
    EXPECT_FALSE(peer(app).code_editor->tokens().empty());
    EXPECT_TRUE(hasText("Step 0"));
    EXPECT_FALSE(findTextContaining(":Mara: \"Step 0\""));
    EXPECT_TRUE(sameTokens(*peer(app).code_editor, editor::CodeEditor::lexStory(buffer.lines())));
    EXPECT_EQ(peer(app).code_editor->lexed().text_bytes, buffer.text().size());
    settle();
    EXPECT_EQ(buffer.fileText(), story);
  }
}

// The text goes first, uncoloured, and its colours follow in a later frame
// when the lexing takes longer than the wait, and always for a text over the
// length taken with its colours in one frame (a story of tens of megabytes).
TEST_F(FrameLoop, ALargeStoryShowsItsTextFirstWhenItsColoursAreNotNearlyDone) {
  struct Case {
    const char* what;
    std::chrono::milliseconds colour_wait;
    std::size_t together_bytes;
  };
  const std::string story = storyOver(editor::FileLoader::kBackgroundBytes);
  const Case cases[] = {
      {"slow lexing", std::chrono::milliseconds(16), editor::FileLoader::kTogetherBytes},
      {"long text", std::chrono::hours(1), story.size() - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = project.path() + "/" + c.what + ".qorl";
    testsupport::writeAll(path, story);
    peer(app).workers.file_loader.colour_wait = c.colour_wait;
    peer(app).workers.file_loader.together_bytes = c.together_bytes;
    Gate lexing;
    peer(app).workers.file_loader.before_step = [&](editor::FileLoader::Step step) {
      if (step == editor::FileLoader::Step::lex) lexing.pass();
    };
    ASSERT_TRUE(peer(app).documents.open(path));
    lexing.waitUntilHeld();
    const bool drawn = turnUntilTextDrawn();
    lexing.open();
    ASSERT_TRUE(drawn);
    core::TextBuffer& buffer = peer(app).code_editor->buffer();
    EXPECT_TRUE(peer(app).code_editor->lexed().pending);
    EXPECT_TRUE(peer(app).code_editor->tokens().empty());
    EXPECT_TRUE(findTextContaining(":Mara: \"Step 0\""));

    settle();
    peer(app).workers.file_loader.before_step = nullptr;
    EXPECT_FALSE(peer(app).code_editor->lexed().pending);
    EXPECT_TRUE(sameTokens(*peer(app).code_editor, editor::CodeEditor::lexStory(buffer.lines())));
    EXPECT_TRUE(hasText("Step 0"));
    EXPECT_FALSE(findTextContaining(":Mara: \"Step 0\""));
  }
}

// A large story opens with no pass over its whole text on the window's
// thread, whether its colours come with the text or after it: the loader
// wraps it at the width the first frame draws it with (its gutter as wide
// as its line count asks, wider than the one-line text's before it), and
// its fold regions are made beside its lexing. What the window ends up with
// is what a whole rebuild makes.
TEST_F(FrameLoop, ALargeStoryOpensWithoutAPassOverItsWholeTextOnTheWindowsThread) {
  struct Case {
    const char* what;
    std::chrono::milliseconds colour_wait;
    std::size_t together_bytes;
  };
  // A first line that wraps in any window.
  const std::string story = "// " + std::string(3000, 'w') + "\n" + storyOver(editor::FileLoader::kBackgroundBytes);
  const Case cases[] = {
      {"colours with the text", std::chrono::hours(1), editor::FileLoader::kTogetherBytes},
      {"colours after the text", std::chrono::hours(1), story.size() - 1},
  };
  openProjectWith({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A one-line text drawn first: its gutter is narrower.
    openScript("hello\n");
    turn();
    const std::string path = project.path() + "/" + c.what + ".qorl";
    testsupport::writeAll(path, story);
    peer(app).workers.file_loader.colour_wait = c.colour_wait;
    peer(app).workers.file_loader.together_bytes = c.together_bytes;
    const std::size_t walked = utils::passes::linesWalked();
    ASSERT_TRUE(peer(app).documents.open(path));
    ASSERT_TRUE(turnUntilTextDrawn());
    settle();
    for (int i = 0; i < 3; ++i) turn();
    editor::CodeEditor& ed = *peer(app).code_editor;
    // The empty text shown while it loads is wrapped and counted: a line.
    EXPECT_LE(utils::passes::linesWalked() - walked, 10u) << "a pass over the whole text ran on the window's thread";

    ASSERT_FALSE(ed.lexed().pending);
    const core::TextBuffer& buffer = ed.buffer();
    ASSERT_GT(buffer.lineCount(), 10'000u);
    const auto lexed = editor::CodeEditor::lexStory(buffer.lines());
    EXPECT_TRUE(sameTokens(ed, lexed));
    EXPECT_FALSE(ed.folds().regions.empty());
    EXPECT_FALSE(ed.folds().dirty);
    ASSERT_EQ(ed.folds().regions.size(), lexed.fold_regions.size());
    for (std::size_t i = 0; i < lexed.fold_regions.size(); ++i) {
      EXPECT_EQ(ed.folds().regions[i].start_line, lexed.fold_regions[i].start_line);
      EXPECT_EQ(ed.folds().regions[i].end_line, lexed.fold_regions[i].end_line);
    }
    testsupport::EditorPeer::refindFoldRegions(ed);
    turn();
    EXPECT_EQ(ed.folds().regions.size(), lexed.fold_regions.size()) << "the rebuild finds other regions";
    core::WrapMap rewrapped;
    rewrapped.tab_width = ed.wrapMap().tab_width;
    rewrapped.recomputeWithIds(buffer.lines(), ed.lexed().collapsed_ids, ed.wrapMap().wrap_width,
                               ed.wrapMap().char_width);
    EXPECT_GT(ed.wrapMap().wrap_width, 0.0f);
    EXPECT_FALSE(ed.wrapMap().breaks[0].empty());
    EXPECT_TRUE(rewrapped.breaks == ed.wrapMap().breaks);
    EXPECT_TRUE(rewrapped.row_starts == ed.wrapMap().row_starts);
    peer(app).documents.closeAll();
  }
}

// Closing a large story frees its lines and tables; the free memory goes
// back to the system once the frames settle, on a thread beside the
// window's (after a 50 MB story the trim took 17-20 ms, a frame and more,
// on the window's thread).
TEST_F(FrameLoop, ClosingALargeStoryGivesItsMemoryBackOffTheWindowsThread) {
  openProjectWith({});
  const std::string path = project.path() + "/big.qorl";
  testsupport::writeAll(path, storyOver(editor::FileLoader::kBackgroundBytes));
  ASSERT_TRUE(peer(app).documents.open(path));
  ASSERT_TRUE(turnUntilTextDrawn());
  settle();
  ASSERT_TRUE(testsupport::waitFor([&] { return !peer(app).workers.file_loader.busy(); }, [&] { turn(); }));
  turnsFor(3000);  // past the quiet second after which memory goes back
  const std::uint64_t here = utils::memory::trimsOnThisThread();
  const std::uint64_t all = utils::memory::trimsInAll();
  peer(app).documents.closeAll();
  turn();
  ASSERT_TRUE(testsupport::waitFor([&] { return utils::memory::trimsInAll() > all; }, [&] { turnsFor(100); }))
      << "the memory was never given back";
  EXPECT_EQ(utils::memory::trimsOnThisThread(), here) << "the trim ran on the window's thread";
}

// Whether a made text waits for its colours follows the lexing's pace: it
// waits while what is left, at that pace, is under a frame (however slow a
// loaded machine makes the lexing), measures the pace first, and goes alone
// once the lexing falls behind or stalls. The pace is the faster of the one
// while the text waits and the one seen while the text was made, so a few
// milliseconds in which the lexing's threads ran little do not send the
// text alone when the lexing was keeping up.
TEST(FileLoaderColourWait, TheTextWaitsWhileTheLexingsPaceSaysItsColoursAreUnderAFrameAway) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  struct Case {
    const char* what;
    double done;
    double done_before;
    milliseconds waited;
    bool waits;
    double done_first = 0;
    milliseconds since_first{0};
  };
  const milliseconds frame(16);
  const Case cases[] = {
      {"the first look measures the pace", 0.5, 0.5, milliseconds(0), true},
      {"not started after a frame", 0.0, 0.0, milliseconds(16), false},
      {"not started yet", 0.0, 0.0, milliseconds(4), true},
      {"1% in 2 ms, 10% left: 20 ms", 0.9, 0.89, milliseconds(2), false},
      {"5% in 4 ms, 10% left: 8 ms", 0.9, 0.85, milliseconds(4), true},
      {"slowed by load: 2% in 10 ms, 2% left: 10 ms", 0.98, 0.96, milliseconds(10), true},
      {"stalled: nothing gained in a frame", 0.9, 0.9, milliseconds(16), false},
      {"stalled, though fast while the text was made", 0.9, 0.9, milliseconds(16), false, 0.3, milliseconds(30)},
      {"both passes done, the last steps", 1.0, 0.9, milliseconds(4), true},
      {"waited four frames", 0.99, 0.5, milliseconds(64), false},
      {"a dip: 1% in 2 ms, but 60% in the 14 ms before, 10% left: 2 ms", 0.9, 0.89, milliseconds(2), true, 0.3,
       milliseconds(14)},
      {"slow all along: 1% in 2 ms, 5% in the 14 ms before, 10% left: 28 ms", 0.9, 0.89, milliseconds(2), false,
       0.85, milliseconds(14)},
      {"40% left, 50% lexed in the 12 ms before: 10 ms", 0.6, 0.6, milliseconds(2), true, 0.1, milliseconds(12)},
      {"half left at either pace: 18 ms or more", 0.52, 0.5, milliseconds(2), false, 0.1, milliseconds(16)},
      {"a slow pace before is measured again while waiting", 0.5, 0.5, milliseconds(0), true, 0.45,
       milliseconds(14)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    editor::FileLoader::LexPace pace;
    pace.done = c.done;
    pace.done_waiting = c.done_before;
    pace.waited = c.waited;
    pace.done_first = c.done_first;
    pace.since_first = c.since_first;
    const auto wait = editor::FileLoader::colourWait(pace, frame);
    EXPECT_EQ(wait.has_value(), c.waits);
    if (wait) {
      EXPECT_GT(*wait, nanoseconds(0));
      EXPECT_LE(*wait, milliseconds(2)) << "the pace is looked at again within 2 ms";
    }
  }
}

// Quitting while the lexing thread lexes a story ends that lexing within a
// few thousand tokens, not at the end of the text (a 100 MB story held the
// exit for seconds): it gives no colours.
TEST_F(FrameLoop, QuittingWhileALargeStoryIsLexedEndsItsLexingUnfinished) {
  const std::string path = project.path() + "/big.qorl";
  testsupport::writeAll(path, storyOver(editor::FileLoader::kBackgroundBytes));
  editor::FileLoader& loader = peer(app).workers.file_loader;
  std::atomic<int> texts = 0;
  std::atomic<int> colours = 0;
  loader.on_ready = [&] {
    while (loader.takeText()) ++texts;
    while (loader.takeColours()) ++colours;
  };
  // The lexing starts once the quit is under way.
  std::atomic<bool> lexing = false;
  loader.before_step = [&](editor::FileLoader::Step step) {
    if (step != editor::FileLoader::Step::lex) return;
    lexing = true;
    while (!loader.stopping()) std::this_thread::yield();
  };
  ASSERT_TRUE(peer(app).documents.open(path));
  const bool started = testsupport::waitFor([&] { return lexing && texts == 1; });
  loader.stop();  // as quitting does
  ASSERT_TRUE(started);
  EXPECT_EQ(colours, 0) << "the lexing ran on after the quit";
  EXPECT_FALSE(loader.busy());
}

TEST_F(FrameLoop, TypedKeysAndTheirCommandAreHandledAndDrawnInTheTurnTheyArrive) {
  const std::string path = openScript("hello\n");
  for (int i = 0; i < 3; ++i) turn();
  // "x", then Ctrl+S, queued before the turn: one turn takes them without
  // waiting, runs the save in its update and draws the result.
  queueTyped("x");
  queueTyped("ctrl+s");
  const std::int64_t before = host->wall_ns;
  const int drawn = host->frames_begun;
  turn();
  EXPECT_EQ(host->wall_ns, before) << "the turn waited although input was queued";
  EXPECT_EQ(host->frames_begun, drawn + 1);
  EXPECT_TRUE(host->events.empty());
  EXPECT_EQ(peer(app).code_editor->buffer().line(0), "xhello");
  EXPECT_TRUE(hasText("xhello")) << "the frame drawn in that turn shows the key";
  EXPECT_EQ(testsupport::readAll(path), "xhello\n");
  EXPECT_FALSE(peer(app).tabs.bar().tabs[*peer(app).tabs.bar().active].modified);
}

// A held PageDown's keys can come faster than frames: each page is drawn
// before the next key is taken, so no page is passed over unseen, and stays
// up for a frame's time before the next (no longer: the turns that catch up
// wait for no event).
TEST_F(FrameLoop, EveryPageOfAHeldPageDownIsDrawn) {
  // Comment lines, each drawn as one run: "// row 00042".
  const auto row = [](std::size_t i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "// row %05zu", i);
    return std::string(buf);
  };
  std::string text;
  for (std::size_t i = 0; i < 2000; ++i) text += row(i) + "\n";
  openScript(text);
  peer(app).panels.focus(app::PanelId::editor);
  for (int i = 0; i < 3; ++i) turn();
  const std::size_t page = testsupport::EditorPeer::pageRows(*peer(app).code_editor);
  ASSERT_GT(page, 10u);
  for (int i = 0; i < 3; ++i) queueTyped("pagedown");
  queueTyped("x");
  const std::int64_t before = host->wall_ns;
  for (std::size_t k = 1; k <= 3; ++k) {
    const int drawn = host->frames_begun;
    host->sleeps.clear();
    turn();
    // The page before stayed up for the rest of its frame (drawing takes
    // no time on this clock): a whole frame's time.
    if (k > 1) {
      EXPECT_EQ(host->sleeps, std::vector<std::uint64_t>{kFrameBudgetNs}) << k;
    } else {
      EXPECT_TRUE(host->sleeps.empty());
    }
    EXPECT_EQ(host->frames_begun, drawn + 1) << k;
    EXPECT_EQ(peer(app).code_editor->buffer().primary().line, k * page) << k;
    EXPECT_TRUE(hasText(row(k * page))) << "page " << k << " was not drawn";
    EXPECT_FALSE(host->events.empty()) << k;
  }
  // The typed letter after the last page comes with the next turn, and
  // the turns took no time of the clock.
  turn();
  EXPECT_TRUE(host->events.empty());
  EXPECT_EQ(peer(app).code_editor->buffer().line(3 * page), "x" + row(3 * page));
  EXPECT_EQ(host->wall_ns, before);
}

TEST_F(FrameLoop, AnIdleEditorDrawsTwiceASecondAtTheCaretsBlinkPhases) {
  openScript("hello\n");
  turn();
  const int drawn = host->frames_begun;
  const anim::TweenId caret = peer(app).code_editor->caretTween().value_or(0);
  const std::uint64_t start = wallMs();
  int turns = 0;
  std::vector<float> shown;  // the caret's opacity in each drawn frame
  while (wallMs() < start + 10'000) {
    const int before = host->frames_begun;
    turn();
    ++turns;
    if (host->frames_begun > before) shown.push_back(anim::Animator::global().getValue(caret).value_or(-1.0f));
  }
  // Sixty frames a second drew 600 here.
  EXPECT_GE(host->frames_begun - drawn, 19);
  EXPECT_LE(host->frames_begun - drawn, 21);
  EXPECT_LE(turns, 30);
  // Each drawn frame shows the caret fully on or fully off, alternately.
  ASSERT_FALSE(shown.empty());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(shown[i] == 0.0f || shown[i] == 1.0f) << shown[i];
    if (i > 0) {
      EXPECT_NE(shown[i], shown[i - 1]);
    }
  }
  // A key shows the caret at once and starts the blink over.
  queueTyped("y");
  turn();
  EXPECT_EQ(anim::Animator::global().getValue(caret), 1.0f);
  EXPECT_EQ(peer(app).code_editor->buffer().line(0), "yhello");
}

// Free memory given back (a second after background work settled) took the
// driver's per-frame memory along: the trim wakes the window, which draws a
// frame at once (the renderer paints it whole), even with nothing moving.
TEST_F(FrameLoop, AFrameIsDrawnAsSoonAsFreeMemoryWentBack) {
  openProjectWith({"a.qorl"});
  turnsFor(3000);
  const int wakes = host->wakes.load();
  const std::uint64_t trims = utils::memory::trimsInAll();
  peer(app).requestMemoryTrim();
  ASSERT_TRUE(testsupport::waitFor([&] { return host->wakes.load() > wakes; }, [] {}));
  EXPECT_GT(utils::memory::trimsInAll(), trims);
  // Without a tab nothing else draws.
  const int drawn = host->frames_begun;
  turn();
  EXPECT_EQ(host->frames_begun, drawn + 1);
}

TEST_F(FrameLoop, PeriodicChecksRunWithoutDrawingUntilTheyFindSomething) {
  openProjectWith({"a.qorl", "b.qorl"});
  turn();
  const int drawn = host->frames_begun;
  const std::uint64_t start = wallMs();
  turnsFor(10'000);
  // Without a tab nothing moves: the external-change poll and the tree
  // rescan ran, but nothing was drawn.
  EXPECT_EQ(host->frames_begun, drawn);
  EXPECT_GE(peer(app).project.lastExternalPollMs(), start + 8'000);
  EXPECT_GE(peer(app).project.lastTreeRescanMs(), start + 6'000);
  // A file created outside appears within the rescan's three seconds.
  testsupport::writeAll(project.path() + "/fresh.qorl", "new\n");
  const std::uint64_t made = wallMs();
  while (!hasText("fresh.qorl") && wallMs() < made + 3'500) turn();
  EXPECT_TRUE(hasText("fresh.qorl"));
  EXPECT_LE(host->frames_begun - drawn, 2);
}

TEST_F(FrameLoop, WhileSomethingMovesFramesComeAtTheFrameRateThenTheLoopRests) {
  openScript("hello\n");
  turn();
  peer(app).panels.toggleSidebar();  // a 350 ms slide
  ASSERT_TRUE(app->needsFrame());
  host->waits.clear();
  turn();
  // The previous frame cost nothing on the fake clock: the whole budget.
  ASSERT_EQ(host->waits.size(), 1u);
  EXPECT_EQ(host->waits[0], kFrameBudgetNs);
  // A frame that took 4 ms waits the rest; a long one goes on at once.
  host->ticks_ns += 4'000'000;
  host->wall_ns += 4'000'000;
  turn();
  EXPECT_EQ(host->waits.back(), kFrameBudgetNs - 4'000'000);
  host->waits.clear();
  host->ticks_ns += 50'000'000;
  host->wall_ns += 50'000'000;
  turn();
  EXPECT_TRUE(host->waits.empty());
  // Every turn of the slide draws; once it ends the waits grow to the blink.
  int drawnDuringSlide = 0;
  while (peer(app).panels.sidebar().sliding) {
    const int before = host->frames_begun;
    turn();
    drawnDuringSlide += host->frames_begun - before;
  }
  EXPECT_GE(drawnDuringSlide, 10);
  // Then the caret's blink (and the diagnostic peek's one look at the
  // resting cursor): about two frames a second.
  const int rested = host->frames_begun;
  std::string when;
  for (const std::uint64_t start = wallMs(); wallMs() < start + 2'000;) {
    const int before = host->frames_begun;
    turn();
    if (host->frames_begun > before) when += std::to_string(wallMs() - start) + " ";
  }
  EXPECT_LE(host->frames_begun - rested, 6) << when;
}

TEST_F(FrameLoop, QuitEndsTheDrainAndTheLoopBeforeAnotherFrame) {
  turn();
  platform::Event quit;
  quit.type = platform::EventType::quit;
  host->events.push_back(quit);
  host->events.push_back(keyEvent("ctrl", platform::EventType::key_down));
  const int drawn = host->frames_begun;
  ASSERT_TRUE(app::main_loop::run(*app));
  EXPECT_FALSE(peer(app).running);
  EXPECT_TRUE(peer(app).input_state.command_held);  // the key after the quit still arrived
  EXPECT_EQ(host->frames_begun, drawn);
}

TEST_F(FrameLoop, BackgroundResultsWakeTheWaitingLoop) {
  // The refreshed file cache of a project wakes it; the turn that takes the
  // cache starts the first index and the first diagnostics, each built on its
  // own thread, which wake it once each. (Other threads may wake it too: the
  // repaint after free memory went back, a write that failed.)
  config::Project::createProject(project.path(), "p");
  testsupport::writeAll(project.path() + "/a.qorl", "== start\nHi.\n");
  const int before = host->wakes.load();
  peer(app).projects.openPath(project.path());
  ASSERT_TRUE(testsupport::waitFor([&] { return host->wakes.load() >= before + 1; }));
  EXPECT_FALSE(peer(app).project.projectCheck().running());
  int seen = host->wakes.load();
  turn();
  EXPECT_FALSE(peer(app).project.refreshingFileCache());
  // The loop turns only when woken: the index and the diagnostics are taken
  // only if their threads wake it.
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        return !peer(app).project.indexing() && !peer(app).project.projectCheck().running() &&
               peer(app).diagnostics.has_value();
      },
      [&] {
        if (const int now = host->wakes.load(); now != seen) {
          seen = now;
          turn();
        }
      }));
  EXPECT_GE(host->wakes.load(), before + 3);
  EXPECT_TRUE(peer(app).diagnostics.has_value());

  // The folder picker answers on a thread of its own.
  const int beforePicker = host->wakes.load();
  std::thread picker([this] { peer(app).projects.storePickedFolder(project.path()); });
  picker.join();
  EXPECT_GT(host->wakes.load(), beforePicker);
}

// A reveal's opener ends on a thread of its own, long after the click: its
// failure wakes the waiting loop, and the turn it wakes draws the message,
// with no key or pointer move to bring it.
TEST_F(FrameLoop, AFailedRevealIsShownAsSoonAsItsOpenerEnds) {
  testsupport::TempDir bin;
  const std::string opener = bin.path() + "/xdg-open";
  testsupport::writeAll(opener, "#!/bin/sh\nexit 3\n");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  testsupport::EnvVar path("PATH", bin.path());
  ASSERT_FALSE(logging::Logger::global_instance.logPath().empty());
  host->reveal_later = true;
  turn();
  // Help > Reveal Log File, clicked.
  const auto queueClick = [&](float x, float y) {
    platform::Event e;
    e.type = platform::EventType::mouse_motion;
    e.x = x;
    e.y = y;
    host->events.push_back(e);
    e.type = platform::EventType::mouse_down;
    e.button = platform::MouseButton::left;
    e.clicks = 1;
    host->events.push_back(e);
    e.type = platform::EventType::mouse_up;
    host->events.push_back(e);
    turn();
  };
  const ui::Rect title = ui::MenuBar::titleCell(*peer(app).canvas, 2);
  queueClick(title.x + title.width / 2, title.y + title.height / 2);
  const auto items = ui::MenuBar::items(2);
  const ui::Rect rect = ui::MenuBar::dropdownRect(2, *peer(app).canvas);
  std::optional<float> rowY;
  for (float y = rect.y; y < rect.y + rect.height && !rowY; y += 1.0f) {
    const auto hit = ui::menu::rowAt(*peer(app).canvas, items, rect, rect.x + 20, y);
    if (hit && items[*hit].label == "Reveal Log File") rowY = y;
  }
  ASSERT_TRUE(rowY);
  queueClick(rect.x + 20, *rowY);
  ASSERT_TRUE(host->reveal_waiting);
  // The opener takes its time; the loop rests without drawing.
  const int drawn = host->frames_begun;
  turnsFor(3'000);
  ASSERT_EQ(host->frames_begun, drawn);
  ASSERT_FALSE(peer(app).overlays.dialog.visible);

  const int wakes = host->wakes.load();
  std::thread waiting([done = std::move(host->reveal_waiting)] { done(3); });
  waiting.join();
  EXPECT_GT(host->wakes.load(), wakes) << "the opener's end did not wake the loop";
  // The woken turn takes the failure and draws it.
  turn();
  EXPECT_EQ(host->frames_begun, drawn + 1);
  const std::string folder = std::filesystem::path(logging::Logger::global_instance.logPath()).parent_path().string();
  const std::string said = "Could not show " + folder + " in the file manager: xdg-open ended with status 3.";
  EXPECT_TRUE(peer(app).overlays.dialog.visible);
  EXPECT_EQ(peer(app).overlays.dialog.title, said);
  EXPECT_TRUE(findTextContaining("xdg-open ended with status 3")) << "the message was not drawn";
}

// A message a background result brings (here the writer thread's failed
// save of the settings) is drawn in the turn that takes it, though nothing
// else moves and no key comes.
TEST_F(FrameLoop, AMessageTakenFromTheWritersThreadIsDrawnAtOnce) {
  struct Restore {
    utils::AtomicWriteCalls saved = utils::atomicWriteCalls();
    ~Restore() { utils::atomicWriteCalls() = saved; }
  } restore;
  turnsFor(1'000);
  utils::atomicWriteCalls().write = [](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  peer(app).code_font_size += 1.0f;
  peer(app).settings_persistence.persist();
  bool drawnWithIt = false;
  ASSERT_TRUE(testsupport::waitFor([&] { return peer(app).overlays.dialog.visible; }, [&] {
    const int before = host->frames_begun;
    turn();
    drawnWithIt = host->frames_begun != before;
  }));
  EXPECT_EQ(peer(app).overlays.dialog.title, "Could not save your settings: the disk is full");
  EXPECT_TRUE(drawnWithIt) << "the message waited for the next key";
  EXPECT_TRUE(findTextContaining("Could not save your settings"));
}

// A long story's colours after a key are worked out on a thread of their own;
// the finished colours wake the loop, and the next turn takes them.
TEST_F(FrameLoop, ALongStorysColoursWakeTheWaitingLoop) {
  config::Project::createProject(project.path(), "p");
  const std::string longStory = project.path() + "/long.qorl";
  testsupport::writeAll(longStory, storyOver(editor::SemanticWorker::kInlineBytes));
  const int opened = host->wakes.load();
  peer(app).projects.openPath(project.path());
  // The file cache's wake, then the index's and the diagnostics'.
  (void)testsupport::waitFor([&] { return host->wakes.load() >= opened + 1; });
  turn();
  (void)testsupport::waitFor([&] { return host->wakes.load() >= opened + 3; });
  turn();
  ASSERT_FALSE(peer(app).project.indexing());
  ASSERT_FALSE(peer(app).project.projectCheck().running());
  ASSERT_TRUE(peer(app).documents.open(longStory));
  settle();

  // A letter inside the first line's text: the story still parses.
  peer(app).code_editor->buffer().primary() = core::Cursor::at(1, 12);
  const int typed = host->wakes.load();
  queueTyped("x");
  turn();
  ASSERT_EQ(peer(app).code_editor->buffer().line(1).substr(0, 17), "    :Mara: \"xStep");
  ASSERT_TRUE(testsupport::waitFor([&] { return host->wakes.load() != typed; }));
  EXPECT_TRUE(peer(app).workers.semantic.busy()) << "the colours wait for the next turn";
  // The loop turns only when woken. Other threads wake it too (the repaint
  // after free memory went back), so each wake gets a turn until the colours
  // are taken: without their own wake they never would be.
  int seen = typed;
  EXPECT_TRUE(testsupport::waitFor([&] { return !peer(app).workers.semantic.busy(); },
                                   [&] {
                                     if (const int now = host->wakes.load(); now != seen) {
                                       seen = now;
                                       turn();
                                     }
                                   }))
      << "the finished colours did not wake the loop";
}

}  // namespace
}  // namespace apptest
