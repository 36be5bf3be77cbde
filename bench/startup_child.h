// A child of the start-up benchmark: stamps of its phases against the boot clock
// time its parent took just before starting it, and the bare window that is the
// floor of any program's start-up (SDL and GL called directly, one clear).
#pragma once

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_opengl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace bench {

inline std::int64_t bootNanosNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Stamps of a child's phases, each in milliseconds since the parent's stamp
// taken just before it started the process.
class PhaseStamps {
 public:
  explicit PhaseStamps(std::int64_t startNs) : start_(startNs) {}
  void mark(const char* name) {
    phases_.emplace_back(name, static_cast<double>(bootNanosNow() - start_) / 1e6);
  }
  // "name=ms name=ms ..." on one line, the order of the phases kept.
  std::string line() const {
    std::string out;
    char buffer[64];
    for (const auto& [name, ms] : phases_) {
      std::snprintf(buffer, sizeof buffer, "%s=%.3f ", name, ms);
      out += buffer;
    }
    out += '\n';
    return out;
  }

 private:
  std::int64_t start_;
  std::vector<std::pair<const char*, double>> phases_;
};

// The floor: a window with a GL 3.3 core context made the way the program makes
// its own, cleared once and presented.
inline int runBareWindow(PhaseStamps& stamps) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
  stamps.mark("sdl_init");
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1200, 760,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) return 2;
  stamps.mark("window");
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context || SDL_GL_MakeCurrent(window, context) != 0) return 2;
  (void)SDL_GL_SetSwapInterval(1);
  stamps.mark("context");
  glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  SDL_GL_SwapWindow(window);
  glFinish();
  stamps.mark("first_frame");
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

// Writes the stamps to the parent's pipe; 0 when all of it went.
inline int reportStamps(const PhaseStamps& stamps, int fd) {
  const std::string report = stamps.line();
  return ::write(fd, report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 2;
}

}  // namespace bench
