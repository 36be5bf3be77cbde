// A writer's session through the real window: opening the project from the
// welcome page, a broken divert saved and fixed, playing a bough, the flow
// graph, the test runner, the localization buttons and quitting with unsaved
// changes, then a second start that brings the session back with its errors,
// a new file typed into at once, and a save over another program's change.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/theme.h"
#include "core/line_diff.h"
#include "runtime/state.h"
#include "ui/views/file_tree.h"
#include "e2e_fixture.h"
#include "support/app_peer.h"
#include "support/editor_peer.h"

namespace e2e {
namespace {
using testsupport::peer;

// Names of the folder's entries holding `part`.
std::vector<std::string> entriesWith(const std::string& folder, std::string_view part) {
  // Looks at the folder's direct entries, not into subfolders. The order is whatever the file
  // system gives, so a caller expecting several names would have to sort them first.
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find(part) != std::string::npos) out.push_back(name);
  }
  return out;
}

std::string lineOf(const core::TextBuffer& buffer, std::size_t line) {
  const std::string text = buffer.text();
  std::size_t start = 0;
  for (std::size_t i = 0; i < line && start != std::string::npos; ++i) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  return text.substr(start, text.find('\n', start) - start);
}

// Finds the first error on a 0-based line; milder severities are passed over. Null also stands for
// "no diagnostics yet" and "nothing known of this file", so a null alone does not prove that the
// file was checked. The pointer leads into the application's own list: copy what is needed before
// running more frames.
const analysis::Diagnostics::Diagnostic* diagnosticOn(app::App& app, const std::string& path, std::size_t line) {
  if (!peer(app).diagnostics) return nullptr;
  const auto* list = peer(app).diagnostics->find(path);
  if (!list) return nullptr;
  for (const auto& d : *list) {
    if (d.line == line && d.severity == frontend::error::Severity::error) return &d;
  }
  return nullptr;
}

TEST_F(E2E, WriterWorkflow) {
  // The test needs a display to open its window on; without one it is skipped before any project
  // is made.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  makeGarden();
  ASSERT_TRUE(openWindow());
  WindowDriver& w = *window;
  app::App& app = w.app();
  const std::string mainPath = garden->file("main.qorl");
  // The fixture's own copy is not edited by the test, so it is what the project's file is compared
  // with whenever an edit has been taken back.
  const std::string fixtureMain = testsupport::readAll(kFixture + "/main.qorl");
  constexpr std::size_t kDivertLine = 24;  // "=> shed" of the third choice, 0-based
  const auto errorColor = config::activeTheme().diagnostics.error_underline;

  step("open the project from its card");
  w.advance(100);
  const auto card = w.find("Garden");
  ASSERT_TRUE(card) << w.dump();
  w.click(*card);
  // Both the state and the drawing are waited for, because the next step clicks the file's row
  // where it was drawn.
  ASSERT_TRUE(within(600, "the project's indexing to end", [&] {
    return peer(app).project.isOpen() && !peer(app).project.indexing() &&
           !w.drewContaining("Indexing") && w.drew("main.qorl");
  }));
  ASSERT_TRUE(withinTime(std::chrono::seconds(120), "the first diagnostics",
                         [&] { return !peer(app).project.projectCheck().running(); }));
  EXPECT_TRUE(w.drew("shed.qorl"));
  EXPECT_FALSE(w.drewContaining("Gardener")) << "actor notes are not in the Files view";

  step("a divert to a missing bough, saved");
  w.doubleClick(*w.find("main.qorl"));
  ASSERT_TRUE(within(30, "main.qorl to open in a tab", [&] { return peer(app).tabs.active() && peer(app).tabs.active()->id == mainPath; }));
  // Into the editor, then to the end of the divert's line by keys.
  w.click(800, 700);
  // Wherever the click put the caret, 40 presses are enough to bring it to the top of this short
  // file.
  for (int i = 0; i < 40; ++i) w.key("up");
  for (std::size_t i = 0; i <= kDivertLine; ++i) w.key("down");
  w.key("left");
  // Takes away the four letters of "shed".
  for (int i = 0; i < 4; ++i) w.key("backspace");
  w.text("cellar");
  w.frame();
  // This reference serves the steps in which main.qorl stays in the editor. Once another file has
  // been opened, the buffer is asked for afresh.
  core::TextBuffer& buffer = peer(app).code_editor->buffer();
  ASSERT_EQ(lineOf(buffer, kDivertLine), "                    => cellar");
  // The marks may not reach this line yet, so their number is checked before indexing.
  ASSERT_TRUE(within(5, "the change mark", [&] {
    const auto marks = peer(app).gutter_diffs[mainPath].allChangeMarks();
    return marks.size() > kDivertLine && marks[kDivertLine] == core::line_diff::kModified;
  }));
  EXPECT_TRUE(peer(app).tabs.active()->modified);
  // The inode and mode are taken before the save to compare afterwards: a file renamed into place
  // has another inode, while its permissions must have been carried over.
  struct stat before{};
  ASSERT_EQ(::stat(mainPath.c_str(), &before), 0);
  w.key("ctrl+s");
  // The diagnostic comes last in the chain of save and check, so its arrival also means that the
  // file can be looked at.
  ASSERT_TRUE(within(120, "the missing bough's diagnostic", [&] { return diagnosticOn(app, mainPath, kDivertLine); }));
  struct stat after{};
  ASSERT_EQ(::stat(mainPath.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "saved by writing a new file and renaming it";
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(entriesWith(garden->project, ".tmp"), std::vector<std::string>{});
  EXPECT_NE(testsupport::readAll(mainPath).find("=> cellar"), std::string::npos);
  EXPECT_FALSE(peer(app).tabs.active()->modified);
  // The gutter counts from 1, so the divert's line reads "25". The left limit of 300 keeps texts
  // of the sidebar out. The y found here marks the line's row for the underline and peek checks
  // that follow.
  const auto lineNumber = w.find(std::to_string(kDivertLine + 1), 300.0f);
  ASSERT_TRUE(lineNumber) << w.dump();
  EXPECT_GT(w.shapesColored(errorColor, lineNumber->y, lineNumber->y + 22.0f), 0) << "the underline";
  // The peek waits until the cursor has rested on the diagnostic for 400 ms.
  const auto* diag = diagnosticOn(app, mainPath, kDivertLine);
  // Copied, because the frames drawn below may replace the list that diag points into. The peek
  // shows the help text where there is one, otherwise the message.
  const std::string peekText = diag->help.value_or(diag->message);
  // Left and Right bring the caret back to the same place, but as a fresh movement, so the rest is
  // measured from here.
  w.key("left");
  w.key("right");
  // 300 ms stays under the limit of 400, so the peek must still be missing; the wait after it
  // covers the remaining 100.
  w.advance(300);
  auto peekDrawn = [&] {
    return w.findContaining(peekText, 500.0f, lineNumber->y + 1.0f, lineNumber->y + 60.0f).has_value();
  };
  EXPECT_FALSE(peekDrawn()) << "shown before the cursor rested for 400 ms";
  ASSERT_TRUE(within(12, "the diagnostic peek", peekDrawn));

  step("the divert fixed and saved formatted");
  // Seven characters go: the six of "cellar" and the blank before it, leaving "=>".
  for (int i = 0; i < 7; ++i) w.key("backspace");
  w.text("   shed");  // "=>   shed": the formatter puts one space back
  w.key("ctrl+s");
  ASSERT_TRUE(within(120, "the diagnostic to go", [&] { return !diagnosticOn(app, mainPath, kDivertLine); }));
  // Equality with the whole fixture shows more than the mended divert: the formatter must have
  // left all other lines as they were. The buffer is compared too, since the formatted text has to
  // reach the tab as well as the disk.
  EXPECT_EQ(testsupport::readAll(mainPath), fixtureMain);
  EXPECT_EQ(buffer.text(), fixtureMain);
  EXPECT_FALSE(peer(app).tabs.active()->modified);
  ASSERT_TRUE(within(5, "the change marks to go", [&] {
    const auto marks = peer(app).gutter_diffs[mainPath].allChangeMarks();
    return std::all_of(marks.begin(), marks.end(), [](auto m) { return m == core::line_diff::kUnchanged; });
  }));
  EXPECT_EQ(w.shapesColored(errorColor, lineNumber->y, lineNumber->y + 22.0f), 0);

  step("the formatting save undone: the typed text back, nothing selected");
  // Twenty blanks of indent, two for "=>", three blanks and four letters make 29. The formatted
  // line has one blank in place of three and ends at 27.
  constexpr std::size_t kShedEnd = 29;  // after "=>   shed"
  // The caret followed its text: after "=> shed", two blanks fewer.
  EXPECT_EQ(buffer.primary().position(), (core::Position{kDivertLine, kShedEnd - 2}));
  // Kept to show below that typing a letter did not swallow a selection: if the undo had left text
  // selected, lines would be lost.
  const std::size_t lines = buffer.lineCount();
  // One undo takes back the formatter's edit and not the typing before it, so the three blanks
  // return.
  w.key("ctrl+z");
  w.frame();
  EXPECT_EQ(lineOf(buffer, kDivertLine), "                    =>   shed");
  EXPECT_EQ(buffer.primary().position(), (core::Position{kDivertLine, kShedEnd}));
  EXPECT_FALSE(buffer.primary().hasSelection());
  EXPECT_TRUE(peer(app).tabs.active()->modified) << "the disk holds the formatted text";
  // One letter goes in at the caret; it does not replace the story.
  w.key("shift+x");
  w.text("X");
  w.frame();
  EXPECT_EQ(lineOf(buffer, kDivertLine), "                    =>   shedX");
  EXPECT_EQ(buffer.lineCount(), lines);
  // Without the X the save formats the line again, which brings file and buffer back to the
  // fixture for the next steps.
  w.key("backspace");
  w.key("ctrl+s");
  ASSERT_TRUE(within(30, "the save", [&] { return !peer(app).tabs.active()->modified; }));
  EXPECT_EQ(testsupport::readAll(mainPath), fixtureMain);
  EXPECT_EQ(buffer.text(), fixtureMain);

  step("chords act without typing their key");
  // Each press with the character the desktop sends with it; its command runs
  // in the frame after the one that takes the events.
  auto chord = [&](const char* keys, const char* typed) {
    w.key(keys, typed);
    // 50 ms are three frames, so both the frame that takes the key and the one that runs its
    // command have passed.
    w.advance(50);
  };
  chord("ctrl+,", ",");
  ASSERT_TRUE(peer(app).overlays.settings_dialog.isOpen());
  w.key("escape");
  chord("super+m", "m");
  EXPECT_TRUE(peer(app).bookmarks.marked(mainPath, kDivertLine));
  chord("super+shift+m", "M");
  w.key("escape");
  // The same chord on the same line takes the bookmark off again, which the last check of this
  // step confirms.
  chord("super+m", "m");
  chord("ctrl+.", ".");
  w.frame();
  // Had any chord let its character through, a comma, an m or a full stop would now stand in the
  // text.
  EXPECT_EQ(buffer.text(), fixtureMain);
  EXPECT_FALSE(peer(app).tabs.active()->modified);
  EXPECT_FALSE(peer(app).bookmarks.contains(mainPath));

  step("the find bar by mouse: a click in the replacement field, Return, Replace All");
  {
    editor::FindReplaceBar& bar = testsupport::EditorPeer::findBar(*peer(app).code_editor);
    // The controls where the bar draws them.
    auto controls = [&] {
      // The layout is worked out anew at each call, since the box and the replacement row can
      // change. It needs the bar on screen: the box is read without a check.
      const auto box = peer(app).window_layout.findBarBox();
      const float c = peer(app).canvas->fontAtlas(rendering::FontSlot::ui)->cellWidth();
      return editor::layoutFindBar(c, box->x, box->y, box->width, bar.replace_row);
    };
    auto center = [&](const ui::Rect& b) { w.click(b.x + b.width / 2, b.y + b.height / 2); };
    // Builds the expected text from the fixture by changing the first place where the words stand.
    // The words must occur there, otherwise replace throws.
    const auto replaced = [&](std::string_view from, std::string_view to) {
      std::string text = fixtureMain;
      text.replace(text.find(from), from.size(), to);
      return text;
    };
    w.key("ctrl+r");
    ASSERT_TRUE(within(5, "the find bar", [&] { return bar.open && bar.replace_row; }));
    // Selecting all first makes the typed words take the place of whatever the search field
    // already holds.
    w.key("ctrl+a");
    w.text("Only one");
    center(controls().replacement);
    w.text("Just one");
    w.key("return");  // in the replacement field: replaces, adds no line
    w.frame();
    EXPECT_EQ(buffer.text(), replaced("Only one", "Just one"));
    center(controls().close);
    w.frame();
    EXPECT_FALSE(bar.open);
    w.key("ctrl+s");
    ASSERT_TRUE(within(60, "the replacement on disk", [&] {
      return testsupport::readAll(mainPath) == replaced("Only one", "Just one");
    }));
    // And back with Replace All, clicked where it is drawn.
    w.key("ctrl+r");
    ASSERT_TRUE(within(5, "the find bar again", [&] { return bar.open && bar.replace_row; }));
    w.key("ctrl+a");
    w.text("Just one");
    center(controls().replacement);
    w.key("ctrl+a");
    w.text("Only one");
    w.frame();
    // The search starts at the button's left edge, with one point to spare, so the same words
    // drawn further left are not taken for it.
    const auto replaceAll = w.find("Replace All", controls().replace_all.x - 1.0f);
    ASSERT_TRUE(replaceAll) << w.dump();
    w.click(*replaceAll);
    w.frame();
    EXPECT_EQ(buffer.text(), fixtureMain);
    center(controls().close);
    w.key("ctrl+s");
    ASSERT_TRUE(within(60, "the fixture back on disk", [&] { return testsupport::readAll(mainPath) == fixtureMain; }));
    // Back to the divert's line with Ctrl+Home, Down and End.
    w.key("ctrl+home");
    for (std::size_t i = 0; i < kDivertLine; ++i) w.key("down");
    w.key("end");
    w.frame();
    EXPECT_EQ(buffer.primary().position(), (core::Position{kDivertLine, lineOf(buffer, kDivertLine).size()}));
  }

  step("a nested bough played from the cursor");
  w.key("f5");
  // The editor can show the same sentence as source text, so it counts only from the right panel's
  // left edge onwards.
  ASSERT_TRUE(within(30, "the bough's first line", [&] {
    return peer(app).panels.right().visible && w.find("Mind the thorns.", static_cast<float>(peer(app).panels.rightPanel().x)).has_value();
  }));
  // The panel must have stopped sliding as well, or the choice would be somewhere else by the time
  // the click arrives.
  ASSERT_TRUE(within(30, "the choices", [&] { return w.drew("Pick a rose") && !peer(app).panels.slideRunning(); }));
  w.click(*w.find("Pick a rose"));
  ASSERT_TRUE(within(30, "the second choice's lines", [&] { return w.drewContaining("You take a rose."); }));
  ASSERT_TRUE(within(30, "the shed's fork", [&] {
    return w.drewContaining("The shed holds the tools. Visits: 1.") && w.drew("Leave");
  }));
  ui::StoryView& story = peer(app).views.story;
  // One entry for the roses' fork and one for the shed's. The rewind below takes the second away
  // and puts it into the stash.
  ASSERT_EQ(story.fork_entries.size(), 2u);

  step("the story rewound to the roses' fork and played to the end");
  // Alt+Up has to go to the story and not to the editor, so the focus is checked before it is
  // pressed.
  ASSERT_EQ(peer(app).panels.focused(), app::PanelId::right) << "the choice's click focuses the story";
  w.key("alt+up");
  ASSERT_TRUE(within(30, "the rewind", [&] {
    return story.fork_entries.size() == 1 && story.play_state == ui::StoryView::PlayState::waiting &&
           !w.drewContaining("You take a rose.") && w.drew("Pick a rose");
  }));
  EXPECT_EQ(story.stash.size(), 1u);
  w.click(*w.find("Smell the roses"));
  ASSERT_TRUE(within(30, "the first choice's lines", [&] { return w.drewContaining("Sweet.") && w.drew("Leave"); }));
  EXPECT_TRUE(story.stash.empty()) << "a new path drops what was rewound";
  w.click(*w.find("Leave"));
  ASSERT_TRUE(within(30, "the end of the story", [&] {
    return w.drewContaining("You leave the garden.") && story.play_state == ui::StoryView::PlayState::ended;
  }));

  step("the story saved under a name");
  const ui::Rect panel = peer(app).panels.rightPanel().bounds();
  const auto toolbar = story.getToolbarLayout(panel);
  // Counted from 0, so this is the toolbar's third button. The 18 points added below move the
  // click from the button's corner to its inside.
  constexpr std::size_t kSaveButton = 2;
  w.click(toolbar.x[kSaveButton] + 18.0f, toolbar.y + 18.0f);
  ASSERT_TRUE(within(30, "the save name prompt", [&] { return w.drew("Save name:"); }));
  w.text("run1");
  w.key("return");
  const std::string savePath = garden->project + "/.mirvel/saves/run1.json";
  ASSERT_TRUE(within(30, "the named save", [&] {
    // The header, under the bough, names the save the next start loads.
    return std::filesystem::exists(savePath) && !w.drew("Save name:") &&
           w.findContaining("next start: save \"run1\"", static_cast<float>(panel.x), 0.0f,
                            static_cast<float>(panel.y + 40));
  }));
  // The machine is dereferenced next, so a missing one has to end the test here. Loading the file
  // then shows that it holds a usable state and does not merely exist.
  ASSERT_NE(story.machine(), nullptr);
  std::string loadMessage;
  EXPECT_TRUE(runtime::state::State::loadFromFile(*story.machine(), savePath, &loadMessage)) << loadMessage;

  step("the flow graph: a node opens its file at its line");
  // The right-hand views are opened by clicks at fixed points: height 162 is the flow graph here,
  // 90 the test view and 198 the locale view in later steps. A change in the order of these
  // buttons must be followed in all three places.
  w.click(1256, 162);
  ASSERT_TRUE(within(40, "the flow graph", [&] {
    return peer(app).panels.right().visible && !peer(app).panels.slideRunning() && w.find("shed", static_cast<float>(peer(app).panels.rightPanel().x));
  }));
  for (const std::string_view name : {"gate", "beds", "roses", "shed"}) {
    // Only the end of the ID is compared, because a nested bough carries its parents' names in
    // front, as in "gate.beds.roses".
    EXPECT_TRUE(std::any_of(peer(app).views.flow_graph.graph.nodes.begin(), peer(app).views.flow_graph.graph.nodes.end(),
                            [&](const auto& node) { return node.kind == analysis::FlowGraph::NodeKind::bough && node.id.ends_with(name); }))
        << name;
  }
  const auto shedNode = w.find("shed", static_cast<float>(peer(app).panels.rightPanel().x));
  ASSERT_TRUE(shedNode) << w.dump();
  w.click(*shedNode);
  ASSERT_TRUE(within(10, "shed.qorl to open", [&] {
    return peer(app).tabs.active() && peer(app).tabs.active()->id == garden->file("shed.qorl");
  }));
  EXPECT_EQ(peer(app).code_editor->buffer().primary().position().line, 0u);

  step("the test runner: 100 runs from the gate");
  // The tree has a row with the same name; starting from the sidebar's right edge finds the tab
  // instead.
  w.click(*w.find("main.qorl", static_cast<float>(peer(app).panels.sidebarPanel().x + peer(app).panels.sidebarPanel().width)));
  ASSERT_TRUE(within(10, "main.qorl's tab", [&] { return peer(app).tabs.active() && peer(app).tabs.active()->id == mainPath; }));
  w.click(450, 700);  // the editor, between the tree and the open right panel
  for (int i = 0; i < 40; ++i) w.key("up");
  // Four presses for the four lines and two for the extra rows of the wrapped first line.
  for (int i = 0; i < 6; ++i) w.key("down");  // the first line wraps twice
  w.frame();
  ASSERT_EQ(peer(app).code_editor->buffer().primary().position().line, 4u) << "on \"=== gate {\"";
  w.click(1256, 90);
  ASSERT_TRUE(within(40, "the test view following the gate", [&] {
    return peer(app).panels.right().visible && !peer(app).panels.slideRunning() && w.drew("Run Test") && peer(app).views.test.bough == "gate";
  }));
  w.click(*w.find("Run Test"));
  ASSERT_TRUE(within(2, "the test to start", [&] { return peer(app).views.test.state != ui::TestView::State::idle; }));
  int frames = 0;  // the click is taken after that frame's update: runs start with the next
  // The limit of 20 ends the loop if the test view stays in its running state; the check below
  // then reports it.
  while (peer(app).views.test.state == ui::TestView::State::running && frames < 20) {
    w.frame();
    ++frames;
  }
  EXPECT_EQ(peer(app).views.test.state, ui::TestView::State::done);
  // 100 runs at ten a frame fill ten frames.
  EXPECT_LE(frames, 10) << "ten runs a frame";
  ASSERT_TRUE(within(5, "the visit table", [&] { return w.drew("Visits"); })) << w.dump();
  // Each run passes through all four boughs once whichever choice it takes, so 100 runs give
  // exactly 100 visits to each.
  for (const std::string_view bough : {"gate", "gate.beds", "gate.beds.roses", "shed"}) {
    const auto row = std::find_if(peer(app).views.test.results.begin(), peer(app).views.test.results.end(),
                                  [&](const auto& r) { return r.name == bough; });
    ASSERT_NE(row, peer(app).views.test.results.end()) << bough << "\n" << w.dump();
    EXPECT_EQ(row->visits, 100u) << bough;
    EXPECT_TRUE(w.drew(bough)) << bough;
  }

  step("a line typed and not saved, then IDs stamped and the CSV exported");
  w.click(450, 700);
  for (int i = 0; i < 40; ++i) w.key("up");
  for (int i = 0; i < 6; ++i) w.key("down");
  w.key("end");
  w.frame();
  // The ten characters of "=== gate {" put its end at column 10.
  ASSERT_EQ(peer(app).code_editor->buffer().primary().position(), (core::Position{4, 10})) << "after \"=== gate {\"";
  w.key("return");
  w.text(":Gardener: \"Come in.\"");
  w.frame();
  // The four blanks were not typed: the new line was indented by the editor after the opening
  // brace.
  ASSERT_EQ(lineOf(peer(app).code_editor->buffer(), 5), "    :Gardener: \"Come in.\"");
  ASSERT_TRUE(peer(app).tabs.active()->modified);
  w.click(1256, 198);
  ASSERT_TRUE(within(40, "the locale view", [&] { return !peer(app).panels.slideRunning() && w.drew("Stamp IDs"); }));
  w.click(*w.find("Stamp IDs"));
  ASSERT_TRUE(within(5, "the stamp's status", [&] { return w.drew("IDs stamped"); }));
  // Stamping must work from the tab's unsaved text and write it out. If it had started from the
  // file on disk, the line just typed would be missing here.
  const std::string stamped = testsupport::readAll(mainPath);
  EXPECT_EQ(peer(app).code_editor->buffer().text(), stamped);
  // The ID itself is not fixed, so the comparison stops at the @ that comes before it.
  EXPECT_TRUE(lineOf(peer(app).code_editor->buffer(), 5).starts_with("    :Gardener: \"Come in.\" @")) << stamped;
  EXPECT_FALSE(peer(app).tabs.active()->modified) << "the file holds the tab's text";
  ASSERT_TRUE(within(5, "the export button", [&] { return w.drew("Export CSV"); }));
  w.click(*w.find("Export CSV"));
  ASSERT_TRUE(within(5, "the export's status", [&] { return w.drew("CSV exported"); }));
  {
    const std::string csv = testsupport::readAll(mainPath + ".csv");
    std::vector<std::string> rows;
    // Cuts the file at each newline. A newline at the very end adds no empty row, because the
    // position then equals the size and the loop stops.
    for (std::size_t at = 0; at < csv.size();) {
      const std::size_t end = csv.find('\n', at);
      rows.push_back(csv.substr(at, end - at));
      at = end == std::string::npos ? csv.size() : end + 1;
    }
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], R"("id","speaker","raw","en")");
    // Seven dialogue lines (one typed above) and three choices in main.qorl;
    // the included file has its own CSV.
    ASSERT_EQ(rows.size(), 11u) << csv;
    // Row 0 is the header and carries no ID.
    for (std::size_t i = 1; i < rows.size(); ++i) {
      ASSERT_GT(rows[i].size(), 2u);
      // Takes what stands between the first two quotes: for a row that begins "ab1", with its
      // quotes, the second quote is at 4, so three characters are read from position 1.
      const std::string id = rows[i].substr(1, rows[i].find('"', 1) - 1);
      EXPECT_FALSE(id.empty()) << rows[i];
      EXPECT_NE(stamped.find("@" + id), std::string::npos) << "the row's ID is in the source: " << rows[i];
    }
    // A choice has no speaker, so that column holds the word CHOICE.
    EXPECT_NE(csv.find(R"("CHOICE","Pick a rose")"), std::string::npos) << csv;
    EXPECT_NE(csv.find(R"("Gardener","Mind the thorns.")"), std::string::npos) << csv;
    EXPECT_NE(csv.find(R"("Gardener","Come in.")"), std::string::npos) << csv;
  }

  step("two lines typed at the top and not saved");
  // Remembered because the border's new place is checked twice: after the drag, and again when the
  // second start has restored the panel.
  const int rightBorder = peer(app).panels.rightPanel().x;
  w.drag(static_cast<float>(rightBorder), 400, static_cast<float>(rightBorder + 80), 400);
  ASSERT_TRUE(within(30, "the narrower right panel", [&] { return peer(app).panels.rightPanel().x == rightBorder + 80; }));
  w.click(450, 700);
  // Until the right panel has given up the focus, the keys below would not go to the editor.
  ASSERT_TRUE(within(5, "the editor's focus", [&] { return peer(app).panels.focused() != app::PanelId::right; }));
  for (int i = 0; i < 40; ++i) w.key("up");
  // On a wrapped first line the caret can stop away from column 0. Sixty presses are more than
  // enough to reach the very start, where further ones change nothing.
  for (int i = 0; i < 60; ++i) w.key("left");
  w.text("// back soon");
  w.key("return");
  w.text("include \"notes.qorl\"");  // not written yet: an error saved into the next session
  w.key("return");
  w.frame();
  ASSERT_TRUE(peer(app).code_editor->buffer().text().starts_with("// back soon\ninclude \"notes.qorl\"\n// The garden"));
  EXPECT_EQ(testsupport::readAll(mainPath).find("// back soon"), std::string::npos);

  step("find in files: the tab's unsaved text is searched, and a result opens on the line it names");
  // The line is looked up in the tab, since the lines typed above have moved it. The loop also
  // ends when nothing is found, and the check after it reports that.
  std::size_t thornsLine = 0;
  while (thornsLine < peer(app).code_editor->buffer().lineCount() &&
         lineOf(peer(app).code_editor->buffer(), thornsLine).find("Mind the thorns") == std::string::npos) {
    ++thornsLine;
  }
  ASSERT_LT(thornsLine, peer(app).code_editor->buffer().lineCount());
  w.key("ctrl+shift+f");
  ASSERT_TRUE(within(30, "the search view", [&] {
    return peer(app).panels.sidebarView() == app::SidebarView::search && peer(app).views.search.focused && !peer(app).panels.slideRunning();
  }));
  w.text("back soon");  // only in the tab: the disk does not have it yet
  w.key("return");
  ASSERT_TRUE(within(5, "the unsaved line found", [&] { return w.drew("1 results in 1 files"); })) << w.dump();
  // Removes the nine characters of "back soon" from the search field.
  for (int i = 0; i < 9; ++i) w.key("backspace");
  w.text("the thorns");  // two lines lower in the tab than on disk
  w.key("return");
  const float sidebarRight = static_cast<float>(peer(app).panels.sidebarPanel().x + peer(app).panels.sidebarPanel().width);
  std::optional<Seen> thornsRow;
  ASSERT_TRUE(within(5, "the result row", [&] {
    // The row's text before the highlighted match.
    thornsRow = w.findContaining(":Gardener: \"Mind", 0.0f, static_cast<float>(peer(app).panels.sidebarPanel().y + 60));
    // The editor shows the same words, so a hit counts only when it starts inside the sidebar. The
    // row is kept outside the lambda because it is clicked afterwards.
    return thornsRow && thornsRow->x < sidebarRight;
  })) << w.dump();
  ASSERT_EQ(peer(app).views.search.results.total(), 1u);
  // Search results count lines from 1, thornsLine from 0.
  EXPECT_EQ(peer(app).views.search.results.groups()[0].matches[0].line, thornsLine + 1) << "the tab's line, not the disk's";
  w.click(*thornsRow);
  ASSERT_TRUE(within(10, "the caret on the result's line", [&] {
    return peer(app).tabs.active() && peer(app).tabs.active()->id == mainPath &&
           peer(app).code_editor->buffer().primary().position().line == thornsLine;
  }));
  // The letter makes the caret's column visible: it must land right before "the thorns", where the
  // match begins. The backspace then restores the line.
  w.text("Z");
  w.frame();
  EXPECT_NE(lineOf(peer(app).code_editor->buffer(), thornsLine).find("\"Mind Zthe thorns.\""), std::string::npos);
  w.key("backspace");
  w.frame();
  EXPECT_NE(lineOf(peer(app).code_editor->buffer(), thornsLine).find("\"Mind the thorns.\""), std::string::npos);

  step("quitting with an unsaved edit: saved, then the loop ends");
  // What the next start has to bring back, written down before the quit because the application
  // that holds it is about to be closed.
  struct Session {
    std::vector<std::string> tabs;
    std::string active;
    int sidebarWidth, rightWidth;
    bool rightVisible;
  };
  auto session = [&] {
    Session out{{}, peer(app).tabs.active() ? peer(app).tabs.active()->id : std::string(), peer(app).panels.sidebar().width, peer(app).panels.right().width,
                peer(app).panels.right().visible};
    for (const auto& tab : peer(app).tabs.bar().tabs) out.tabs.push_back(tab.id);
    return out;
  };
  const Session quitting = session();
  const std::string settingsPath = garden->home.path() + "/mirvel/settings.json";
  const std::string workspacePath = garden->project + "/.mirvel/workspace.json";
  // With the old file removed, finding one after the window has closed proves that the quit wrote
  // it.
  std::filesystem::remove(workspacePath);
  const auto settingsTime = std::filesystem::last_write_time(settingsPath);
  w.click(*w.find("File"));
  ASSERT_TRUE(within(5, "the File menu", [&] { return w.drew("Quit"); }));
  w.click(*w.find("Quit"));
  ASSERT_TRUE(within(5, "the unsaved-changes question", [&] {
    return w.drew("Some files have unsaved changes.") && w.drew("Save");
  }));
  EXPECT_TRUE(peer(app).running);
  // The lower limit of 200 picks the button of the question and passes over the same word drawn
  // higher up.
  w.click(*w.find("Save", 0.0f, 200.0f));
  ASSERT_TRUE(within(5, "the loop to end", [&] { return !peer(app).running; }));
  EXPECT_NE(testsupport::readAll(mainPath).find("// back soon"), std::string::npos) << "the edit was saved";
  // The files are compared after the application has been closed, so writes made while it shuts
  // down are included.
  closeWindow();
  EXPECT_TRUE(std::filesystem::exists(workspacePath));
  // Settings are written when they change (the settings dialog's close), not
  // again at quit over what another instance may have written since.
  EXPECT_EQ(std::filesystem::last_write_time(settingsPath), settingsTime);

  step("a second start brings the session back, with its saved error");
  ASSERT_TRUE(openWindow());
  // New references for the new window; those of the first session are not used after its window
  // has been closed.
  WindowDriver& again = *window;
  app::App& second = again.app();
  again.advance(100);
  const auto card2 = again.find("Garden");
  ASSERT_TRUE(card2) << again.dump();
  again.click(*card2);
  ASSERT_TRUE(within(600, "the project to open", [&] {
    return peer(second).project.isOpen() && !peer(second).project.indexing() && !peer(second).panels.slideRunning();
  }));
  ASSERT_TRUE(withinTime(std::chrono::seconds(120), "the first diagnostics",
                         [&] { return !peer(second).project.projectCheck().running(); }));
  std::vector<std::string> tabs;
  for (const auto& tab : peer(second).tabs.bar().tabs) tabs.push_back(tab.id);
  // The vectors are compared as a whole, so the tabs must also come back in the same order.
  EXPECT_EQ(tabs, quitting.tabs);
  ASSERT_TRUE(peer(second).tabs.active());
  EXPECT_EQ(peer(second).tabs.active()->id, quitting.active);
  EXPECT_EQ(peer(second).panels.sidebar().width, quitting.sidebarWidth);
  EXPECT_EQ(peer(second).panels.right().width, quitting.rightWidth);
  EXPECT_EQ(peer(second).panels.right().visible, quitting.rightVisible);
  EXPECT_EQ(peer(second).panels.rightPanel().x, rightBorder + 80);
  // The ten are the seven dialogue lines and three choices counted in the CSV. The comment and the
  // include typed later add none.
  EXPECT_TRUE(within(5, "the locale panel's count of the saved file", [&] { return again.drew("Localizable lines: 10"); }));
  // No file changed since the first session, whose stored hashes say so: the
  // saved error is shown all the same.
  EXPECT_TRUE(diagnosticOn(second, mainPath, 1)) << "the missing include after a restart";

  step("the missing file made from the tree's toolbar: opened, typed into, and the include's error gone");
  ASSERT_TRUE(peer(second).panels.sidebar().visible);
  const ui::ViewArea tree = ui::ViewArea::fromPanel(peer(second).panels.sidebarPanel());
  const auto newFile = ui::FileTree::buttonLeft(0, tree);
  ASSERT_TRUE(newFile);
  // Aims at the middle of the toolbar's first button: half a button right of its left edge and
  // half the toolbar's height down.
  again.click(*newFile + ui::FileTree::kButtonSize / 2, tree.inner.y + ui::FileTree::kToolbarHeight / 2);
  ASSERT_TRUE(within(5, "the name dialog", [&] { return again.drew("New file name:"); })) << again.dump();
  again.text("notes");
  again.key("return");
  // Only "notes" was typed; the program adds the extension.
  const std::string notesPath = garden->file("notes.qorl");
  ASSERT_TRUE(within(10, "the new file's tab", [&] {
    return peer(second).tabs.active() && peer(second).tabs.active()->id == notesPath;
  })) << again.dump();
  again.text("// notes");
  // Typed within two seconds of the file's making, the poll then finds the
  // file the program made itself: no question.
  constexpr std::string_view kOutside = "This file has been modified externally.";
  again.advance(2'500);
  EXPECT_FALSE(again.drew(kOutside)) << again.dump();
  again.key("ctrl+s");
  // The save is written on the program's writer thread.
  ASSERT_TRUE(withinTime(std::chrono::seconds(60), "the typed text saved",
                         [&] { return testsupport::readAll(notesPath) == "// notes\n"; }))
      << testsupport::readAll(notesPath);
  // main.qorl itself was not touched, so its error can go only if it is checked again when the
  // file it includes appears.
  EXPECT_TRUE(within(300, "the include's error to go", [&] { return !diagnosticOn(second, mainPath, 1); }));

  step("another program writes the file under an unsaved edit: each save asks first, Return writes nothing");
  // No frame runs between this write, the typing and the save chord, so the program meets all
  // three together and has no earlier chance to notice the change.
  testsupport::writeAll(notesPath, "// theirs\n");
  again.text(" and more");
  again.key("ctrl+s");
  ASSERT_TRUE(within(10, "the question", [&] { return again.drew(kOutside); })) << again.dump();
  EXPECT_EQ(testsupport::readAll(notesPath), "// theirs\n");
  again.key("return");
  ASSERT_TRUE(within(10, "the question to close", [&] { return !again.drew(kOutside); }));
  // Nor does the poll ask again about the change just answered.
  again.advance(2'500);
  EXPECT_FALSE(again.drew(kOutside));
  EXPECT_EQ(testsupport::readAll(notesPath), "// theirs\n");
  // The refused save leaves the tab's text alone. The words stand before the newline because the
  // caret was still behind "// notes" when they were typed.
  EXPECT_EQ(peer(second).code_editor->buffer().text(), "// notes and more\n");
  // Closing the question silenced the poll, not the save: the file on disk still differs, so a
  // second Ctrl+S has to ask again.
  again.key("ctrl+s");
  ASSERT_TRUE(within(10, "the question again", [&] { return again.drew(kOutside); })) << again.dump();
  EXPECT_EQ(testsupport::readAll(notesPath), "// theirs\n");
  // This button is the one answer in the test that lets the tab's text replace the other
  // program's.
  const auto saveToDisk = again.find("Save to Disk");
  ASSERT_TRUE(saveToDisk) << again.dump();
  again.click(*saveToDisk);
  ASSERT_TRUE(within(10, "the tab's text saved", [&] {
    return testsupport::readAll(notesPath) == "// notes and more\n";
  })) << testsupport::readAll(notesPath);

  closeWindow();
}

}  // namespace
}  // namespace e2e
