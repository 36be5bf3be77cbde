#include "platform/x11_display.h"

#include <unistd.h>

#include "log/log.h"

#if MIRVEL_X11_SELECTION
#include <X11/Xlib.h>
#endif

namespace platform {

bool showsNothing(std::string_view videoDriver) noexcept {
  return videoDriver == "offscreen" || videoDriver == "dummy";
}

#if MIRVEL_X11_SELECTION

namespace {

// Xlib calls this once the connection is unusable and ends the process when
// it returns, running exit handlers beside threads that may still be busy:
// the process ends here instead.
int onConnectionLost(Display* display) {
  const char* name = display ? DisplayString(display) : nullptr;
  logging::scoped(logging::Scope::app)
      .err("display connection lost (", name ? name : "unknown display",
           "): the X server closed it or went away; exiting without saving");
  ::_exit(1);
}

}  // namespace

void endWhenTheDisplayIsLost() noexcept { XSetIOErrorHandler(&onConnectionLost); }

#else

void endWhenTheDisplayIsLost() noexcept {}

#endif

}  // namespace platform
