#include "platform/keyboard.h"

#include <gtest/gtest.h>

// Without a window no key is down, and a scancode past the table is never held.
TEST(Keyboard, NoKeyHeldWithoutEventsAndOutOfRangeIsFalse) {
  EXPECT_FALSE(platform::keyHeld(44));  // Space
  EXPECT_FALSE(platform::keyHeld(65535));
}
