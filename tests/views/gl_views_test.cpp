// The file tree and the search view drawn through OpenGL side by side. With
// MIRVEL_WRITE_REFERENCE set the frame is written to
// tests/views/reference-sidebar.png.
#include <array>

#include "config/theme.h"
#include "ui/gl_reference.h"
#include "ui/views/file_tree.h"
#include "ui/views/search_view.h"
#include "views/view_fixture.h"

namespace {

constexpr std::array<std::string_view, 1> kScripts = {".qorl"};

class GlViews : public widgettest::GlReference {};

TEST_F(GlViews, ReferenceScene) {
  auto& r = *renderer;
  const auto& theme = config::activeTheme();
  r.setClearColor(theme.bg);
  const float L = r.fontAtlas(rendering::FontSlot::ui)->lineHeight();

  // Left: the Files tree with two expanded folders, a selected file being
  // dragged onto a folder.
  testsupport::TempDir dir;
  viewtest::makeTree(dir.path(), {"chapters/garden.qorl", "chapters/gate.qorl", "chapters/night/owl.qorl",
                                  "chapters/night/moon.qorl", "chapters/garden.locales/", "characters/", "intro.qorl",
                                  "main.qorl", "notes.md"});
  ui::FileTree tree;
  tree.setAllowedExtensions(kScripts);
  tree.setTitle("garden-story");
  tree.loadRoot(dir.path());
  ASSERT_TRUE(tree.toggleExpand(0));  // chapters
  ASSERT_TRUE(tree.toggleExpand(1));  // night
  // chapters/, night/, moon, owl, garden, gate, characters/, intro, main
  ASSERT_EQ(tree.entries().size(), 9u);
  const auto treeArea = ui::ViewArea::fromRect({0, 0, 300, kHeight}, 4, 36, 0);
  auto rowY = [&](std::size_t row) { return treeArea.inner.y + 44 + (static_cast<float>(row) + 0.5f) * L; };
  const auto* font = r.fontAtlas(rendering::FontSlot::ui);
  tree.handleClick(1, {}, treeArea, font, 60, rowY(7));                         // intro.qorl
  tree.handleClick(1, input::Modifiers{.gui = true}, treeArea, font, 60, rowY(8));  // and main.qorl
  tree.handleMouseMove(true, treeArea, font, 80, rowY(6));  // dragged over characters/
  ASSERT_EQ(tree.dropTarget(), 6u);
  ASSERT_TRUE(r.drawRoundedRect(theme.panel.bg, 0, 0, 300, kHeight, 0, 0));
  ASSERT_TRUE(tree.paint(r, treeArea, theme));

  // Right: search results in two groups, the second collapsed, one match hovered.
  ui::SearchView search;
  search.query.setText("gate");
  search.focused = true;
  search.results.scanFile("== garden\n    The gate creaks.\nA bird.\n  * [Open the gate] -> gate\n", "/p/chapters/garden.qorl",
                          "/p", "gate", {});
  search.results.scanFile("Gate keeper: Halt!\n", "/p/chapters/gate.qorl", "/p", "gate", {});
  search.results.groups()[1].collapsed = true;
  const auto searchArea = ui::ViewArea::fromRect({320, 0, 360, kHeight}, 4, 36, 0);
  search.handleMouseMove(searchArea, r, 400, searchArea.inner.y + 60 + 2.5f * L);
  ASSERT_EQ(search.hoveredMatch, 1u);
  search.handleMouseMove(searchArea, r, searchArea.inner.x + searchArea.inner.width - 60, searchArea.inner.y + 12);  // hover "Aa"
  search.hoveredMatch = 1;
  ASSERT_TRUE(r.drawRoundedRect(theme.panel.bg, 320, 0, 360, kHeight, 0, 0));
  ASSERT_TRUE(search.paint(r, searchArea, theme));
  finish("tests/views/reference-sidebar.png");

  // Spot checks: the drop target's fill, the toolbar band, the hovered match row.
  // The drop target's fill is translucent: the panel colour blended with it.
  EXPECT_TRUE(pixelIs(200, static_cast<int>(rowY(6)),
                      rendering::Color::lerp(theme.panel.bg, theme.file_tree.drop_target_bg,
                                             theme.file_tree.drop_target_bg.a)));
  EXPECT_TRUE(pixelIs(200, static_cast<int>(rowY(7)), theme.file_tree.selected_bg));
  EXPECT_TRUE(pixelIs(150, 20, theme.file_tree.toolbar_bg));
  EXPECT_TRUE(pixelIs(6, static_cast<int>(rowY(4)), theme.panel.bg));
  EXPECT_TRUE(pixelIs(660, static_cast<int>(searchArea.inner.y + 60 + 2.5f * L),
                      rendering::Color::lerp(theme.panel.bg, theme.file_tree.selected_bg, 0.6f)));
}

}  // namespace
