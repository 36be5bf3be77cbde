// The whole window through OpenGL: the application built as the program
// builds it (renderer and desktop host), with a fixture state painted and
// read back. Needs a display (the suite runs under Xvfb); without one the
// tests skip. The window is alone on a display of its own: its events are
// the window system's answers to it, never another test's window taking its
// focus or covering it. With MIRVEL_WRITE_REFERENCE set the reference scene is written
// to tests/app/reference-window.png.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <SDL.h>
#include <unistd.h>

#include "anim/animator.h"
#include "app/app.h"
#include "config/settings.h"
#include "config/theme.h"
#include "log/log.h"
#include "platform/sdl_host.h"
#include "platform/window.h"
#include "rendering/gl_device.h"
#include "rendering/image_codec.h"
#include "rendering/renderer.h"
#include "support/app_peer.h"
#include "support/own_display.h"
#include "support/test_support.h"
#include "support/editor_peer.h"

namespace {
using testsupport::peer;

constexpr int kWidth = 1100;
constexpr int kHeight = 700;

struct Rgb {
  int r, g, b;
};

class GlWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    ASSERT_EQ(testsupport::useOwnDisplay(), "");
    home = std::make_unique<testsupport::TempDir>();
    ::setenv("XDG_CONFIG_HOME", home->path().c_str(), 1);
    testsupport::writeAll(home->path() + "/mirvel/settings.json",
                          "{\"window_width\": 1100, \"window_height\": 700, \"minimap_enabled\": false}");
    auto created = app::App::create([](int w, int h) -> Result<app::Surface> {
      auto renderer = rendering::Renderer::init(w, h);
      if (!renderer) return std::unexpected(renderer.error());
      app::Surface surface;
      surface.host = std::make_unique<platform::SdlHost>((*renderer)->window(), **renderer);
      surface.canvas = std::move(*renderer);
      return surface;
    });
    ASSERT_TRUE(created) << errorName(created.error());
    application = std::move(*created);
  }
  static void TearDownTestSuite() {
    if (application) {
      release.store(true);
      application->shutdown();
      application.reset();
    }
    anim::Animator::global().deinit();
    config::Settings::program = {};
    home.reset();
  }
  void SetUp() override {
    if (!application) GTEST_SKIP() << "no display";
  }

  static rendering::Renderer& renderer() { return static_cast<rendering::Renderer&>(*peer(application).canvas); }

  // Update and draw frames for `ms` of clock, keeping the last one.
  void frames(std::uint64_t ms = 16) {
    for (std::uint64_t t = 0; t < ms; t += 16) {
      clock += 16;
      application->update(clock);
      if (t + 16 >= ms) renderer().captureNextFrame(shot);
      auto r = application->render();
      ASSERT_TRUE(r) << errorName(r.error());
    }
    ASSERT_EQ(shot.width, static_cast<std::uint32_t>(kWidth * renderer().displayScale()));
  }
  Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * shot.width + static_cast<std::size_t>(x)) * 4;
    return {shot.rgba[i], shot.rgba[i + 1], shot.rgba[i + 2]};
  }
  static bool near(Rgb a, rendering::Color c, int tolerance = 3) {
    return std::abs(a.r - static_cast<int>(c.r * 255 + 0.5f)) <= tolerance &&
           std::abs(a.g - static_cast<int>(c.g * 255 + 0.5f)) <= tolerance &&
           std::abs(a.b - static_cast<int>(c.b * 255 + 0.5f)) <= tolerance;
  }
  // The largest distance from `bg` of any pixel in the square.
  int contrastIn(int x, int y, int side, rendering::Color bg) const {
    int best = 0;
    for (int yy = y; yy < y + side; ++yy) {
      for (int xx = x; xx < x + side; ++xx) {
        const Rgb p = at(xx, yy);
        const int d = std::abs(p.r - int(bg.r * 255)) + std::abs(p.g - int(bg.g * 255)) + std::abs(p.b - int(bg.b * 255));
        best = std::max(best, d);
      }
    }
    return best;
  }

  static inline std::unique_ptr<testsupport::TempDir> home;
  static inline std::unique_ptr<app::App> application;
  static inline std::atomic<bool> release{false};
  static inline std::uint64_t clock = 1'700'000'000'000;
  rendering::image::Image shot;
  testsupport::TempDir project;
};

// Every shader program a frame can use is built at start, behind the
// welcome page: opening a project, its story in a tab with the find bar,
// the side and right panels and their pages compile nothing more.
TEST_F(GlWindow, NoShaderIsCompiledAfterTheWelcomePage) {
  app::App& a = *application;
  frames(100);  // the welcome page
  const std::uint64_t before = rendering::GlDevice::shadersCompiled();
  EXPECT_GE(before, 2u);  // the sprite program's two stages
  const std::string root = project.path();
  testsupport::writeAll(root + "/.mirvel/project.json", R"({"name": "Garden"})");
  testsupport::writeAll(root + "/garden.qorl", "=== gate {\n    :Guide: \"A rose.\"\n}\n");
  peer(a).projects.openPath(root);
  ASSERT_TRUE(peer(a).documents.open(root + "/garden.qorl"));
  frames(300);
  peer(a).window_layout.switchSidebarView(app::SidebarView::search);
  frames(100);
  EXPECT_EQ(rendering::GlDevice::shadersCompiled(), before);
  peer(a).projects.close();
  frames(100);
  EXPECT_EQ(rendering::GlDevice::shadersCompiled(), before);
}

TEST_F(GlWindow, AWakeFromAnotherThreadEndsTheWaitAndItsEventIsHandedOut) {
  platform::Host& host = *peer(application).host;
  while (host.pollEvent()) {
  }
  // Two wakes from a background thread while the loop waits without a limit.
  std::thread waker([&host] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    host.wake();
    host.wake();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(host.waitEvent(platform::Host::kWaitForever));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  waker.join();
  // The event that ended the wait comes out of the next poll; the second
  // wake, made while the first was still queued, added none.
  int taken = 0;
  while (host.pollEvent()) ++taken;
  EXPECT_GE(taken, 1);
  // A key pushed as the window would send it ends a timed wait at once.
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_X;
  ASSERT_EQ(SDL_PushEvent(&key), 1);
  const auto keyed = std::chrono::steady_clock::now();
  EXPECT_TRUE(host.waitEvent(2'000'000'000));
  EXPECT_LT(std::chrono::steady_clock::now() - keyed, std::chrono::milliseconds(500));
  // The window system may still deliver events of its own (exposure, focus)
  // ahead of the key on a busy machine: those come out as `other`.
  auto e = host.pollEvent();
  while (e && e->type == platform::EventType::other) e = host.pollEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, platform::EventType::key_down);
}

TEST_F(GlWindow, ActivityIconsDimWithoutProjectAndDigitsShowOnlyWhileCtrlIsHeld) {
  app::App& a = *application;
  const config::Theme& theme = config::activeTheme();
  peer(a).project.setRoot(std::nullopt);
  peer(a).input_state.command_held = false;
  frames();
  const int dim = contrastIn(14, 44, 20, theme.panel.bg);
  peer(a).project.setRoot(project.path());
  frames();
  const int full = contrastIn(14, 44, 20, theme.panel.bg);
  EXPECT_GT(full, dim + 40);
  // The gear keeps its colour either way.
  EXPECT_GT(contrastIn(14, kHeight - 60, 20, theme.panel.bg), full - 10);

  const int badgeX = 29 + 7, badgeY = 44 + 15 + 11;  // inside the first badge, clear of the digit
  EXPECT_FALSE(near(at(badgeX, badgeY), theme.controls.accent));
  peer(a).input_state.command_held = true;
  frames();
  EXPECT_TRUE(near(at(badgeX, badgeY), theme.controls.accent));
  EXPECT_FALSE(near(at(kWidth - 48 + 29 + 7, badgeY), theme.controls.accent));  // the right bar needs Alt too
  peer(a).input_state.option_held = true;
  frames();
  EXPECT_FALSE(near(at(badgeX, badgeY), theme.controls.accent));
  EXPECT_TRUE(near(at(kWidth - 48 + 29 + 7, badgeY), theme.controls.accent));
  peer(a).input_state.command_held = peer(a).input_state.option_held = false;
  peer(a).project.setRoot(std::nullopt);
  frames();
  EXPECT_FALSE(near(at(badgeX, badgeY), theme.controls.accent));
}

TEST_F(GlWindow, ReferenceScene) {
  app::App& a = *application;
  const std::string root = project.path();
  testsupport::writeAll(root + "/.mirvel/project.json", R"({"name": "Garden"})");
  const std::string garden = root + "/garden.qorl";
  testsupport::writeAll(garden, "=== gate\n:: \"A rose.\"\n");
  testsupport::writeAll(root + "/chapters/one.qorl", "=== one\n");
  testsupport::writeAll(root + "/chapters/two.qorl", "=== two\n");
  peer(a).project.setRoot(root);
  peer(a).panels.setSidebarView(app::SidebarView::search);
  peer(a).window_layout.switchSidebarView(app::SidebarView::files);
  frames(400);

  // Two tabs, the first modified and active.
  static core::TextBuffer gardenBuffer;
  static core::TextBuffer notesBuffer;
  gardenBuffer.history.recording = false;
  (void)gardenBuffer.insertText("=== gate\n:: \"A rose, a rose.\"\n");
  gardenBuffer.history.recording = true;
  ASSERT_TRUE(peer(a).tabs.bar().openTab(root + "/notes.md", "notes.md", 0, 0.0f));
  ASSERT_TRUE(peer(a).tabs.bar().openTab(garden, "garden.qorl", 0, 0.0f));
  peer(a).tabs.bar().tabs[1].modified = true;
  peer(a).code_editor->setTextBuffer(gardenBuffer);
  peer(a).code_editor->setPath(garden);
  peer(a).code_editor->requestRetokenize();

  // The find bar with its replace row.
  editor::FindReplaceBar& bar = testsupport::EditorPeer::findBar(*peer(a).code_editor);
  bar.openBar(gardenBuffer);
  bar.query.setText("rose");
  bar.replace_row = true;
  bar.replacement.setText("tulip");
  bar.search(gardenBuffer.lines());

  // Indexing held after its first of three files.
  peer(a).project.indexThread().after_file = [](std::uint32_t) {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  const std::vector<std::string> paths = {garden, root + "/chapters/one.qorl", root + "/chapters/two.qorl"};
  (void)peer(a).project.startIndexing(paths, &peer(a).views.flow_graph.graph);
  (void)testsupport::waitFor([&] { return peer(a).project.indexProgress() >= 1; });

  // A confirmation over everything, and the tooltip of the Files icon.
  peer(a).overlays.dialog.show();
  peer(a).overlays.dialog.layout = ui::Dialog::Layout::message;
  peer(a).overlays.dialog.title = "Delete garden.qorl?";
  peer(a).overlays.dialog.buttons = {ui::DialogButton::yes, ui::DialogButton::cancel};
  peer(a).overlays.tooltip.text = "Files";
  peer(a).overlays.tooltip.anchor = {14, 44, 20, 20};
  peer(a).overlays.tooltip.placement = ui::Tooltip::Placement::right;
  peer(a).overlays.tooltip.state = ui::Tooltip::State::shown;
  frames();

  if (std::getenv("MIRVEL_WRITE_REFERENCE")) {
    ASSERT_TRUE(rendering::image::writePng(std::filesystem::path(MIRVEL_SOURCE_DIR) / "tests/app/reference-window.png",
                                           shot));
  }
  const config::Theme& theme = config::activeTheme();
  // Under the dimming: the menu bar at the top left, the status bar at the bottom.
  EXPECT_FALSE(near(at(600, 20), theme.menu_bar.bg));
  // The dialog's body in the middle.
  EXPECT_TRUE(near(at(kWidth / 2, kHeight / 2 - 30), theme.menu_bar.bg, 6));

  release.store(true);
  peer(a).project.joinIndexing();
  peer(a).overlays.dialog.reset();
  peer(a).overlays.tooltip.state = ui::Tooltip::State::idle;
  peer(a).code_editor->setTextBuffer(*peer(a).scratch_buffer);
  peer(a).tabs.bar().tabs.clear();
  peer(a).tabs.bar().active.reset();
  testsupport::EditorPeer::findBar(*peer(a).code_editor).close();
  peer(a).project.setRoot(std::nullopt);
}

}  // namespace

namespace {

// A stored size the display cannot hold (a 1920 x 1080 window remembered from
// a larger screen) is fitted into the usable area; a size that fits is kept.
TEST(WindowPlacement, FirstWindowFitsTheDisplaysUsableArea) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  SDL_Rect usable{};
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
  struct Case {
    int width, height;
    int expectWidth, expectHeight;
  };
  const Case cases[] = {
      {usable.w + 640, usable.h + 280, usable.w, usable.h},
      {usable.w + 640, usable.h / 2, usable.w, usable.h / 2},
      {usable.w / 2, usable.h / 2, usable.w / 2, usable.h / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto window = platform::Window::create("placement", c.width, c.height);
    ASSERT_TRUE(window) << errorName(window.error());
    const platform::Size size = (*window)->sizeInPoints();
    EXPECT_EQ(size.width, c.expectWidth);
    EXPECT_EQ(size.height, c.expectHeight);
    int x = 0, y = 0;
    SDL_GetWindowPosition((*window)->handle(), &x, &y);
    EXPECT_GE(x, usable.x);
    EXPECT_GE(y, usable.y);
    EXPECT_LE(x + size.width, usable.x + usable.w);
    EXPECT_LE(y + size.height, usable.y + usable.h);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
