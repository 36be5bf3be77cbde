// The story view after one chosen fork with the next one pending and a
// choice hovered, beside the state view of a save with rows of several kinds
// and its saves dropdown open, drawn through OpenGL. With
// MIRVEL_WRITE_REFERENCE set the frame is written to
// tests/views/reference-story-state.png.
#include <string>
#include <vector>

#include "config/theme.h"
#include "support/test_support.h"
#include "ui/gl_reference.h"
#include "ui/views/state_view.h"
#include "ui/views/story_view.h"

namespace {

class GlStoryState : public widgettest::GlReference {};

using Symbol = analysis::SymbolIndex::Symbol;
using Tag = analysis::SymbolIndex::TypeHint::Tag;

// Records hold views of their names: hand-built ones keep theirs here.
analysis::NamePool& glStateNames() {
  static analysis::NamePool pool;
  return pool;
}

Symbol global(const std::string& name, Tag tag) {
  Symbol s;
  s.name = glStateNames().intern(name);
  s.kind = analysis::SymbolIndex::SymbolKind::variable;
  s.line = 1;
  s.value_type = analysis::SymbolIndex::TypeHint{tag, ""};
  return s;
}

TEST_F(GlStoryState, ReferenceScene) {
  auto& r = *renderer;
  const auto& theme = config::activeTheme();
  r.setClearColor(theme.bg);

  // Left: "start" played to its fork, "North" chosen, "noon"'s fork waiting.
  ui::StoryView story;
  story.clock = 1;  // every entry fully faded in once the clock moves on
  story.startStory(std::string(MIRVEL_SOURCE_DIR) + "/tests/views/fixtures/forks.qorl", "start", std::nullopt);
  ASSERT_EQ(story.play_state, ui::StoryView::PlayState::waiting);
  story.selectChoice(0);
  ASSERT_EQ(story.play_state, ui::StoryView::PlayState::waiting);
  story.clock = 100'000;
  const ui::Rect storyPanel{0, 0, 360, kHeight};
  const auto storyArea =
      ui::ViewArea::fromRect(storyPanel, 0, 0, 0);
  ASSERT_TRUE(r.drawRoundedRect(theme.panel.bg, 0, 0, 360, kHeight, 0, 0));
  ASSERT_TRUE(story.paint(r, storyArea, theme));  // lays out the choice rectangles
  ASSERT_FALSE(story.choice_rects.empty());
  const auto pending = story.choice_rects.back();
  story.handleMouseMove(storyArea, pending.rect.x + 4, pending.rect.y + 4);
  ASSERT_TRUE(story.hovered_choice.has_value());
  ASSERT_TRUE(r.drawRoundedRect(theme.panel.bg, 0, 0, 360, kHeight, 0, 0));
  ASSERT_TRUE(story.paint(r, storyArea, theme));

  // Right: a save with a number, a string, a flag, a range and two visit rows;
  // the saves dropdown open over the rows.
  testsupport::TempDir dir;
  testsupport::writeAll(dir.path() + "/.mirvel/saves/morning.json",
                        "{\"__version\":2,\"gold\":{\"number\":12},\"name\":{\"string\":\"Rose\"},"
                        "\"brave\":{\"bool\":true},\"when\":{\"range\":[1,2]},"
                        "\"AAAAAAAA-00000001\":{\"visit\":3},\"OLDOLDOL-00000009\":{\"visit\":1},"
                        "\"__variation_state\":{}}");
  testsupport::writeAll(dir.path() + "/.mirvel/saves/evening.json", "{\"__version\":2}");
  ui::StateView state;
  state.setProjectRoot(dir.path());
  state.refreshSavesList();
  const float sx = 370, sy = 0, sw = kWidth - 370.0f, sh = kHeight;  // wide enough for the whole toolbar
  const ui::ViewArea stateArea = ui::ViewArea::fromRect({sx, sy, sw, sh}, 0, 0, 0);
  state.handleMouseDown(stateArea, r, sx + 20, sy + 10);
  ASSERT_TRUE(state.dropdown_open);
  // The saves are listed by name after "New save", "Copy current" and a separator.
  state.handleMouseDown(stateArea, r, sx + 20, sy + 38 + 28 + 28 + 8 + 28 + 5);
  ASSERT_EQ(state.open_path, dir.path() + "/.mirvel/saves/morning.json");
  Symbol gate;
  gate.name = "gate";
  gate.kind = analysis::SymbolIndex::SymbolKind::divert_location;
  gate.line = 3;
  const std::string id = "AAAAAAAA-00000001";
  std::copy(id.begin(), id.end(), gate.line_id.begin());
  gate.has_line_id = true;
  gate.line_id_written = true;
  std::vector<Symbol> symbols;
  symbols.push_back(global("gold", Tag::number));
  symbols.push_back(global("name", Tag::string));
  symbols.push_back(global("brave", Tag::bool_));
  symbols.push_back(std::move(gate));
  state.setIndex(std::vector<ui::StateView::IndexFile>{{"main.qorl", symbols}});
  ASSERT_FALSE(state.entries.empty());
  state.handleMouseDown(stateArea, r, sx + 20, sy + 10);
  ASSERT_TRUE(state.dropdown_open);
  state.handleMouseMove(stateArea, r, sx + 20, sy + 38 + 28 + 5);
  ASSERT_TRUE(r.drawRoundedRect(theme.panel.bg, sx, sy, sw, sh, 0, 0));
  ASSERT_TRUE(state.paint(r, stateArea, theme));
  finish("tests/views/reference-story-state.png");

  // Spot checks: the panel background between the views, the hovered choice's
  // fill differs from the panel.
  EXPECT_TRUE(pixelIs(365, kHeight - 5, theme.bg));
  EXPECT_FALSE(pixelIs(static_cast<int>(pending.rect.x + 2), static_cast<int>(pending.rect.y + 2), theme.panel.bg));
}

}  // namespace
