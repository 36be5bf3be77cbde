#include "platform/x11_selection.h"

#if MIRVEL_X11_SELECTION
#include <poll.h>

#include <algorithm>
#include <cerrno>

// Last: the window system's headers define macros (None, Bool, Status).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace platform {

#if MIRVEL_X11_SELECTION
namespace {

using Clock = std::chrono::steady_clock;

// A property is read in pieces of this many 32-bit units (1 MiB).
constexpr long kPropertyPiece = 262144;

// A connection of the reader's own with one unmapped window that receives
// the text; both go with it.
class Connection {
 public:
  Connection() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
  }
  ~Connection() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const noexcept { return display_; }
  ::Window window() const noexcept { return window_; }
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  // Takes events until one that `wanted` accepts, which is left in `event`;
  // false when none came before `deadline`.
  template <class Wanted>
  bool waitFor(XEvent& event, Clock::time_point deadline, Wanted wanted) {
    for (;;) {
      while (XPending(display_) > 0) {
        XNextEvent(display_, &event);
        if (wanted(event)) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    }
  }

  // Appends the bytes of the window's property to `into`, then deletes the
  // property (which asks an owner sending in parts for the next part).
  // `type` is the property's type, None when there was none. False when it
  // cannot be read or the text would grow past kLargestSelection.
  bool takeProperty(Atom property, Atom& type, std::string& into) {
    long offset = 0;
    for (;;) {
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, window_, property, offset, kPropertyPiece, False, AnyPropertyType, &type,
                             &format, &items, &after, &data) != Success) {
        return false;
      }
      const bool fits = format != 8 || into.size() + items <= kLargestSelection;
      if (format == 8 && fits) into.append(reinterpret_cast<const char*>(data), items);
      if (data) XFree(data);
      if (!fits) return false;
      if (after == 0) break;
      offset += kPropertyPiece;
    }
    XDeleteProperty(display_, window_, property);
    XFlush(display_);
    return true;
  }

 private:
  Display* display_ = nullptr;
  ::Window window_ = 0;
};

}  // namespace

std::optional<std::string> readX11Clipboard(std::chrono::milliseconds patience) {
  return readX11Selection("CLIPBOARD", patience);
}

std::optional<std::string> readX11Selection(const char* selection, std::chrono::milliseconds patience) {
  Connection c;
  if (!c.display()) return std::nullopt;
  const Atom clipboard = c.atom(selection);
  const Atom utf8 = c.atom("UTF8_STRING");
  const Atom incremental = c.atom("INCR");
  const Atom property = c.atom("MIRVEL_SELECTION");
  if (XGetSelectionOwner(c.display(), clipboard) == None) return std::nullopt;
  // However the owner paces its parts, the whole read ends.
  const Clock::time_point giveUp = Clock::now() + 30 * patience;
  auto nextDeadline = [&] { return std::min(Clock::now() + patience, giveUp); };

  XConvertSelection(c.display(), clipboard, utf8, property, c.window(), CurrentTime);
  XFlush(c.display());
  XEvent event;
  const bool answered = c.waitFor(event, nextDeadline(), [&](const XEvent& e) {
    return e.type == SelectionNotify && e.xselection.requestor == c.window() && e.xselection.selection == clipboard;
  });
  if (!answered || event.xselection.property == None) return std::nullopt;

  std::string text;
  Atom type = None;
  if (!c.takeProperty(property, type, text)) return std::nullopt;
  if (type == incremental) {
    // The deletion asked for the first part; each part is a new value of the
    // property, and an empty one ends the text.
    text.clear();
    for (;;) {
      const bool arrived = c.waitFor(event, nextDeadline(), [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == c.window() && e.xproperty.atom == property &&
               e.xproperty.state == PropertyNewValue;
      });
      if (!arrived) return std::nullopt;
      const std::size_t before = text.size();
      if (!c.takeProperty(property, type, text)) return std::nullopt;
      if (type != utf8 && type != None) return std::nullopt;
      if (text.size() == before) break;
    }
  } else if (type != utf8) {
    return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

bool readsX11Clipboard() noexcept { return true; }

#else

std::optional<std::string> readX11Clipboard(std::chrono::milliseconds) { return std::nullopt; }
std::optional<std::string> readX11Selection(const char*, std::chrono::milliseconds) { return std::nullopt; }
bool readsX11Clipboard() noexcept { return false; }

#endif

}  // namespace platform
