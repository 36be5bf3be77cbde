// Real frames through OpenGL, read back from the back buffer and, where the
// window system is X, from the window as the server shows it. Needs a display
// (scripts/test runs the suite under Xvfb); the suite's window is alone on a
// display of its own, so no other test's window covers or exposes it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "embedded/assets.h"
#include "log/log.h"
#include "rendering/renderer.h"
#include "support/own_display.h"
#include "utils/memory.h"

#if MIRVEL_TEST_X11
// Last: the windowing system's headers define macros (None, Bool, Status).
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>
#endif

namespace {

using rendering::Color;
using rendering::FontSlot;
using rendering::Renderer;
using rendering::SpriteData;

constexpr Color kClear{0.2f, 0.4f, 0.6f, 1.0f};
constexpr Color kRed{1.0f, 0.0f, 0.0f, 1.0f};
constexpr Color kGreen{0.0f, 1.0f, 0.0f, 1.0f};
constexpr Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};

struct Rgb {
  int r, g, b;
};

class GlFrame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    ASSERT_EQ(testsupport::useOwnDisplay(), "");
    // The renderer's start-up lines go to a log in a folder of our own.
    configHome = std::filesystem::temp_directory_path() / ("mirvel-render-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(configHome);
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    logging::Logger::initGlobal();
    auto created = Renderer::init(960, 640);
    ASSERT_TRUE(created) << errorName(created.error());
    renderer = std::move(*created);
    const auto code = embedded::assets::find("fonts/JetBrainsMono-Regular.ttf");
    const auto ui = embedded::assets::find("fonts/Barlow-Medium.ttf");
    ASSERT_TRUE(renderer->updateAtlas(FontSlot::ui, ui, 15));
    ASSERT_TRUE(renderer->updateAtlas(FontSlot::ui_title, ui, rendering::uiTitleSize(15)));
    ASSERT_TRUE(renderer->updateAtlas(FontSlot::ui_small, ui, rendering::uiSmallSize(15)));
    ASSERT_TRUE(renderer->updateAtlas(FontSlot::code, code, 14));
  }
  static void TearDownTestSuite() {
    renderer.reset();
    logging::Logger::deinitGlobal();
    std::error_code ec;
    if (!configHome.empty()) std::filesystem::remove_all(configHome, ec);
  }

  void SetUp() override {
    if (!renderer) GTEST_SKIP() << "no display";
    renderer->setClearColor(kClear);
    if (renderer->inFrame()) (void)renderer->endFrame();  // a failed test may have left its frame open
    ASSERT_TRUE(renderer->beginFrame());
  }

  // Ends the frame and keeps what it drew.
  void finish() {
    renderer->captureNextFrame(shot);
    ASSERT_TRUE(renderer->endFrame());
    ASSERT_EQ(shot.width, 960u);
    ASSERT_EQ(shot.height, 640u);
  }
  Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * shot.width + static_cast<std::size_t>(x)) * 4;
    return {shot.rgba[i], shot.rgba[i + 1], shot.rgba[i + 2]};
  }
  static bool near(Rgb a, Color c, int tolerance = 2) {
    return std::abs(a.r - static_cast<int>(std::lround(c.r * 255))) <= tolerance &&
           std::abs(a.g - static_cast<int>(std::lround(c.g * 255))) <= tolerance &&
           std::abs(a.b - static_cast<int>(std::lround(c.b * 255))) <= tolerance;
  }
  void expectColor(int x, int y, Color c) const {
    const Rgb p = at(x, y);
    EXPECT_TRUE(near(p, c)) << "(" << x << ", " << y << ") is " << p.r << " " << p.g << " " << p.b;
  }

  static std::unique_ptr<Renderer> renderer;
  static std::filesystem::path configHome;
  rendering::image::Image shot;
};

std::unique_ptr<Renderer> GlFrame::renderer;
std::filesystem::path GlFrame::configHome;

TEST_F(GlFrame, StartUpLogsTheDriverAndFormat) {
  ASSERT_TRUE(renderer->endFrame());
  std::ifstream in(logging::Logger::global_instance.logPath());
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("[info] [render] gpu driver="), std::string::npos) << log;
  EXPECT_NE(log.find(" swapchain_format=r8g8b8a8_unorm\n"), std::string::npos) << log;
}

TEST_F(GlFrame, EmptyFrameIsClearedToTheClearColour) {
  finish();
  expectColor(0, 0, kClear);
  expectColor(480, 320, kClear);
  expectColor(959, 639, kClear);
  EXPECT_EQ(renderer->beginFrame(), Result<void>{});
  EXPECT_EQ(renderer->beginFrame().error(), Error::FrameAlreadyStarted);
  ASSERT_TRUE(renderer->endFrame());
  EXPECT_EQ(renderer->endFrame().error(), Error::NotInFrame);
}

TEST_F(GlFrame, AClipLeftOnByTheLastFrameDoesNotClipTheNextClear) {
  // Two frames end inside a small clip over a red clear, so both buffers of
  // the swap hold red outside it; the next clear must still cover everything.
  ASSERT_TRUE(renderer->endFrame());
  for (int i = 0; i < 2; ++i) {
    renderer->setClearColor(kRed);
    ASSERT_TRUE(renderer->beginFrame());
    ASSERT_TRUE(renderer->setScissor({10, 10, 20, 20}));
    ASSERT_TRUE(renderer->addInstance(0, rendering::flatSprite(kGreen, 0, 0, 100, 100)));
    ASSERT_TRUE(renderer->endFrame());
  }
  renderer->setClearColor(kClear);
  ASSERT_TRUE(renderer->beginFrame());
  finish();
  expectColor(15, 15, kClear);
  expectColor(0, 0, kClear);
  expectColor(480, 320, kClear);
  expectColor(959, 639, kClear);
}

TEST(FrameTarget, ADrawableOrWindowWithoutAreaIsSkipped) {
  using platform::Size;
  EXPECT_FALSE(rendering::frameTarget({0, 640}, {960, 640}, 1.0f));
  EXPECT_FALSE(rendering::frameTarget({960, 0}, {960, 640}, 1.0f));
  EXPECT_FALSE(rendering::frameTarget({960, 640}, {0, 640}, 1.0f));
  EXPECT_FALSE(rendering::frameTarget({960, 640}, {960, -1}, 1.0f));
  const auto t = rendering::frameTarget({1920, 1280}, {960, 640}, 2.0f);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->pixelWidth, 1920);
  EXPECT_EQ(t->pixelHeight, 1280);
  EXPECT_EQ(t->pointWidth, 960.0f);
  EXPECT_EQ(t->pointHeight, 640.0f);
  EXPECT_EQ(t->displayScale, 2.0f);
}

TEST_F(GlFrame, FlatRoundedAndRingShapes) {
  ASSERT_TRUE(renderer->addInstance(0, rendering::flatSprite(kRed, 10, 10, 50, 30)));
  ASSERT_TRUE(renderer->drawRoundedRect(kGreen, 100, 10, 60, 40, 12, 0));
  SpriteData ring = rendering::flatSprite(kWhite, 200, 10, 60, 60);
  ring.modeData = rendering::packModeData(rendering::SpriteMode::rounded, 30, 4);
  ASSERT_TRUE(renderer->addInstance(0, ring));
  finish();
  // Flat: the exact rectangle.
  expectColor(10, 10, kRed);
  expectColor(59, 39, kRed);
  expectColor(60, 25, kClear);
  expectColor(35, 40, kClear);
  // Rounded: filled inside, the corners cut away.
  expectColor(130, 30, kGreen);
  expectColor(101, 30, kGreen);
  expectColor(100, 10, kClear);
  expectColor(159, 49, kClear);
  // Ring of width 4 around a hollow centre.
  expectColor(230, 40, kClear);
  expectColor(201, 40, kWhite);
  expectColor(230, 11, kWhite);
  expectColor(210, 40, kClear);
}

TEST_F(GlFrame, ScissorClipsAndDeepInstancesStillShow) {
  ASSERT_TRUE(renderer->setScissor({20, 100, 30, 20}));
  ASSERT_TRUE(renderer->addInstance(0, rendering::flatSprite(kRed, 0, 90, 200, 200)));
  auto outer = renderer->pushScissor({40, 110, 100, 100});
  ASSERT_TRUE(outer);
  ASSERT_TRUE(renderer->addInstance(0, rendering::flatSprite(kGreen, 0, 90, 200, 200)));
  ASSERT_TRUE(renderer->popScissor(*outer));
  ASSERT_TRUE(renderer->clearScissor());
  // z 2.5 lies outside the clip volume; depth clamping keeps it.
  ASSERT_TRUE(renderer->addInstance(0, rendering::flatSprite(kWhite, 300, 300, 40, 40, 2.5f)));
  finish();
  expectColor(25, 105, kRed);
  expectColor(45, 115, kGreen);   // the intersection of both clips
  expectColor(45, 105, kRed);     // outside the inner clip
  expectColor(55, 115, kClear);   // outside the outer clip
  expectColor(25, 125, kClear);
  expectColor(19, 105, kClear);
  expectColor(320, 320, kWhite);
}

TEST_F(GlFrame, LineOfTextIsDrawnWhereMeasured) {
  const std::string text = "Hello, measured world";
  const float x = 100, y = 400;
  ASSERT_TRUE(renderer->drawText(FontSlot::ui, text, kWhite, x, y));
  const float width = renderer->measureText(FontSlot::ui, text);
  const float lineHeight = renderer->fontAtlas(FontSlot::ui)->lineHeight();
  finish();
  int left = 960, right = -1, top = 640, bottom = -1;
  for (int py = 300; py < 500; ++py) {
    for (int px = 0; px < 960; ++px) {
      const Rgb p = at(px, py);
      if (p.r > 200 && p.g > 200 && p.b > 200) {
        left = std::min(left, px);
        right = std::max(right, px);
        top = std::min(top, py);
        bottom = std::max(bottom, py);
      }
    }
  }
  ASSERT_GE(right, 0) << "no text drawn";
  EXPECT_GE(left, x - 1);
  EXPECT_LE(left, x + 4);
  EXPECT_LE(right, x + width + 1);
  EXPECT_GE(right, x + width - 6);
  EXPECT_GE(top, y);
  EXPECT_LE(bottom, y + lineHeight);
}

// Every primitive, the 24 icons and text in the four slots. With MIRVEL_WRITE_REFERENCE
// set the frame is written to tests/rendering/reference-frame.png.
// A scene in a few states: a text line that changes, a caret that blinks, a
// box that moves, a clipped group and a rotated bar, over panels that stay.
void drawState(Renderer& r, int state) {
  const Color panel{0.23f, 0.26f, 0.32f, 1.0f};
  const Color text{0.93f, 0.94f, 0.96f, 1.0f};
  ASSERT_TRUE(r.addInstance(0, rendering::flatSprite(panel, 0, 0, 960, 640)));
  ASSERT_TRUE(r.drawRoundedRect({0.3f, 0.33f, 0.4f, 1}, 20, 20, 600, 400, 8, 0));
  const std::string line = state >= 2 ? "let x = 42z" : "let x = 42";
  ASSERT_TRUE(r.drawText(FontSlot::code, line, text, 40, 40));
  if (state % 2 == 0) {
    ASSERT_TRUE(r.addInstance(0, rendering::flatSprite(text, 40 + 9.0f * static_cast<float>(line.size()), 40, 2, 18)));
  }
  ASSERT_TRUE(r.addInstance(0, rendering::flatSprite(kRed, state >= 4 ? 300.5f : 200.0f, 300, 70, 50)));
  ASSERT_TRUE(r.setScissor({500, 450, 200, 100}));
  ASSERT_TRUE(r.addInstance(0, rendering::flatSprite(kGreen, state >= 5 ? 450.0f : 520.0f, 470, 400, 40)));
  ASSERT_TRUE(r.clearScissor());
  SpriteData bar = rendering::flatSprite(kWhite, 800, 100, 120, 6);
  bar.rotation = state >= 6 ? 0.6f : 0.3f;
  ASSERT_TRUE(r.addInstance(0, bar));
  ASSERT_TRUE(r.drawText(FontSlot::ui_small, "Ln 1, Col " + std::to_string(state >= 2 ? 12 : 11), text, 840, 620));
}

// Each of `count` states painted whole (damage tracking off), as reference
// frames; tracking is on again afterwards.
std::vector<rendering::image::Image> wholeFrames(Renderer& r, int count) {
  r.trackDamage(false);
  std::vector<rendering::image::Image> whole(static_cast<std::size_t>(count));
  for (int s = 0; s < count; ++s) {
    EXPECT_TRUE(r.beginFrame());
    drawState(r, s);
    r.captureNextFrame(whole[static_cast<std::size_t>(s)]);
    EXPECT_TRUE(r.endFrame());
  }
  r.trackDamage(true);
  return whole;
}

TEST_F(GlFrame, PaintingOnlyWhatChangedShowsWhatAWholeFrameShows) {
  ASSERT_TRUE(renderer->endFrame());
  const std::vector<rendering::image::Image> whole = wholeFrames(*renderer, 7);
  // The same states with damage tracking: each shown long enough for every
  // buffer to hold it, then the next, then back and forth a frame at a time
  // (the caret's blink), so buffers hold different past frames.
  const int order[] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 2, 2, 3, 2, 3, 4, 4, 5, 6, 6, 6, 6, 6, 6, 5, 0, 6, 6};
  int frameNo = 0;
  for (const int s : order) {
    ASSERT_TRUE(renderer->beginFrame());
    drawState(*renderer, s);
    finish();
    const auto& want = whole[static_cast<std::size_t>(s)].rgba;
    ASSERT_EQ(shot.rgba.size(), want.size());
    std::size_t differ = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < want.size(); i += 4) {
      if (std::memcmp(&shot.rgba[i], &want[i], 3) != 0 && differ++ == 0) first = i / 4;
    }
    EXPECT_EQ(differ, 0u) << "frame " << frameNo << " (state " << s << "): first at (" << first % 960 << ", "
                          << first / 960 << ")";
    ++frameNo;
  }
}

// A frame that changes a little gives the driver only the instances that may
// colour the changed part, not every instance of the window, and still shows
// what a whole frame shows (the test above compares the pixels).
TEST_F(GlFrame, PaintingAPartGivesTheDriverOnlyTheInstancesThatReachIt) {
  ASSERT_TRUE(renderer->endFrame());
  // States 0 and 1 differ in the caret alone.
  renderer->trackDamage(false);
  ASSERT_TRUE(renderer->beginFrame());
  drawState(*renderer, 1);
  ASSERT_TRUE(renderer->endFrame());
  const std::size_t every = renderer->instancesDrawn();
  renderer->trackDamage(true);
  // Every buffer holds state 0; then the caret goes.
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(renderer->beginFrame());
    drawState(*renderer, 0);
    ASSERT_TRUE(renderer->endFrame());
  }
  EXPECT_EQ(renderer->instancesDrawn(), 0u) << "an unchanged frame paints nothing";
  ASSERT_TRUE(renderer->beginFrame());
  drawState(*renderer, 1);
  ASSERT_TRUE(renderer->endFrame());
  // The panels under the caret and the glyphs beside it, not the status or the shapes.
  EXPECT_GT(renderer->instancesDrawn(), 1u);
  EXPECT_LT(renderer->instancesDrawn() * 3, every) << renderer->instancesDrawn() << " of " << every;
}

// Memory given back to the system takes the driver's per-frame memory with
// it: the frame after is painted whole, so that it faults that memory in
// again (in a quiet frame, a caret's blink) rather than the first frame that
// moves much; it shows what a whole frame shows, and it happens once.
TEST_F(GlFrame, TheFrameAfterMemoryIsGivenBackIsPaintedWhole) {
  ASSERT_TRUE(renderer->endFrame());
  const std::vector<rendering::image::Image> whole = wholeFrames(*renderer, 1);
  const std::size_t every = renderer->instancesDrawn();
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(renderer->beginFrame());
    drawState(*renderer, 0);
    ASSERT_TRUE(renderer->endFrame());
  }
  ASSERT_EQ(renderer->instancesDrawn(), 0u) << "an unchanged frame paints nothing";
  utils::memory::returnFreeMemory();
  ASSERT_TRUE(renderer->beginFrame());
  drawState(*renderer, 0);
  finish();
  EXPECT_EQ(renderer->instancesDrawn(), every);
  EXPECT_TRUE(shot.rgba == whole[0].rgba) << "the repainted frame differs from a whole one";
  // Once every buffer holds the frame again, an unchanged frame paints nothing.
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(renderer->beginFrame());
    drawState(*renderer, 0);
    ASSERT_TRUE(renderer->endFrame());
  }
  EXPECT_EQ(renderer->instancesDrawn(), 0u);
}

#if MIRVEL_TEST_X11
// The window as the X server shows it, read with the server's own requests.
class Screen {
 public:
  explicit Screen(platform::Window& window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window.handle(), &info) && info.subsystem == SDL_SYSWM_X11) {
      display_ = info.info.x11.display;
      window_ = info.info.x11.window;
    }
  }
  bool usable() const { return display_ != nullptr; }

  // Every event the server sent the window so far is taken, and the
  // window's own answer to them (an exposure makes the next frame whole).
  void settle() const {
    XSync(display_, False);
    SDL_PumpEvents();
  }

  // Its pixels, top row first, as RGBA with alpha 255.
  rendering::image::Image read() const {
    XSync(display_, False);
    XWindowAttributes a{};
    XGetWindowAttributes(display_, window_, &a);
    rendering::image::Image out;
    XImage* image = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image) return out;
    auto channel = [](unsigned long pixel, unsigned long mask) {
      return static_cast<std::uint8_t>((pixel & mask) >> std::countr_zero(mask));
    };
    out.width = static_cast<std::uint32_t>(a.width);
    out.height = static_cast<std::uint32_t>(a.height);
    out.rgba.reserve(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height) * 4);
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        out.rgba.insert(out.rgba.end(), {channel(p, image->red_mask), channel(p, image->green_mask),
                                         channel(p, image->blue_mask), 255});
      }
    }
    XDestroyImage(image);
    return out;
  }

  // Maps a window over ours and takes it away again: ours is uncovered, and
  // what it showed there is gone.
  void coverAndUncover() const {
    int x = 0, y = 0;
    ::Window child = 0;
    XWindowAttributes a{};
    XGetWindowAttributes(display_, window_, &a);
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    const ::Window cover = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x + 50, y + 40, 300, 200, 0, 0,
                                               WhitePixel(display_, DefaultScreen(display_)));
    XMapRaised(display_, cover);
    XSync(display_, False);
    XUnmapWindow(display_, cover);
    XDestroyWindow(display_, cover);
    XSync(display_, False);
  }

 private:
  Display* display_ = nullptr;
  ::Window window_ = 0;
};

// The pixels that differ in colour between two frames, with the first of them.
std::string difference(const rendering::image::Image& got, const rendering::image::Image& want) {
  if (got.rgba.size() != want.rgba.size()) return "a frame of another size";
  std::size_t differ = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < want.rgba.size(); i += 4) {
    if (std::memcmp(&got.rgba[i], &want.rgba[i], 3) != 0 && differ++ == 0) first = i / 4;
  }
  if (differ == 0) return {};
  return std::to_string(differ) + " pixels, the first at (" + std::to_string(first % want.width) + ", " +
         std::to_string(first / want.width) + ")";
}

TEST_F(GlFrame, TheWindowShowsTheWholeFrameWhenOnlyItsChangedPartsAreShown) {
  ASSERT_TRUE(renderer->endFrame());
  platform::Window& window = renderer->window();
  const Screen screen(window);
  if (!screen.usable() || !window.showsParts()) GTEST_SKIP() << "the driver shows whole frames only";
  // The window's first events (shown, exposed) are taken now; the whole
  // frames below answer them.
  screen.settle();
  const std::vector<rendering::image::Image> whole = wholeFrames(*renderer, 7);
  auto showAndRead = [&](int s) -> rendering::image::Image {
    EXPECT_TRUE(renderer->beginFrame());
    drawState(*renderer, s);
    EXPECT_TRUE(renderer->endFrame());
    return screen.read();
  };
  // Steady states, a caret blinking a frame at a time, a state shown twice:
  // each frame shows only what differs from the one before.
  const int order[] = {0, 0, 1, 0, 1, 1, 2, 3, 2, 4, 4, 5, 6, 6, 5, 0, 6};
  int frameNo = 0;
  for (const int s : order) {
    const auto shown = showAndRead(s);
    EXPECT_EQ(difference(shown, whole[static_cast<std::size_t>(s)]), "")
        << "frame " << frameNo << " (state " << s << ")";
    ++frameNo;
  }
  EXPECT_EQ(window.backBufferAge(), 1u) << "the frames went out whole";

  // Uncovered, the window lost part of what it showed: the next frame, the
  // same as the last, shows all of it again.
  screen.coverAndUncover();
  SDL_PumpEvents();
  const auto restored = showAndRead(6);
  EXPECT_EQ(difference(restored, whole[6]), "") << "after being uncovered";
}

TEST_F(GlFrame, TheWindowShowsTheWholeFrameAfterItIsResized) {
  ASSERT_TRUE(renderer->endFrame());
  platform::Window& window = renderer->window();
  const Screen screen(window);
  if (!screen.usable() || !window.showsParts()) GTEST_SKIP() << "the driver shows whole frames only";
  screen.settle();
  auto show = [&](int s) {
    EXPECT_TRUE(renderer->beginFrame());
    drawState(*renderer, s);
    EXPECT_TRUE(renderer->endFrame());
  };
  // A caret blinking, each frame shown in parts; then the window takes a new
  // size, as a window manager gives it, and is back at its own afterwards.
  for (const int s : {0, 0, 1, 0, 1}) show(s);
  struct Restore {
    SDL_Window* window;
    ~Restore() {
      SDL_SetWindowSize(window, 960, 640);
      SDL_PumpEvents();
    }
  } restore{window.handle()};
  SDL_SetWindowSize(window.handle(), 800, 560);
  SDL_PumpEvents();
  const platform::Size pixels = window.drawableSize();
  if (pixels.width != 800 || pixels.height != 560) GTEST_SKIP() << "the window keeps its size";
  // The frame that answers the new size, then a blink shown in parts.
  show(0);
  const auto resized = screen.read();
  show(1);
  const auto blinked = screen.read();
  const std::vector<rendering::image::Image> whole = wholeFrames(*renderer, 2);
  EXPECT_EQ(difference(resized, whole[0]), "") << "the first frame at the new size";
  EXPECT_EQ(difference(blinked, whole[1]), "") << "the next frame, shown in parts";
}
#endif

TEST_F(GlFrame, ReferenceScene) {
  auto& r = *renderer;
  const Color panel{0.23f, 0.26f, 0.32f, 1.0f};
  const Color accent{0.53f, 0.75f, 0.82f, 1.0f};
  const Color text{0.93f, 0.94f, 0.96f, 1.0f};
  ASSERT_TRUE(r.addInstance(0, rendering::flatSprite(panel, 16, 16, 928, 608)));
  ASSERT_TRUE(r.drawBorder(accent, 16, 16, 928, 608, 0.1f, 2));

  ASSERT_TRUE(r.drawText(FontSlot::ui_title, "Quorlin Mirvel", text, 40, 28));
  ASSERT_TRUE(r.drawText(FontSlot::ui, "Interface text: buttons, menus and dialogs (ui)", text, 40, 80));
  ASSERT_TRUE(r.drawText(FontSlot::ui_small, "Small interface text: tooltips and hints (ui_small)", text, 40, 104));
  ASSERT_TRUE(r.drawText(FontSlot::code, "bough start:\tlet x = 42 // code, caf\xC3\xA9 -> two '?'", text, 40, 126));

  // Shapes.
  ASSERT_TRUE(r.addInstance(0, rendering::flatSprite({0.75f, 0.38f, 0.42f, 1}, 40, 170, 100, 60)));
  ASSERT_TRUE(r.drawRoundedRect({0.64f, 0.75f, 0.55f, 1}, 160, 170, 100, 60, 14, 0));
  SpriteData ring = rendering::flatSprite({0.92f, 0.80f, 0.55f, 1}, 280, 170, 60, 60);
  ring.modeData = rendering::packModeData(rendering::SpriteMode::rounded, 30, 5);
  ASSERT_TRUE(r.addInstance(0, ring));
  SpriteData soft = rendering::flatSprite({0, 0, 0, 0.8f}, 360, 170, 100, 60);
  soft.modeData = rendering::packModeData(rendering::SpriteMode::soft, 8, 12);
  ASSERT_TRUE(r.addInstance(0, soft));
  ASSERT_TRUE(r.drawBorder(accent, 480, 170, 100, 60, 0, 3));
  ASSERT_TRUE(r.drawLine(text, 600, 175, 700, 225, 2, 0));
  ASSERT_TRUE(r.drawLine(accent, 600, 225, 700, 175, 4, 0));
  ASSERT_TRUE(r.drawBezier(accent, 720, 230, 760, 150, 860, 250, 900, 170));
  ASSERT_TRUE(r.drawDottedBezier(text, 720, 260, 760, 200, 860, 300, 900, 240));

  // Clipped: a large rectangle through a push/pop scissor.
  ASSERT_TRUE(r.setScissor({40, 260, 200, 40}));
  ASSERT_TRUE(r.addInstance(0, rendering::flatSprite(accent, 0, 0, 960, 640)));
  auto saved = r.pushScissor({100, 270, 300, 20});
  ASSERT_TRUE(saved);
  ASSERT_TRUE(r.addInstance(0, rendering::flatSprite({0.75f, 0.38f, 0.42f, 1}, 0, 0, 960, 640)));
  ASSERT_TRUE(r.popScissor(*saved));
  ASSERT_TRUE(r.clearScissor());

  // Icons, white and tinted.
  for (int i = 0; i < static_cast<int>(rendering::kIconCount); ++i) {
    const float x = 40.0f + static_cast<float>(i % 12) * 72.0f;
    const float y = 330.0f + static_cast<float>(i / 12) * 72.0f;
    ASSERT_TRUE(r.drawImage(static_cast<std::uint8_t>(i), i % 3 == 0 ? accent : text, x, y, 48, 48, 0.2f));
    ASSERT_TRUE(r.drawText(FontSlot::ui_small, std::to_string(i), text, x, y + 50));
  }
  ASSERT_TRUE(r.addInstance(0, rendering::flatSprite(accent, 40, 500, 880, 2, 2.55f)));
  ASSERT_TRUE(r.drawText(FontSlot::code, "0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", text, 40, 520));
  ASSERT_TRUE(r.drawText(FontSlot::ui, "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz", text, 40, 550));
  finish();

  // Spot checks: the frame shows the shapes and icons.
  expectColor(90, 200, {0.75f, 0.38f, 0.42f, 1});
  expectColor(210, 200, {0.64f, 0.75f, 0.55f, 1});
  expectColor(60, 265, accent);
  expectColor(150, 280, {0.75f, 0.38f, 0.42f, 1});
  int iconPixels = 0;
  for (int py = 330; py < 378; ++py) {
    for (int px = 40; px < 88; ++px) iconPixels += near(at(px, py), accent, 8) ? 1 : 0;
  }
  EXPECT_GT(iconPixels, 60);

  if (std::getenv("MIRVEL_WRITE_REFERENCE")) {
    const std::filesystem::path out = std::filesystem::path(MIRVEL_SOURCE_DIR) / "tests/rendering/reference-frame.png";
    ASSERT_TRUE(rendering::image::writePng(out, shot));
  }
}

}  // namespace
