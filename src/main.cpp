// The program: brings up SDL, the log and the crash handler, builds the
// application, runs the frame loop and tears everything down in order.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <memory>
#include <thread>

#include "anim/animator.h"
#include "app/app.h"
#include "app/main_loop.h"
#include "log/crash.h"
#include "log/log.h"
#include "platform/gl_preload.h"
#include "platform/sdl_host.h"
#include "rendering/renderer.h"
#include "utils/memory.h"

namespace {

Result<app::Surface> openSurface(int width, int height) {
  auto renderer = rendering::Renderer::init(width, height);
  if (!renderer) return std::unexpected(renderer.error());
  app::Surface surface;
  surface.host = std::make_unique<platform::SdlHost>((*renderer)->window(), **renderer);
  surface.canvas = std::move(*renderer);
  return surface;
}

void teardown() {
  anim::Animator::global().deinit();
  logging::Logger::deinitGlobal();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

Result<void> runProgram() {
  // SDL's own start first (it opens a library, and opening one waits for any
  // other being loaded), then the GL libraries load on a thread while the
  // video subsystem starts, ready for the window.
  const bool sdlStarted = SDL_Init(0) == 0;
  std::jthread glLibraries = sdlStarted ? platform::preloadGlLibrariesAsync() : std::jthread{};
  if (!sdlStarted || SDL_Init(SDL_INIT_VIDEO) != 0) {
    SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "%s", SDL_GetError());
    SDL_Quit();
    return std::unexpected(Error::SdlError);
  }
  app::main_loop::installQuietSignals();
  logging::Logger::initGlobal();
  logging::panic::installCrashHandlers();
  const auto log = logging::scoped(logging::Scope::app);
  log.info("init starting");

  auto created = app::App::create(openSurface);
  // The window has its GL libraries now, so the loading thread has ended or
  // is about to: it is waited for here, not at the end of this function,
  // which a lost display's immediate exit from the frame loop never reaches.
  if (glLibraries.joinable()) glLibraries.join();
  if (!created) {
    teardown();
    return std::unexpected(created.error());
  }
  std::unique_ptr<app::App> application = std::move(*created);
  log.info("init complete");
  application->startProgram();

  const Result<void> ran = app::main_loop::run(*application);
  application->shutdown();
  application.reset();
  teardown();
  return ran;
}

}  // namespace

int main() {
  utils::memory::shareOneHeap();
  logging::panic::installAlternateSignalStack();
  if (auto r = runProgram(); !r) {
    logging::scoped(logging::Scope::default_).err("main failed: ", errorName(r.error()));
    return 1;
  }
  return 0;
}
