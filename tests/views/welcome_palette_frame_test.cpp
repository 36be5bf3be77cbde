// The welcome page with the command palette open over it, drawn through
// OpenGL and read back. Needs a display (the suite runs under Xvfb); the
// picture is kept as tests/views/reference-welcome-palette.png.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "config/project.h"
#include "config/theme.h"
#include "embedded/assets.h"
#include "log/log.h"
#include "rendering/image_codec.h"
#include "rendering/renderer.h"
#include "support/test_support.h"
#include "ui/views/command_palette.h"
#include "ui/views/welcome_view.h"
#include "views/palette_host.h"

namespace {

using input::AppAction;
using rendering::Color;
using rendering::FontSlot;

// The pixel positions checked at the end follow from this size and the palette's fixed offsets, so
// changing it means working out those coordinates again.
constexpr int kWidth = 960;
constexpr int kHeight = 640;
// A fixed clock keeps the ages on the cards the same on each run; the three entries come out as 5
// minutes, 3 days and 2 weeks old.
constexpr std::int64_t kNow = 1'700'000'000;

// Plain source-over blending onto an opaque colour, so the result has alpha 1. For example, black
// at alpha 0.6 over a channel of 0.5 gives 0.5 * 0.4 + 0 * 0.6 = 0.2.
Color over(Color below, Color above) {
  const float a = above.a;
  return {below.r * (1 - a) + above.r * a, below.g * (1 - a) + above.g * a, below.b * (1 - a) + above.b * a, 1};
}

TEST(WelcomePaletteFrame, ReferenceScene) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  testsupport::TempDir dir;
  // Must be set before the recents are written or read, since the path from mirvelConfigPath has
  // to land in the scratch folder and not in the user's own configuration.
  testsupport::EnvVar home("XDG_CONFIG_HOME", dir / "config");
  std::filesystem::create_directories(dir / "config/mirvel");
  logging::Logger::initGlobal();

  // Three recent projects: one with a description, one plain, one whose folder is gone.
  config::Project::Recents recents;
  // A failed ASSERT returns from the lambda alone and skips the push_back; the check for three
  // entries further down then stops the test.
  auto add = [&](const std::string& folder, const std::string& name, const std::string& description,
                 std::int64_t opened) {
    std::filesystem::create_directories(dir / folder);
    ASSERT_TRUE(config::Project::writeProjectConfig(dir / folder, {name, description}));
    recents.push_back({name, dir / folder, opened});
  };
  add("lighthouse", "The Lighthouse Keeper", "A branching mystery on a stormy coast", kNow - 5 * 60);
  add("market", "Market Day", "", kNow - 3 * 86'400);
  recents.push_back({"Old Draft", dir / "old-draft", kNow - 2 * 604'800});
  ASSERT_TRUE(config::Project::writeRecents(*config::Project::mirvelConfigPath("recents.json"), recents));

  auto created = rendering::Renderer::init(kWidth, kHeight);
  ASSERT_TRUE(created) << errorName(created.error());
  auto& r = **created;
  const auto ui = embedded::assets::find("fonts/Barlow-Medium.ttf");
  ASSERT_TRUE(r.updateAtlas(FontSlot::ui, ui, 15));
  ASSERT_TRUE(r.updateAtlas(FontSlot::ui_title, ui, rendering::uiTitleSize(15)));

  const config::Theme& theme = config::activeTheme();
  // The page is inset by 16, so the pixel at (4, 636) lies outside it and shows this clear colour
  // under the palette's dimming.
  r.setClearColor(theme.editor.bg);

  ui::WelcomeView welcome;
  welcome.reload();
  ASSERT_EQ(welcome.entries().size(), 3u);
  const ui::Rect rect{16, 16, kWidth - 32.0f, kHeight - 32.0f};
  const auto metrics = ui::WelcomeMetrics::from(r);
  const auto layout = ui::WelcomeView::layout(rect, 0, metrics);
  // Hover the second card.
  const float second = layout.cards + ui::WelcomeView::cardHeight(true, *metrics.line) + 8;
  welcome.handleMouseMove(ui::ViewArea::fromRect(rect, 0, 0, 0), metrics, layout.x0 + 40, second + 10);
  ASSERT_EQ(welcome.hover(), (ui::WelcomeHit{1, ui::WelcomeHitKind::card}));

  viewtest::FakePaletteHost host;
  host.toggles[AppAction::toggle_files_panel] = "Open Files";
  host.toggles[AppAction::toggle_actors_panel] = "Open Actors";
  host.toggles[AppAction::toggle_locations_panel] = "Open Locations";
  host.toggles[AppAction::toggle_search_panel] = "Open Search";
  host.toggles[AppAction::toggle_story_panel] = "Open Story";
  host.toggles[AppAction::toggle_test_panel] = "Open Test";
  host.toggles[AppAction::toggle_locale_panel] = "Open Locale";
  ui::CommandPalette palette;
  palette.setHost(&host);
  palette.openCommands();
  // Typing filters the list, and one press of down then moves the selection from the first row to
  // the second, which the last pixel check relies on.
  palette.handleTextInput("open");
  palette.handleKeyDown(input::scancode::down, {}, host.clipboard);
  ASSERT_EQ(palette.filtered().size(), 9u);  // Open Project, Open File, seven panels

  rendering::image::Image shot;
  ASSERT_TRUE(r.beginFrame());
  welcome.now_unix = kNow;
  // Paint order is what stacks the scene: the page goes first so that the palette's dimming and
  // panel cover it. The capture is requested before endFrame, and shot is read after it.
  ASSERT_TRUE(welcome.paint(r, ui::ViewArea::fromRect(rect, 0, 0, 0),
                            config::activeTheme()));
  ASSERT_TRUE(palette.paint(r, {0, 0, kWidth, kHeight}, config::activeTheme()));
  r.captureNextFrame(shot);
  ASSERT_TRUE(r.endFrame());
  ASSERT_EQ(shot.width, static_cast<std::uint32_t>(kWidth));

  auto at = [&](int x, int y) {
    // Four bytes per pixel, row after row: (4, 636) starts at byte (636 * 960 + 4) * 4 = 2442256.
    // The stored alpha is ignored.
    const std::size_t i = (static_cast<std::size_t>(y) * shot.width + static_cast<std::size_t>(x)) * 4;
    return Color{shot.rgba[i] / 255.0f, shot.rgba[i + 1] / 255.0f, shot.rgba[i + 2] / 255.0f, 1};
  };
  auto expectNear = [&](int x, int y, Color c) {
    const Color p = at(x, y);
    // 0.02 allows about 5 steps of 255 for rounding in blending and read-back.
    EXPECT_NEAR(p.r, c.r, 0.02f) << x << "," << y;
    EXPECT_NEAR(p.g, c.g, 0.02f) << x << "," << y;
    EXPECT_NEAR(p.b, c.b, 0.02f) << x << "," << y;
  };
  const Color dim{0, 0, 0, 0.6f};
  const float x0 = ui::CommandPalette::panelLeft(static_cast<float>(kWidth));
  // The page behind is dimmed.
  expectNear(4, kHeight - 4, over(theme.editor.bg, dim));
  // The panel's lower padding, below the eighth row.
  expectNear(static_cast<int>(x0 + 200), 80 + 52 + 28 * 8 - 3, theme.menu_bar.bg);
  // The second row is highlighted at its right end, past any hint.
  expectNear(static_cast<int>(x0 + 392), 124 + 28 + 2, over(theme.menu_bar.bg, {theme.syntax.function.r,
                                                                                theme.syntax.function.g,
                                                                                theme.syntax.function.b, 0.2f}));

  // The picture is written on request and takes no part in the checks; those are the three pixels
  // above.
  if (std::getenv("MIRVEL_WRITE_REFERENCE")) {
    const auto out = std::filesystem::path(MIRVEL_SOURCE_DIR) / "tests/views/reference-welcome-palette.png";
    ASSERT_TRUE(rendering::image::writePng(out, shot));
  }
  // The renderer is destroyed while the global logger still exists; r dangles from here on.
  created->reset();
  logging::Logger::deinitGlobal();
}

}  // namespace
