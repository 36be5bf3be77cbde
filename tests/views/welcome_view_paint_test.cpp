/*
 * Paints the welcome page into a recording canvas and checks the recorded sprites instead of
 * pixels. The fixture writes projects and recents.json into a scratch configuration home, loads
 * the view from them, and takes its metrics and layout from the same canvas the page is painted
 * on. Tests then move the pointer, paint, and look sprites up by texture, exact position and
 * depth. A changed list has to be written and reloaded before painting, and a second paint needs
 * restart() first, or the sprites of both paints would be counted together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "config/project.h"
#include "config/theme.h"
#include "support/test_support.h"
#include "ui/views/welcome_view.h"
#include "views/view_canvas.h"

namespace {

using ui::WelcomeHitKind;
using ui::WelcomeView;
using viewtest::colorOf;

constexpr std::int64_t kNow = 1'700'000'000;

// Holds one project of each kind: Alpha has a description and was opened three hours before kNow,
// Beta has neither a description nor an opening time, and Gone is listed although its folder is
// never created.
class WelcomePaint : public viewtest::ViewCanvasTest {
 protected:
  void SetUp() override {
    // The base creates the canvas and its fonts, which the metrics below are read from. The reload
    // has to come after recents.json is written, because cardTop reads the loaded entries.
    ViewCanvasTest::SetUp();
    addProject("alpha", "Alpha", "The first story", kNow - 3 * 3600);
    addProject("beta", "Beta", "", 0);
    recents.push_back({"Gone", dir / "gone", kNow - 120});
    const auto file = config::Project::mirvelConfigPath("recents.json");
    std::filesystem::create_directories(std::filesystem::path(*file).parent_path());
    ASSERT_TRUE(config::Project::writeRecents(*file, recents));
    view.reload();
    metrics = ui::WelcomeMetrics::from(*canvas);
    layout = WelcomeView::layout(rect, 0, metrics);
  }
  // Writes the project to disk but adds it to the list in memory only; the caller still has to
  // write recents.json and reload the view.
  void addProject(const std::string& folder, const std::string& name, const std::string& description,
                  std::int64_t opened) {
    std::filesystem::create_directories(dir / folder);
    ASSERT_TRUE(config::Project::writeProjectConfig(dir / folder, {name, description}));
    recents.push_back({name, dir / folder, opened});
  }
  // Adds up the cards above number i, each followed by a gap of 8, with the height depending on
  // whether the entry has a description. It needs a loaded view and an i no greater than the
  // number of entries.
  float cardTop(std::size_t i) const {
    float top = layout.cards;
    for (std::size_t k = 0; k < i; ++k) {
      top += WelcomeView::cardHeight(!view.entries()[k].description.empty(), lineHeight()) + 8;
    }
    return top;
  }
  // Finds a text line by its y, rounded because glyphs are expected on whole pixels. The result
  // keeps drawing order, so front() is the line's first glyph. Spaces leave no glyph, which is why
  // expected counts are taken from text without them.
  std::vector<rendering::SpriteData> glyphsAt(float y) const {
    std::vector<rendering::SpriteData> out;
    for (const auto& g : glyphs()) {
      if (g.y == std::round(y)) out.push_back(g);
    }
    return out;
  }
  std::vector<rendering::SpriteData> icons() const {
    std::vector<rendering::SpriteData> out;
    for (const auto& i : drawn()) {
      if (isIcon(i)) out.push_back(i.sprite);
    }
    return out;
  }
  // Matches position and depth exactly and returns null when nothing fits. shapes() returns a
  // temporary, so the match is copied into a static to outlive the call; the next match overwrites
  // it, so finish with one pointer before asking for another.
  const rendering::SpriteData* shapeAt(float x, float y, float z) const {
    static rendering::SpriteData found;
    for (const auto& s : shapes()) {
      if (s.x == x && s.y == y && s.z == z) return &(found = s);
    }
    return nullptr;
  }

  // Declared before home, whose initialiser uses it; destruction runs the other way round, so the
  // variable is released before the folder.
  testsupport::TempDir dir;
  testsupport::EnvVar home{"XDG_CONFIG_HOME", dir / "config"};
  config::Project::Recents recents;
  WelcomeView view;
  const ui::Rect rect{0, 0, 800, 600};  // column 640 at x 80
  const ui::ViewArea area = ui::ViewArea::fromRect(rect, 0, 0, 0);  // not scrolled
  ui::WelcomeMetrics metrics;
  WelcomeView::Layout layout;
  const config::Theme& theme = config::activeTheme();

  // The page painted into `rect`, not scrolled, at kNow.
  Result<void> paintPage() {
    view.now_unix = kNow;
    return view.paint(*canvas, area, theme);
  }
};

TEST_F(WelcomePaint, HeadingsButtonsAndCards) {
  // Buttons are 36 apart, so 36 + 5 is just inside the second one.
  view.handleMouseMove(area, metrics, 100, layout.buttons + 36 + 5);  // hover "Open Project..."
  ASSERT_EQ(view.hover().kind, WelcomeHitKind::open_project);
  ASSERT_TRUE(paintPage());

  // The title in the title font and the accent colour.
  std::size_t titleGlyphs = 0;
  for (const auto& i : drawn()) {
    // Title glyphs are told apart by the texture of the title atlas, as isGlyph accepts both
    // fonts.
    if (i.texture == canvas->fontAtlas(rendering::FontSlot::ui_title)->texture()) {
      ++titleGlyphs;
      EXPECT_EQ(colorOf(i.sprite), theme.accent);
      EXPECT_EQ(i.sprite.y, std::round(layout.title));
    }
  }
  EXPECT_EQ(titleGlyphs, std::string_view("QuorlinMirvel").size());
  // Tagline, "Start" and "Recent" dimmed.
  std::string tagline = "A text editor for the qorl narrative scripting language";
  std::erase(tagline, ' ');
  EXPECT_EQ(glyphsAt(layout.tagline).size(), tagline.size());
  EXPECT_EQ(colorOf(glyphsAt(layout.start).front()), withAlpha(theme.editor.text, 0.6f));
  EXPECT_EQ(glyphsAt(layout.recent).size(), 6u);

  // Three buttons with their icons; only the hovered one has a background.
  const auto ic = icons();
  ASSERT_EQ(ic.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_GE(ic[i].y, layout.buttons + 36 * i);
  // A button's background reaches 14 beyond the column on the left, so it starts at 66.
  EXPECT_NE(shapeAt(80 - 14, layout.buttons + 36, 0.51f), nullptr);
  EXPECT_EQ(shapeAt(80 - 14, layout.buttons, 0.51f), nullptr);

  // Cards: background and outline, heights by description.
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const float top = cardTop(i);
    // Fill and outline share a position and differ in depth: 0.5 for the fill, 0.51 for the
    // outline above it. The fill is checked in full before the outline is fetched, since both
    // pointers refer to the same static.
    const auto* bg = shapeAt(80, top, 0.5f);
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->width, 640.0f);
    EXPECT_EQ(bg->height, WelcomeView::cardHeight(i == 0, lineHeight()));
    EXPECT_EQ(colorOf(*bg), theme.controls.bg);
    const auto* ring = shapeAt(80, top, 0.51f);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(rendering::paramOf(ring->modeData), 1u);
    EXPECT_EQ(colorOf(*ring), theme.controls.border);
    // The name at x0 + 12.
    const auto name = glyphsAt(top + 12);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.front().x, 92.0f);
    EXPECT_EQ(colorOf(name.front()), theme.editor.text);
  }
  // Alpha: its description, then path and age one line lower.
  const float l4 = lineHeight() + 4;
  EXPECT_EQ(colorOf(glyphsAt(cardTop(0) + 12 + l4).front()), withAlpha(theme.editor.text, 0.6f));
  const auto pathLine = glyphsAt(cardTop(0) + 12 + 2 * l4);
  ASSERT_FALSE(pathLine.empty());
  EXPECT_EQ(colorOf(pathLine.front()), withAlpha(theme.editor.text, 0.4f));
  // The age "3h ago" ends at x0 + C - 12.
  const auto& last = pathLine.back();
  EXPECT_EQ(colorOf(last), withAlpha(theme.editor.text, 0.6f));
  // The age has six characters, so its last glyph sits five cells after the rounded start; the
  // space draws nothing but still advances.
  EXPECT_EQ(last.x, std::round(80 + 640 - 12 - width("3h ago")) + 5 * cell());
  // Beta was never opened: no age on its path line.
  for (const auto& g : glyphsAt(cardTop(1) + 12 + l4)) EXPECT_EQ(colorOf(g), withAlpha(theme.editor.text, 0.4f));
  // Gone: " (missing)" after the name in the warning colour.
  const auto gone = glyphsAt(cardTop(2) + 12);
  ASSERT_EQ(gone.size(), std::string_view("Gone(missing)").size());
  // Glyph 4 is the opening bracket, the first after the four letters of the name; its x counts the
  // undrawn space as a fifth cell.
  EXPECT_EQ(colorOf(gone[4]), theme.diagnostics.warning_underline);
  EXPECT_EQ(gone[4].x, std::round(92 + width("Gone ")));
}

// A name wider than the card is cut to it, clear of the remove button, and a
// missing project's mark still follows the cut name inside the card.
TEST_F(WelcomePaint, LongNamesAreCutInsideTheCard) {
  const std::string longName(200, 'n');
  // The folder is never created, so this entry is missing and becomes card 0. The project added
  // next goes to the end as card 4, behind Alpha, Beta and Gone, which gives one long name of each
  // kind.
  recents.insert(recents.begin(), {longName, dir / "elsewhere", kNow - 60});
  addProject("long", longName, "", kNow - 60);
  const auto file = config::Project::mirvelConfigPath("recents.json");
  ASSERT_TRUE(config::Project::writeRecents(*file, recents));
  view.reload();
  ASSERT_TRUE(paintPage());
  const float removeLeft = 80 + 640 - 32;
  for (std::size_t card : {0u, 4u}) {
    SCOPED_TRACE(card);
    const auto name = glyphsAt(cardTop(card) + 12);
    ASSERT_FALSE(name.empty());
    for (const auto& g : name) EXPECT_LE(g.x + g.width, removeLeft);
    // The last glyph shows which text ends the line: the mark on the missing card, the cut name on
    // the other.
    EXPECT_EQ(colorOf(name.back()), card == 0 ? theme.diagnostics.warning_underline : theme.editor.text);
  }
}

TEST_F(WelcomePaint, RemoveButtonOnlyOnTheHoveredCard) {
  const float top = cardTop(1);
  view.handleMouseMove(area, metrics, 100, top + 5);
  ASSERT_EQ(view.hover(), (ui::WelcomeHit{1, WelcomeHitKind::card}));
  ASSERT_TRUE(paintPage());
  auto ic = icons();
  ASSERT_EQ(ic.size(), 4u);
  // The X icon sits centred in the 20 x 20 button at (x0 + C - 32, top + 10).
  const float cx = ic[3].x + ic[3].width / 2;
  const float cy = ic[3].y + ic[3].height / 2;
  EXPECT_GT(cx, 80 + 640 - 32);
  EXPECT_LT(cx, 80 + 640 - 12);
  EXPECT_GT(cy, top + 10);
  EXPECT_LT(cy, top + 30);
  EXPECT_EQ(colorOf(*shapeAt(80, top, 0.5f)), theme.controls.bg_hover);
  EXPECT_EQ(colorOf(*shapeAt(80, top, 0.51f)), theme.controls.border_hover);
  EXPECT_EQ(shapeAt(80 + 640 - 32, top + 10, 0.52f), nullptr);  // the ghost button shows no fill until hovered

  // Over the remove button itself the button shows hovered.
  view.handleMouseMove(area, metrics, 80 + 640 - 30, top + 12);
  ASSERT_EQ(view.hover(), (ui::WelcomeHit{1, WelcomeHitKind::remove}));
  // Starts a new recording; without it the icons of the previous paint would be counted again.
  restart();
  ASSERT_TRUE(paintPage());
  EXPECT_EQ(icons().size(), 4u);
  EXPECT_NE(shapeAt(80 + 640 - 32, top + 10, 0.52f), nullptr);

  // Nothing hovered: no remove button anywhere.
  view.handleMouseMove(area, metrics, 5, 5);
  restart();
  ASSERT_TRUE(paintPage());
  EXPECT_EQ(icons().size(), 3u);
}

TEST_F(WelcomePaint, LongPathsAreCutBeforeTheAge) {
  const std::string deep = dir / (std::string(120, 'p'));
  std::filesystem::create_directories(deep);
  ASSERT_TRUE(config::Project::writeProjectConfig(deep, {"Deep", ""}));
  recents.insert(recents.begin(), {"Deep", deep, kNow - 60});
  ASSERT_TRUE(config::Project::writeRecents(*config::Project::mirvelConfigPath("recents.json"), recents));
  view.reload();
  ASSERT_TRUE(paintPage());
  const auto line = glyphsAt(layout.cards + 12 + lineHeight() + 4);
  // The path gets the card's 640 less 12 of padding on each side, the age with a gap of 8 before
  // it, and the three dots. A cell of 9, say, would leave 616 - 62 - 27 = 527, so 58 characters
  // fit and the line has 58 + 3 + 5 = 66 glyphs.
  const float room = 640 - 24 - (width("1m ago") + 8) - width("...");
  const auto fitting = static_cast<std::size_t>(room / cell());
  ASSERT_EQ(line.size(), fitting + 3 + std::string_view("1mago").size());
}

TEST_F(WelcomePaint, EmptyListAndMissingFonts) {
  std::filesystem::remove(*config::Project::mirvelConfigPath("recents.json"));
  view.reload();
  ASSERT_TRUE(paintPage());
  const auto none = glyphsAt(layout.cards);
  ASSERT_EQ(none.size(), std::string_view("Norecentprojects.").size());
  EXPECT_EQ(colorOf(none.front()), withAlpha(theme.editor.text, 0.4f));

  // Without the interface or the title font the page draws nothing.
  auto bare = rendering::RecordingCanvas::create();
  ASSERT_TRUE(bare);
  ASSERT_TRUE((*bare)->beginFrame());
  ASSERT_TRUE((*bare)->updateAtlas(rendering::FontSlot::ui, embedded::assets::find("fonts/Barlow-Medium.ttf"), 15));
  view.now_unix = kNow;
  ASSERT_TRUE(view.paint(**bare, ui::ViewArea::fromRect(rect, 0, 0, 0), theme));
  EXPECT_TRUE((*bare)->instances().empty());
}

TEST_F(WelcomePaint, ContentHeightUsesTheFontsLineHeights) {
  const float l = lineHeight();
  const float head = layout.cards;
  // Three cards with two gaps of 8 between them; the 48 added below is the bottom margin.
  const float cards = WelcomeView::cardHeight(true, l) + WelcomeView::cardHeight(false, l) * 2 + 16;
  EXPECT_FLOAT_EQ(view.contentHeight(rect, metrics), head + cards + 48);
}

}  // namespace
