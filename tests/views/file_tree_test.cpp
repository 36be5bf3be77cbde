/*
 * Checks the file tree view against real folders built in a temporary directory and against clicks
 * computed from a real font's line height. Most tests set the allowed extensions, load a root,
 * expand folders by name, and compare the flat row list as indented text. Selection, anchor and
 * drop target are row indices into that list, so the tests follow how expanding, collapsing,
 * inserting and reloading renumber them. The change check compares what the tree shows with what
 * is on disk, so an expansion counts as a change once. Painting is tested by recording sprites and
 * picking them out by colour and depth.
 */
#include "ui/views/file_tree.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "config/theme.h"
#include "utils/wyhash.h"
#include "views/view_fixture.h"

namespace {

using ui::FileTree;
using ui::FileTreeClick;
using Kind = ui::FileTreeClick::Kind;
using input::Modifiers;

constexpr std::array<std::string_view, 1> kScripts = {".qorl"};
constexpr std::array<std::string_view, 1> kNotes = {".md"};
constexpr std::array<std::string_view, 1> kAnything = {""};

// "name" per entry, indented by two spaces per level, "/" after folders.
std::vector<std::string> shown(const FileTree& tree) {
  std::vector<std::string> out;
  for (const auto& e : tree.entries()) {
    // Parentheses select the count-and-character constructor; braces would prefer the
    // initializer-list one.
    std::string line(2u * e.depth, ' ');
    line.append(e.name);
    if (e.isDirectory) line.push_back('/');
    out.push_back(std::move(line));
  }
  return out;
}

// Finds a row by bare name, without indent or slash. With the same name in two folders the first
// row wins. A missing name is recorded as a failure, yet the test goes on with row 0.
std::size_t rowOf(const FileTree& tree, std::string_view name) {
  for (std::size_t i = 0; i < tree.entries().size(); ++i) {
    if (tree.entries()[i].name == name) return i;
  }
  ADD_FAILURE() << "no entry " << name;
  return 0;
}

// --- listing -------------------------------------------------------------------------

struct ListingCase {
  const char* what;
  std::vector<std::string> paths;
  // A view that owns nothing; the arrays it points at live for the whole program. An empty braced
  // list gives a span of no extensions.
  std::span<const std::string_view> extensions;
  std::vector<std::string> expected;
};

TEST(FileTreeListing, KeepsSortsAndHidesAsTheRulesSay) {
  // Bytewise order puts "B.qorl" (0x42) before "a.qorl" (0x61), and "ab.qorl" before "abc.qorl"
  // because '.' (0x2E) is below 'c' (0x63). In the notes case a.qorl is on disk but not listed, so
  // a.locales/ stays visible.
  const std::vector<ListingCase> cases = {
      {"a.locales hidden beside a.qorl only", {"a.qorl", "a.locales/", "b.locales/"}, kScripts,
       {"b.locales/", "a.qorl"}},
      {"notes tree keeps every locales folder", {"a.qorl", "a.locales/", "b.locales/", "n.md"}, kNotes,
       {"a.locales/", "b.locales/", "n.md"}},
      {"bytewise, prefix first, folders first",
       {"a.qorl", "B.qorl", "abc.qorl", "ab.qorl", "z/", "A/", "b.qorl"}, kScripts,
       {"A/", "z/", "B.qorl", "a.qorl", "ab.qorl", "abc.qorl", "b.qorl"}},
      {"dot names and other extensions skipped", {".hidden.qorl", ".git/", "x.qorl", "notes.txt", "x.qorl.bak"},
       kScripts, {"x.qorl"}},
      {"empty extension matches every file", {"a", "b.txt", "c/"}, kAnything, {"c/", "a", "b.txt"}},
      {"empty list matches no file", {"a.qorl", "c/"}, {}, {"c/"}},
      {"a .locales file is not hidden", {"s.qorl", "s.locales"}, kAnything, {"s.locales", "s.qorl"}},
  };
  for (const ListingCase& c : cases) {
    // A new directory and a new tree per case keep the files and state of one row of the table out
    // of the next.
    testsupport::TempDir dir;
    viewtest::makeTree(dir.path(), c.paths);
    FileTree tree;
    tree.setAllowedExtensions(c.extensions);
    tree.loadRoot(dir.path());
    EXPECT_EQ(shown(tree), c.expected) << c.what;
    // Root plus name is the full path here because nothing is expanded, so each entry sits at
    // depth 0.
    for (const auto& e : tree.entries()) EXPECT_EQ(e.path, dir.path() + "/" + e.name) << c.what;
  }
}

TEST(FileTreeListing, SymbolicLinksAreFilesAndNeverEntered) {
  testsupport::TempDir dir;
  viewtest::makeTree(dir.path(), {"real/inner.qorl", "t.qorl"});
  std::filesystem::create_directory_symlink(dir.path() + "/real", dir.path() + "/dirlink");
  // This link points back at the root, so a listing or change check that followed links would
  // descend without end.
  std::filesystem::create_directory_symlink(dir.path(), dir.path() + "/real/loop");
  std::filesystem::create_symlink(dir.path() + "/t.qorl", dir.path() + "/ln.qorl");
  FileTree tree;
  tree.setAllowedExtensions(kAnything);
  tree.loadRoot(dir.path());
  EXPECT_EQ(shown(tree), (std::vector<std::string>{"real/", "dirlink", "ln.qorl", "t.qorl"}));
  ASSERT_TRUE(tree.toggleExpand(0));
  EXPECT_EQ(shown(tree), (std::vector<std::string>{"real/", "  inner.qorl", "  loop", "dirlink", "ln.qorl", "t.qorl"}));
  // Toggling a link (a file) does nothing; the change check terminates and agrees.
  ASSERT_TRUE(tree.toggleExpand(2));
  // The toggle on "loop" reported success, yet the list still has its six rows, so a true result
  // does not mean that rows changed.
  EXPECT_EQ(tree.entries().size(), 6u);
  EXPECT_TRUE(tree.checkForChanges());  // the expansion
  EXPECT_FALSE(tree.checkForChanges());
}

TEST(FileTreeListing, UnreadableRootLeavesTheTreeEmpty) {
  FileTree tree;
  tree.setAllowedExtensions(kScripts);
  tree.loadRoot("/nonexistent/mirvel-test-root");
  EXPECT_TRUE(tree.entries().empty());
  // Zero is also the hash of an empty entry list, so a root that cannot be read looks the same as
  // one with nothing to show.
  EXPECT_EQ(tree.structureHash(), 0u);
  EXPECT_FALSE(tree.enumerateDir("/nonexistent/mirvel-test-root", 0, 0));
}

// The match is a case-sensitive test of the name's ending and nothing more. A file named just
// ".qorl" therefore passes here, although the listing skips names that begin with a dot.
TEST(FileTreeListing, HasAllowedExtension) {
  EXPECT_TRUE(FileTree::hasAllowedExtension(kScripts, "a.qorl"));
  EXPECT_FALSE(FileTree::hasAllowedExtension(kScripts, "a.QORL"));
  EXPECT_TRUE(FileTree::hasAllowedExtension(kScripts, ".qorl"));
  EXPECT_TRUE(FileTree::hasAllowedExtension(kAnything, "x"));
  EXPECT_FALSE(FileTree::hasAllowedExtension({}, "a.qorl"));
}

// --- expansion ---------------------------------------------------------------------

class FileTreeOnDisk : public ::testing::Test {
 protected:
  // Writes the files first, then sets the filter, then loads, so the listing sees both. Paths may
  // name nested files; their folders come into being with them.
  void load(const std::vector<std::string>& paths, std::span<const std::string_view> ext = kScripts) {
    viewtest::makeTree(dir.path(), paths);
    tree.setAllowedExtensions(ext);
    tree.loadRoot(dir.path());
  }
  // Toggles, so calling it on an expanded folder would collapse it. A nested folder has to be
  // listed before it can be found, which is why tests expand the parent first. A failed assertion
  // here leaves the helper, not the test that called it.
  void expand(std::string_view name) { ASSERT_TRUE(tree.toggleExpand(rowOf(tree, name))); }
  std::string p(const std::string& rel) const { return dir.path() + "/" + rel; }

  // Declared before the tree, so it is destroyed after it.
  testsupport::TempDir dir;
  FileTree tree;
};

TEST_F(FileTreeOnDisk, CollapseRemapsSelectionAndAnchor) {
  load({"a/x.qorl", "a/y.qorl", "a/sub/z.qorl", "b/", "c.qorl"});
  expand("a");
  expand("sub");
  ASSERT_EQ(shown(tree), (std::vector<std::string>{"a/", "  sub/", "    z.qorl", "  x.qorl", "  y.qorl", "b/",
                                                   "c.qorl"}));
  // Selection inside (z, x) and after (c) the subtree of "a", anchor after it.
  auto ctrl = Modifiers{.gui = true};
  auto area = ui::ViewArea::fromRect({0, 0, 300, 800}, 0, 36, 0);
  auto canvas = viewtest::canvasWithUiFont();
  ASSERT_TRUE(canvas);
  const auto* font = canvas->fontAtlas(rendering::FontSlot::ui);
  // One row is one line height tall, so row positions have to be derived from the loaded font
  // rather than written as constants.
  const float L = font->lineHeight();
  // Rows begin 44 points below the top; adding half a row aims at the middle, where rounding
  // cannot move the press to a neighbour.
  auto clickRow = [&](std::size_t row, Modifiers m) {
    return tree.handleClick(1, m, area, font, 20, 44 + (static_cast<float>(row) + 0.5f) * L);
  };
  clickRow(2, {});
  clickRow(3, ctrl);
  clickRow(0, ctrl);
  clickRow(6, ctrl);
  // The selection keeps the order of the presses and is not sorted by row.
  EXPECT_EQ(tree.selection(), (std::vector<std::size_t>{2, 3, 0, 6}));
  // Collapsing "a" removes rows 1 to 4. Selected rows 2 and 3 lie in that range and are dropped,
  // row 0 stays, and row 6 becomes 6 - 4 = 2. The anchor on row 6 moves to 2 in the same way.
  ASSERT_TRUE(tree.toggleExpand(0));
  EXPECT_EQ(shown(tree), (std::vector<std::string>{"a/", "b/", "c.qorl"}));
  EXPECT_EQ(tree.selection(), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(tree.anchor(), 2u);
  EXPECT_TRUE(tree.isSelected(2));
  EXPECT_FALSE(tree.isSelected(3));

  // Anchor inside the collapsed subtree is cleared.
  expand("a");
  // Row 1 is "sub", inside the folder about to collapse, and the plain press makes it both the
  // whole selection and the anchor.
  clickRow(1, {});
  ASSERT_TRUE(tree.toggleExpand(0));
  EXPECT_EQ(tree.anchor(), std::nullopt);
  EXPECT_TRUE(tree.selection().empty());
  // Re-expanding lists the folder afresh, nested folders collapsed.
  expand("a");
  EXPECT_EQ(shown(tree), (std::vector<std::string>{"a/", "  sub/", "  x.qorl", "  y.qorl", "b/", "c.qorl"}));
}

// --- clicks ------------------------------------------------------------------------

class FileTreeInput : public FileTreeOnDisk {
 protected:
  void SetUp() override {
    canvas = viewtest::canvasWithUiFont();
    // A fatal failure in SetUp makes the framework skip the test body, so the tests can use the
    // font without checking it.
    ASSERT_TRUE(canvas);
    font = canvas->fontAtlas(rendering::FontSlot::ui);
    L = font->lineHeight();
  }
  // The inverse of the row hit test: down from the inner top past the 44 points above the rows, to
  // the middle of the row, then up by the scroll offset. A row past the end gives a point in the
  // empty space below.
  float rowY(std::size_t row) const { return area.inner.y + 44 + (static_cast<float>(row) + 0.5f) * L - area.scroll; }
  FileTreeClick click(std::size_t row, Modifiers m = {}, int count = 1) {
    return tree.handleClick(count, m, area, font, area.inner.x + 20, rowY(row));
  }
  // Moves count as made with the button held unless told otherwise; hover tests pass false.
  void move(float x, float y, bool held = true) { tree.handleMouseMove(held, area, font, x, y); }
  // Presses on `row` and drags to the middle of `to` (or to y when to is none).
  void dragTo(std::optional<std::size_t> to, float y = 0) {
    // Sends a single held move and no press, so click() has to come first. The y argument counts
    // only when there is no target row.
    move(area.inner.x + 20, to ? rowY(*to) : y);
  }

  std::unique_ptr<rendering::RecordingCanvas> canvas;
  // Borrowed from the canvas, which has to stay alive as long as this pointer is used.
  const rendering::font::Atlas* font = nullptr;
  float L = 0;
  // The origin is away from zero, so a position not taken relative to the area would miss its row
  // or button.
  ui::ViewArea area = ui::ViewArea::fromRect({10, 20, 300, 700}, 4, 36, 0);
};

TEST_F(FileTreeInput, ClickTable) {
  load({"d/inner.qorl", "a.qorl", "b.qorl", "c.qorl"});
  ASSERT_EQ(shown(tree), (std::vector<std::string>{"d/", "a.qorl", "b.qorl", "c.qorl"}));
  // The modifier that adds and removes rows is the gui field. A press with the ctrl field set acts
  // like a plain one, as the "super" case shows.
  const auto ctrl = Modifiers{.gui = true};
  const auto shift = Modifiers{.shift = true};
  const float firstButton = *FileTree::buttonLeft(0, area);
  const float secondButton = *FileTree::buttonLeft(1, area);
  EXPECT_EQ(firstButton, area.inner.x + area.inner.width - 40);
  // A button is 36 points wide, so a step of 38 leaves a gap of 2 between the two.
  EXPECT_EQ(secondButton, firstButton - 38);

  struct Press {
    int count = 1;
    Modifiers mods;
    std::optional<std::size_t> row;  // none: use x, y
    float x = 0, y = 0;
  };
  struct Case {
    const char* what;
    // Presses that set up the state; their results are not checked.
    std::vector<Press> before;
    Press press;
    Kind kind;
    std::vector<std::size_t> selection;
    std::optional<std::size_t> anchor;
  };
  const float band = area.inner.y + 10;
  // Things to keep in mind: taking a row out of the selection still moves the anchor to it, a
  // shift range leaves the anchor where it was (3, then shift on 1, gives 1 to 3 with anchor 3),
  // and the toolbar buttons leave the selection alone. A press exactly 36 points from a button's
  // left edge still hits it.
  const std::vector<Case> cases = {
      {"single", {}, {1, {}, 1}, Kind::selected, {1}, 1},
      {"double on folder", {}, {2, {}, 0}, Kind::toggled, {0}, 0},
      {"double on file", {}, {2, {}, 2}, Kind::open_entry, {2}, 2},
      {"ctrl adds", {{1, {}, 1}}, {1, ctrl, 3}, Kind::selected, {1, 3}, 3},
      {"ctrl removes", {{1, {}, 1}, {1, ctrl, 3}}, {1, ctrl, 1}, Kind::selected, {3}, 1},
      {"ctrl before shift", {{1, {}, 1}}, {1, Modifiers{.shift = true, .gui = true}, 3}, Kind::selected, {1, 3}, 3},
      {"shift range keeps anchor", {{1, {}, 3}}, {1, shift, 1}, Kind::selected, {1, 2, 3}, 3},
      {"shift without anchor", {}, {1, shift, 2}, Kind::selected, {2}, 2},
      {"super is not the toggle", {{1, {}, 1}}, {1, Modifiers{.ctrl = true}, 3}, Kind::selected, {3}, 3},
      {"new file button", {{1, {}, 1}}, {1, {}, std::nullopt, firstButton + 36, band}, Kind::create_file, {1}, 1},
      {"new folder button", {}, {1, {}, std::nullopt, secondButton, band}, Kind::create_folder, {}, std::nullopt},
      {"empty band clears", {{1, {}, 1}}, {1, {}, std::nullopt, area.inner.x + 5, band}, Kind::cleared, {}, std::nullopt},
      {"gap under band clears", {{1, {}, 1}}, {1, {}, std::nullopt, area.inner.x + 5, area.inner.y + 40}, Kind::cleared, {},
       std::nullopt},
      {"below the rows clears", {{1, {}, 1}}, {1, {}, 9}, Kind::cleared, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Loading again clears selection, anchor and expansion. Otherwise the folder opened by "double
    // on folder" would push the rows down, and row 2 of the next case would be a.qorl instead of
    // b.qorl.
    tree.loadRoot(dir.path());
    auto run = [&](const Press& p) {
      if (p.row) return click(*p.row, p.mods, p.count);
      return tree.handleClick(p.count, p.mods, area, font, p.x, p.y);
    };
    for (const Press& p : c.before) run(p);
    const FileTreeClick got = run(c.press);
    EXPECT_EQ(got.kind, c.kind) << c.what;
    EXPECT_EQ(tree.selection(), c.selection) << c.what;
    EXPECT_EQ(tree.anchor(), c.anchor) << c.what;
    if (c.kind == Kind::open_entry) {
      EXPECT_EQ(got.path, p("b.qorl")) << c.what;
    }
    if (c.kind == Kind::toggled) {
      // The click has already expanded the folder by the time it returns, so a caller that gets
      // this kind must not toggle it again.
      EXPECT_EQ(shown(tree)[1], "  inner.qorl") << c.what;
    }
  }
  // Without a font nothing is hit.
  EXPECT_EQ(tree.handleClick(1, {}, area, nullptr, area.inner.x + 20, rowY(0)).kind, Kind::none);
  EXPECT_EQ(tree.hitTestEntry(area, nullptr, rowY(0)), std::nullopt);
}

TEST_F(FileTreeInput, ScrolledRowsAndToolbarHover) {
  load({"a.qorl", "b.qorl", "c.qorl", "d.qorl"});
  // With two rows scrolled away, the middle of the first visible row is 2.5 rows into the content,
  // which is row 2.
  area.scroll = 2 * L;
  EXPECT_EQ(tree.hitTestEntry(area, font, area.inner.y + 44 + 0.5f * L), 2u);
  EXPECT_EQ(tree.hitTestEntry(area, font, area.inner.y + 43), std::nullopt);
  // A press there still lands on the row scrolled beneath it.
  EXPECT_EQ(tree.handleClick(1, {}, area, font, area.inner.x + 20, area.inner.y + 43).kind, Kind::selected);
  // One point above the rows gives (43 - 44 + 2L) / L, just under 2, hence row 1. hitTestEntry()
  // refuses points above the row area, while handleClick() still resolves them.
  EXPECT_EQ(tree.selection(), (std::vector<std::size_t>{1}));
  move(*FileTree::buttonLeft(1, area) + 1, area.inner.y + 1, false);
  EXPECT_EQ(tree.hoveredButton(), 1u);
  move(area.inner.x, area.inner.y + 1, false);
  EXPECT_EQ(tree.hoveredButton(), std::nullopt);
  const auto tip = FileTree::tooltipInfo(0, area);
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->text, "New File");
  EXPECT_EQ(tip->anchor.x, *FileTree::buttonLeft(0, area));
  EXPECT_EQ(tip->anchor.y, area.inner.y);
  EXPECT_EQ(tip->anchor.width, 36);
  EXPECT_EQ(FileTree::tooltipInfo(1, area)->text, "New Folder");
  EXPECT_FALSE(FileTree::tooltipInfo(2, area));
}

// --- drag and drop -------------------------------------------------------------------

TEST_F(FileTreeInput, DragStartsBeyondFivePoints) {
  load({"f/", "a.qorl"});
  // The press selects the row and fixes the point from which the drag distance is measured: 20
  // points in, at the middle of row 1.
  click(1);
  move(area.inner.x + 25, rowY(1));  // exactly 5: no drag
  EXPECT_FALSE(tree.dragging());
  // A release without a drag returns no folder, so a plain click moves nothing.
  EXPECT_EQ(tree.handleDrop(), std::nullopt);
  move(area.inner.x + 20, rowY(1) + 5.5f);
  EXPECT_TRUE(tree.dragging());
  move(area.inner.x + 20, rowY(0));
  EXPECT_EQ(tree.dropTarget(), 0u);
  EXPECT_EQ(tree.dragHover(), 0u);
  // The drop returns the target folder's path and ends the drag, which clears the target too.
  EXPECT_EQ(tree.handleDrop(), p("f"));
  EXPECT_FALSE(tree.dragging());
  EXPECT_EQ(tree.dropTarget(), std::nullopt);
  // Without a held button or a selection nothing starts.
  tree.handleClick(1, {}, area, font, area.inner.x, area.inner.y + 600);
  // The press before this hit empty space and cleared the selection, so even a long move has
  // nothing to drag.
  move(area.inner.x + 100, rowY(0));
  EXPECT_FALSE(tree.dragging());
}

TEST_F(FileTreeInput, DropTargets) {
  // a/b/c nested, foo and foobar side by side, top-level file t.qorl.
  load({"a/b/c/", "a/f.qorl", "foo/", "foobar/x/", "t.qorl"});
  expand("a");
  expand("b");
  expand("foobar");
  ASSERT_EQ(shown(tree), (std::vector<std::string>{"a/", "  b/", "    c/", "  f.qorl", "foo/", "foobar/", "  x/",
                                                   "t.qorl"}));
  struct Case {
    const char* what;
    std::string selected;
    std::optional<std::string> over;  // none: below the rows
    std::optional<std::string> expected;  // relative path, "" the root, none refused
  };
  const std::vector<Case> cases = {
      {"onto a file moves into its folder", "t.qorl", "f.qorl", "a"},
      {"onto a top-level file moves into the root", "f.qorl", "t.qorl", ""},
      {"onto empty space moves into the root", "f.qorl", std::nullopt, ""},
      {"onto a folder", "t.qorl", "c", "a/b/c"},
      {"a nested folder onto itself is refused", "b", "b", std::nullopt},
      {"a nested folder onto its child is refused", "b", "c", std::nullopt},
      {"a folder onto a file inside it is refused", "a", "f.qorl", std::nullopt},
      {"byte prefix refuses foobar/x under selected foo", "foo", "x", std::nullopt},
      {"foobar itself accepts foo", "foo", "foobar", "foobar"},
  };
  // The cases share one tree without reloading. handleDrop() reports a destination and moves
  // nothing itself: t.qorl is still a top-level row in the second case after being dropped on
  // folder "a" in the first.
  for (const Case& c : cases) {
    const std::size_t from = rowOf(tree, c.selected);
    click(from);
    // Ten points pass the five-point threshold before the target is approached. Without this step
    // "b" onto "b" would end where it was pressed, no drag would begin, and the refusal would go
    // untested.
    move(area.inner.x + 20, rowY(from) + 10);
    ASSERT_TRUE(tree.dragging()) << c.what;
    if (c.over) {
      dragTo(rowOf(tree, *c.over));
    } else {
      dragTo(std::nullopt, rowY(tree.entries().size() + 2));
    }
    // Read before the drop, because handleDrop() ends the drag this answer belongs to.
    const bool rootShown = tree.dropOnRoot();
    const auto dropped = tree.handleDrop();
    if (!c.expected) {
      EXPECT_EQ(dropped, std::nullopt) << c.what;
      EXPECT_FALSE(rootShown) << c.what;
    } else {
      const std::string want = c.expected->empty() ? dir.path() : p(*c.expected);
      EXPECT_EQ(dropped, std::optional<std::string_view>(want)) << c.what;
      EXPECT_EQ(rootShown, c.expected->empty()) << c.what;
    }
  }
}

// --- created entries -----------------------------------------------------------------

TEST_F(FileTreeInput, InsertEntryPlacesCreatedEntries) {
  load({"d/m.qorl", "d/sub/", "e/", "b.qorl", "k.qorl"});
  expand("d");
  ASSERT_EQ(shown(tree), (std::vector<std::string>{"d/", "  sub/", "  m.qorl", "e/", "b.qorl", "k.qorl"}));

  // No anchor: among the root's entries.
  EXPECT_EQ(tree.findSortedRootPos(false, "c.qorl"), 5u);
  EXPECT_EQ(tree.findSortedRootPos(false, "z.qorl"), 6u);
  // Expanded children are skipped when looking for the place: "dd" goes after "d" and its two
  // rows, before "e", at 3. A folder that sorts last, like "f", goes to 4, still ahead of the
  // files.
  EXPECT_EQ(tree.findSortedRootPos(true, "dd"), 3u);
  EXPECT_EQ(tree.findSortedRootPos(true, "f"), 4u);
  EXPECT_EQ(tree.findSortedRootPos(false, "b.qorl"), 5u);  // an equal name goes after
  // No such file is written to disk here: the insertion works on the list alone, and the new row
  // becomes the selection and the anchor.
  auto made = tree.insertEntry("c.qorl", dir.path(), false);
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, p("c.qorl"));
  EXPECT_EQ(shown(tree)[5], "c.qorl");
  EXPECT_EQ(tree.selection(), (std::vector<std::size_t>{5}));
  EXPECT_EQ(tree.anchor(), 5u);

  // Anchor on a file at depth 1: among its siblings.
  click(rowOf(tree, "m.qorl"));
  EXPECT_EQ(tree.selectedParentPath(), p("d"));
  ASSERT_TRUE(tree.insertEntry("a.qorl", p("d"), false));
  EXPECT_EQ(shown(tree), (std::vector<std::string>{"d/", "  sub/", "  a.qorl", "  m.qorl", "e/", "b.qorl", "c.qorl",
                                                   "k.qorl"}));
  EXPECT_EQ(tree.anchor(), 2u);
  // A folder goes before the sibling files.
  ASSERT_TRUE(tree.insertEntry("zz", p("d"), true));
  EXPECT_EQ(shown(tree)[2], "  zz/");

  // Anchor on an expanded folder: among its children.
  click(0);
  EXPECT_EQ(tree.selectedParentPath(), p("d"));
  ASSERT_TRUE(tree.insertEntry("n.qorl", p("d"), false));
  // The folder's children are now sub, zz, a.qorl and m.qorl in rows 1 to 4, so n.qorl lands in
  // row 5, still inside "d".
  EXPECT_EQ(shown(tree)[5], "  n.qorl");
}

TEST_F(FileTreeInput, InsertUnderCollapsedAnchorFolderExpandsAndSelects) {
  load({"d/m.qorl", "b.qorl"});
  click(0);
  // The created file exists on disk before the tree hears of it.
  testsupport::writeAll(p("d/new.qorl"), "");
  auto made = tree.insertEntry("new.qorl", tree.selectedParentPath(), false);
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, p("d/new.qorl"));
  // Expanding reads the folder from disk, where new.qorl already exists, so it has to appear once
  // and not be inserted a second time.
  EXPECT_EQ(shown(tree), (std::vector<std::string>{"d/", "  m.qorl", "  new.qorl", "b.qorl"}));
  EXPECT_TRUE(tree.entries()[0].expanded);
  EXPECT_EQ(tree.selection(), (std::vector<std::size_t>{2}));
  EXPECT_EQ(tree.anchor(), 2u);
}

// Where a new entry would go: the root when there is no anchor, the containing folder for a file,
// and the folder itself when the anchor is one, even if collapsed.
TEST_F(FileTreeInput, SelectedParentPath) {
  load({"d/", "a.qorl"});
  EXPECT_EQ(tree.selectedParentPath(), dir.path());
  click(1);
  EXPECT_EQ(tree.selectedParentPath(), dir.path());
  click(0);
  EXPECT_EQ(tree.selectedParentPath(), p("d"));
}

// --- change check --------------------------------------------------------------------

TEST_F(FileTreeOnDisk, ChangeCheckReloadsOnlyOnChange) {
  load({"a/x.qorl", "a/a.qorl", "a/a.locales/", "s.qorl", "s.locales/", "n.txt"});
  // The load leaves both hashes equal, which is what keeps the first check quiet. The unlisted
  // n.txt and the hidden .locales folders must not enter the disk side, or the two would differ at
  // once.
  EXPECT_EQ(tree.diskHash(), tree.structureHash());
  EXPECT_NE(tree.structureHash(), 0u);
  EXPECT_FALSE(tree.checkForChanges());

  // Expanding changes what the tree shows: one reload, then quiet, the
  // expansion kept.
  expand("a");
  EXPECT_TRUE(tree.checkForChanges());
  EXPECT_FALSE(tree.checkForChanges());
  EXPECT_EQ(shown(tree), (std::vector<std::string>{"a/", "  a.qorl", "  x.qorl", "s.qorl"}));

  // Files that are not shown change nothing; a shown one appears.
  testsupport::writeAll(p("a/notes.txt"), "");
  testsupport::writeAll(p(".hidden.qorl"), "");
  EXPECT_FALSE(tree.checkForChanges());
  // Row 2 now; once b.qorl is listed before it, x.qorl is row 3. The reload has to carry the
  // selection over by entry, not by index.
  tree.selectOnly(rowOf(tree, "x.qorl"));
  testsupport::writeAll(p("a/b.qorl"), "");
  EXPECT_TRUE(tree.checkForChanges());
  EXPECT_EQ(shown(tree), (std::vector<std::string>{"a/", "  a.qorl", "  b.qorl", "  x.qorl", "s.qorl"}));
  EXPECT_EQ(tree.selection(), (std::vector<std::size_t>{3}));
  EXPECT_EQ(tree.anchor(), 3u);
  // Removing s.qorl unhides s.locales.
  std::filesystem::remove(p("s.qorl"));
  EXPECT_TRUE(tree.checkForChanges());
  EXPECT_EQ(shown(tree).back(), "s.locales/");
}

// Folders last changed long ago are not read again by the check; a change
// still moves their modification time and is seen.
TEST_F(FileTreeOnDisk, ChangeCheckSeesChangesInQuietFolders) {
  load({"a/x.qorl", "b.qorl"});
  expand("a");
  // Access time and modification time, in that order, both set far in the past. They are set after
  // the expansion so that both folders are already listed when they look old.
  const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.path().c_str(), old, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, p("a").c_str(), old, 0), 0);
  EXPECT_TRUE(tree.checkForChanges());  // the expansion
  EXPECT_FALSE(tree.checkForChanges());
  EXPECT_FALSE(tree.checkForChanges());
  // Creating a file moves the modification time of its own folder only, not that of the root, so
  // the check has to look at expanded folders one by one.
  testsupport::writeAll(p("a/y.qorl"), "");
  EXPECT_TRUE(tree.checkForChanges());
  EXPECT_EQ(shown(tree), (std::vector<std::string>{"a/", "  x.qorl", "  y.qorl", "b.qorl"}));
  std::filesystem::remove(p("b.qorl"));
  EXPECT_TRUE(tree.checkForChanges());
  EXPECT_EQ(shown(tree), (std::vector<std::string>{"a/", "  x.qorl", "  y.qorl"}));
}

TEST_F(FileTreeOnDisk, ReloadRestoresNestedExpansionAndDropsVanishedPaths) {
  load({"a/b/c/deep.qorl", "a/b/m.qorl", "z.qorl"});
  expand("a");
  expand("b");
  expand("c");
  tree.selectOnly(rowOf(tree, "deep.qorl"));
  // Removes an expanded folder together with the selected file in it. The reload must reopen "a"
  // and "b", skip the missing "c", and drop the selection and anchor instead of letting them slide
  // to another row.
  std::filesystem::remove_all(p("a/b/c"));
  tree.reloadPreservingState();
  EXPECT_EQ(shown(tree), (std::vector<std::string>{"a/", "  b/", "    m.qorl", "z.qorl"}));
  EXPECT_TRUE(tree.selection().empty());
  EXPECT_EQ(tree.anchor(), std::nullopt);
  EXPECT_EQ(tree.structureHash(), FileTree::structureHashOf(tree.entries()));
}

TEST(FileTreeHash, EntryHashCoversNameKindAndDepth) {
  EXPECT_NE(FileTree::entryHash("a", true, 0), FileTree::entryHash("a", false, 0));
  EXPECT_NE(FileTree::entryHash("a", false, 0), FileTree::entryHash("a", false, 1));
  // As two bytes, 1 and 256 are the same values in opposite order, so this fails if the high byte
  // is lost or the order of the bytes does not count.
  EXPECT_NE(FileTree::entryHash("a", false, 1), FileTree::entryHash("a", false, 256));
  // The value is Wyhash (seed 0) of the name, the kind byte and the depth, little-endian.
  const char bytes[] = {'a', 'b', 1, 2, 1};
  // A folder's kind byte is 1, and depth 258 = 1 * 256 + 2 is stored as 2 then 1. With the two
  // letters of the name that makes five bytes.
  EXPECT_EQ(FileTree::entryHash("ab", true, 258), utils::wyhash::hash(0, bytes, 5));
  EXPECT_EQ(FileTree::structureHashOf({}), 0u);
}

// --- painting ------------------------------------------------------------------------

TEST_F(FileTreeInput, IndentGuidesFollowTheSiblingRule) {
  load({"a/b/x.qorl", "a/c.qorl", "z.qorl"});
  expand("a");
  expand("b");
  ASSERT_EQ(shown(tree), (std::vector<std::string>{"a/", "  b/", "    x.qorl", "  c.qorl", "z.qorl"}));
  // Row 2 (x, depth 2): level 0 has a later depth-0 entry before any smaller
  // depth (z); level 1 has c.
  EXPECT_TRUE(tree.hasIndentGuide(2, 0));
  EXPECT_TRUE(tree.hasIndentGuide(2, 1));
  EXPECT_TRUE(tree.hasIndentGuide(3, 0));
  // Drop z: the last rows of a's subtree lose the level-0 guide.
  std::filesystem::remove(p("z.qorl"));
  // The reload keeps "a" and "b" expanded, so rows 2 and 3 are still x.qorl and c.qorl and can be
  // compared with the checks above.
  tree.reloadPreservingState();
  EXPECT_FALSE(tree.hasIndentGuide(3, 0));
  EXPECT_FALSE(tree.hasIndentGuide(2, 0));
  EXPECT_TRUE(tree.hasIndentGuide(2, 1));
}

// Sprites carry no name, so the paint tests recognise them by tint, often together with depth.
// Channels are floats, hence a tolerance instead of equality.
bool sameColor(const rendering::SpriteData& s, rendering::Color c) {
  return std::fabs(s.r - c.r) < 1e-6 && std::fabs(s.g - c.g) < 1e-6 && std::fabs(s.b - c.b) < 1e-6 &&
         std::fabs(s.a - c.a) < 1e-6;
}

TEST_F(FileTreeInput, PaintDrawsTheVisibleRowsOnly) {
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) {
    std::string name = "f";
    // Three digits throughout, 100 to 139, make bytewise order the same as numeric order.
    name.append(std::to_string(100 + i)).append(".qorl");
    files.push_back(std::move(name));
  }
  // Added last but listed first, as folders precede files; the files therefore start at row 1 and
  // there are 41 rows.
  files.push_back("dir/");
  load(files);
  tree.setTitle("Files");
  area = ui::ViewArea::fromRect({0, 0, 240, 300}, 0, 36, 0);
  // Half of row 3 is scrolled away, which tests that a partly visible row is still counted.
  area.scroll = 3.5f * L;
  const auto range = tree.visibleRows(area, L);
  EXPECT_EQ(range.first, 3u);
  // One past the last visible row, rounded up so that a row cut off at the bottom is included.
  // With a line height of 20 it is (70 + 248) / 20 = 15.9, giving 16.
  EXPECT_EQ(range.last, static_cast<std::size_t>(std::ceil((3.5f * L + 300 - 52) / L)));
  const config::Theme& theme = config::Theme::themes[0];
  click(4);
  ASSERT_TRUE(canvas->beginFrame());
  ASSERT_TRUE(tree.paint(*canvas, area, theme));
  ASSERT_TRUE(canvas->endFrame());
  // Read after endFrame(), once the frame has been recorded in full.
  const auto instances = canvas->instances();
  // Names start at left + 8 + 2A; the first drawn glyph row is row 3's.
  std::vector<float> rowTops;
  for (const auto& inst : instances) {
    if (sameColor(inst.sprite, theme.file_tree.selected_bg) && inst.sprite.z == 1.0f) {
      EXPECT_EQ(inst.sprite.y, 44 + 4 * L - area.scroll);
      EXPECT_EQ(inst.sprite.x, 2);
    }
  }
  // The folder row (row 0) is not visible: no folder icon drawn.
  int folderIcons = 0;
  for (const auto& inst : instances) {
    // An icon is as wide as a line is high; the width tells it apart from other sprites in the
    // folder colour.
    if (sameColor(inst.sprite, theme.file_tree.dir_text) && inst.sprite.width == L) ++folderIcons;
  }
  EXPECT_EQ(folderIcons, 0);
  // Footer band in the side-panel colour above the bottom margin.
  bool footer = false;
  for (const auto& inst : instances) {
    // The panel colour alone could match other sprites, so the depth of 1.5 singles out the
    // footer.
    if (sameColor(inst.sprite, theme.panel.bg) && inst.sprite.z == 1.5f) {
      footer = true;
      EXPECT_EQ(inst.sprite.y, 300 - 8 - L - 16);
    }
  }
  EXPECT_TRUE(footer);
  // Content 41 rows is taller than 300 - 36: a scrollbar thumb.
  bool thumb = false;
  for (const auto& inst : instances) {
    if (inst.sprite.z == 2.0f) {
      thumb = true;
      EXPECT_EQ(inst.sprite.x, 240 - 8);
      EXPECT_EQ(inst.sprite.width, 6);
    }
  }
  EXPECT_TRUE(thumb);
}

// A sidebar too short for both (a window 120 high) shows its toolbar and
// leaves the footer out rather than draw the project's name over the buttons.
TEST_F(FileTreeInput, TheFooterIsLeftOutWhereItWouldCoverTheToolbar) {
  load({"a.qorl"});
  tree.setTitle("Harbour");
  const config::Theme& theme = config::Theme::themes[0];
  // The footer's top is the height less 8, a line and 16. The middle height puts it at exactly 36,
  // where it is still drawn; at 60 it would be a line higher, over the toolbar, so it is left out.
  for (const float height : {300.0f, 36.0f + 8 + L + 16, 60.0f}) {
    SCOPED_TRACE(height);
    area = ui::ViewArea::fromRect({0, 0, 240, height}, 0, 36, 0);
    ASSERT_TRUE(canvas->beginFrame());
    ASSERT_TRUE(tree.paint(*canvas, area, theme));
    ASSERT_TRUE(canvas->endFrame());
    bool footer = false;
    for (const auto& inst : canvas->instances()) {
      if (sameColor(inst.sprite, theme.panel.bg) && inst.sprite.z == 1.5f) {
        footer = true;
        EXPECT_GE(inst.sprite.y, ui::FileTree::kToolbarHeight);  // never over the toolbar
      }
    }
    EXPECT_EQ(footer, height > 60.0f);
  }
}

}  // namespace
