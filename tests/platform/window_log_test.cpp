// What a window's making says on the terminal (SDL's log), read through
// SDL's own log output.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/window.h"

namespace {

struct LoggedLine {
  SDL_LogPriority priority;
  std::string text;
};

// Takes SDL's log lines while it lives and hands the output back after.
class SdlLogLines {
 public:
  SdlLogLines() {
    SDL_LogGetOutputFunction(&previous_, &previousData_);
    SDL_LogSetOutputFunction(&SdlLogLines::take, this);
  }
  ~SdlLogLines() { SDL_LogSetOutputFunction(previous_, previousData_); }
  SdlLogLines(const SdlLogLines&) = delete;
  SdlLogLines& operator=(const SdlLogLines&) = delete;

  std::vector<LoggedLine> lines;

 private:
  static void take(void* self, int, SDL_LogPriority priority, const char* text) {
    static_cast<SdlLogLines*>(self)->lines.push_back({priority, text ? text : ""});
  }
  SDL_LogOutputFunction previous_ = nullptr;
  void* previousData_ = nullptr;
};

// A driver that cannot wait for the display's refresh (the software GL on a
// virtual display) is no failure: a newcomer's terminal shows no error, and
// the log says how frames are shown either way.
TEST(WindowStartUp, SaysHowFramesAreShownAndReportsNoError) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  std::vector<LoggedLine> lines;
  {
    SdlLogLines log;
    auto window = platform::Window::create("start-up", 320, 200);
    ASSERT_TRUE(window) << errorName(window.error());
    lines = log.lines;
  }
  int presentModes = 0;
  for (const LoggedLine& line : lines) {
    EXPECT_LT(line.priority, SDL_LOG_PRIORITY_WARN) << line.text;
    if (line.text.starts_with("PresentMode: ")) ++presentModes;
  }
  EXPECT_EQ(presentModes, 1);
}

}  // namespace
