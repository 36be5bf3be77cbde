// A window-backed renderer with the embedded fonts for reference screenshots of
// widgets. Needs a display (the suite runs under Xvfb); without one the tests skip.
// With MIRVEL_WRITE_REFERENCE set, `finish` writes the frame to a PNG.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "log/log.h"
#include "rendering/image_codec.h"
#include "rendering/renderer.h"

namespace widgettest {

// The window and its renderer, shared by a suite: Width x Height, the embedded
// fonts at 14 (code) and 15 (interface). Tests that start and end their own
// frames derive from this directly.
template <int Width, int Height>
class GlWindow : public ::testing::Test {
 protected:
  static constexpr int kWidth = Width;
  static constexpr int kHeight = Height;

  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    configHome = std::filesystem::temp_directory_path() / ("mirvel-widget-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(configHome);
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    logging::Logger::initGlobal();
    auto created = rendering::Renderer::init(kWidth, kHeight);
    ASSERT_TRUE(created) << errorName(created.error());
    renderer = std::move(*created);
    ASSERT_TRUE(renderer->loadFonts(14, 15));
  }
  static void TearDownTestSuite() {
    renderer.reset();
    logging::Logger::deinitGlobal();
    std::error_code ec;
    if (!configHome.empty()) std::filesystem::remove_all(configHome, ec);
  }

  rendering::image::Image shot;
  static inline std::unique_ptr<rendering::Renderer> renderer;
  static inline std::filesystem::path configHome;
};

// A 960x640 window with a frame begun for each test.
class GlReference : public GlWindow<960, 640> {
 protected:
  void SetUp() override {
    if (!renderer) GTEST_SKIP() << "no display";
    if (renderer->inFrame()) (void)renderer->endFrame();
    ASSERT_TRUE(renderer->beginFrame());
  }

  // Ends the frame and keeps it in `shot`; with MIRVEL_WRITE_REFERENCE set it is
  // also written to `relativePath` (from the source folder).
  void finish(const std::string& relativePath) {
    renderer->captureNextFrame(shot);
    ASSERT_TRUE(renderer->endFrame());
    ASSERT_EQ(shot.width, static_cast<std::uint32_t>(kWidth));
    ASSERT_EQ(shot.height, static_cast<std::uint32_t>(kHeight));
    if (std::getenv("MIRVEL_WRITE_REFERENCE")) {
      ASSERT_TRUE(rendering::image::writePng(std::filesystem::path(MIRVEL_SOURCE_DIR) / relativePath, shot));
    }
  }
  // Whether the pixel is within 3 of the colour (alpha ignored).
  bool pixelIs(int x, int y, rendering::Color c) const {
    const std::size_t i = (static_cast<std::size_t>(y) * shot.width + static_cast<std::size_t>(x)) * 4;
    auto near = [](std::uint8_t v, float f) { return std::abs(int(v) - int(f * 255.0f + 0.5f)) <= 3; };
    return near(shot.rgba[i], c.r) && near(shot.rgba[i + 1], c.g) && near(shot.rgba[i + 2], c.b);
  }
};

}  // namespace widgettest
