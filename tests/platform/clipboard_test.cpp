#include <gtest/gtest.h>

#include <cstdlib>

#include <SDL.h>

#include "platform/clipboard.h"

namespace {

TEST(MemoryClipboard, EmptyTextReadsAsAFailure) {
  platform::MemoryClipboard clipboard;
  EXPECT_EQ(clipboard.getText().error(), Error::SdlError);
  ASSERT_TRUE(clipboard.setText("abc"));
  EXPECT_EQ(*clipboard.getText(), "abc");
}

// Round trip through the desktop's clipboard; needs a display.
TEST(SdlClipboard, RoundTrip) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  platform::SdlClipboard clipboard;
  ASSERT_TRUE(clipboard.setText("copied \xC3\xA9 text"));
  auto text = clipboard.getText();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "copied \xC3\xA9 text");
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
