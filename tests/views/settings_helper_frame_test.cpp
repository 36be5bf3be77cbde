// The settings dialog on its Hotkeys page with a conflict message, and the
// shortcut helper's panel at the lower right, drawn through OpenGL and read
// back. Needs a display (the suite runs under Xvfb); the picture is kept as
// tests/views/reference-settings-helper.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "config/settings.h"
#include "config/theme.h"
#include "embedded/assets.h"
#include "rendering/image_codec.h"
#include "rendering/renderer.h"
#include "ui/tooltip.h"
#include "ui/views/settings_dialog.h"
#include "ui/views/shortcut_helper.h"
#include "views/settings_hosts.h"

namespace {

using input::AppAction;
using input::KeySpec;
using rendering::Color;
using rendering::FontSlot;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr ui::Rect kWindow{0, 0, kWidth, kHeight};

Color over(Color below, Color above) {
  const float a = above.a;
  return {below.r * (1 - a) + above.r * a, below.g * (1 - a) + above.g * a, below.b * (1 - a) + above.b * a, 1};
}

TEST(SettingsHelperFrame, ReferenceScene) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const config::ProgramSettings saved = config::Settings::program;
  config::makeThemeActive(0);

  auto created = rendering::Renderer::init(kWidth, kHeight);
  ASSERT_TRUE(created) << errorName(created.error());
  auto& r = **created;
  const auto uiFont = embedded::assets::find("fonts/Barlow-Medium.ttf");
  ASSERT_TRUE(r.updateAtlas(FontSlot::ui, uiFont, 15));
  ASSERT_TRUE(r.updateAtlas(FontSlot::ui_title, uiFont, rendering::uiTitleSize(15)));
  ASSERT_TRUE(r.updateAtlas(FontSlot::ui_small, uiFont, rendering::uiSmallSize(15)));
  const config::Theme& theme = config::activeTheme();
  r.setClearColor(theme.editor.bg);

  // The dialog: Hotkeys page with the helper column, Open File rebound, and
  // Ctrl+S tried for Save All (already Save's).
  viewtest::RecordingSettingsHost host;
  host.table.setKey(AppAction::open_file, KeySpec{.ch = 'p', .gui = true});
  ui::SettingsDialog dialog;
  dialog.open(host);
  const float dx = ui::SettingsDialog::left(kWindow);
  const float dy = ui::SettingsDialog::top(kWindow);
  auto clickAt = [&](float x, float y) {
    dialog.handleMouseMove(host, kWindow, r, x, y);
    dialog.handleMouseDown(host, kWindow, r, x, y, false);
  };
  clickAt(dx + 40, dy + 56 + 2 * 32 + 10);  // Hotkeys
  ASSERT_EQ(dialog.selected, ui::SettingsCategory::hotkeys);
  const float cx = dx + 204;
  const float c = cx + 180;
  clickAt(c + 10, dy + 60 + 10);  // Shortcut Helper switch
  ASSERT_TRUE(dialog.shortcut_helper);
  const float saveAll = dy + 60 + 63 + 27 + 36;
  clickAt(c + 10, saveAll + 10);
  ASSERT_EQ(dialog.capture, AppAction::save_all);
  dialog.handleKeyDown(host, 22, input::Modifiers{.gui = true});
  ASSERT_EQ(dialog.conflictMessage(), "Already bound to Save");
  dialog.handleMouseMove(host, kWindow, r, c + 10, saveAll + 36 + 24);  // hover the next row's cell

  // The helper: Alt held in the editor.
  config::Settings::program.shortcut_helper_enabled = true;
  viewtest::FakeHelperHost helperHost;
  ui::ShortcutHelper helper;
  helper.trackKeyDown(helperHost, 226, input::Modifiers{.alt = true}, false);
  ASSERT_EQ(helper.entries().size(), 2u);

  rendering::image::Image shot;
  ASSERT_TRUE(r.beginFrame());
  ASSERT_TRUE(dialog.paint(r, kWindow, config::activeTheme()));
  // Drawn over the dialog's dim so that both show clearly.
  ASSERT_TRUE(helper.render(r, kWindow, config::activeTheme()));
  r.captureNextFrame(shot);
  ASSERT_TRUE(r.endFrame());
  ASSERT_EQ(shot.width, static_cast<std::uint32_t>(kWidth));

  auto at = [&](int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * shot.width + static_cast<std::size_t>(x)) * 4;
    return Color{shot.rgba[i] / 255.0f, shot.rgba[i + 1] / 255.0f, shot.rgba[i + 2] / 255.0f, 1};
  };
  auto expectNear = [&](int x, int y, Color col) {
    const Color p = at(x, y);
    EXPECT_NEAR(p.r, col.r, 0.02f) << x << "," << y;
    EXPECT_NEAR(p.g, col.g, 0.02f) << x << "," << y;
    EXPECT_NEAR(p.b, col.b, 0.02f) << x << "," << y;
  };
  // The window behind is dimmed; the category column and the panel keep their colours.
  expectNear(20, 20, over(theme.editor.bg, {0, 0, 0, 0.6f}));
  expectNear(static_cast<int>(dx + 100), static_cast<int>(dy + 400), theme.panel.bg);
  expectNear(static_cast<int>(dx + 690), static_cast<int>(dy + 490), theme.menu_bar.bg);
  // The helper's panel at the lower right.
  const float w = helper.panelWidth(r);
  expectNear(static_cast<int>(kWidth - 48 - w + 4), kHeight - 24 - 4, theme.controls.bg);

  if (std::getenv("MIRVEL_WRITE_REFERENCE")) {
    const auto out = std::filesystem::path(MIRVEL_SOURCE_DIR) / "tests/views/reference-settings-helper.png";
    ASSERT_TRUE(rendering::image::writePng(out, shot));
  }
  created->reset();
  config::Settings::program = saved;
}

}  // namespace
