#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include <SDL.h>

#include "platform/clipboard.h"
#include "platform/x11_selection.h"
#include "support/own_display.h"

#if MIRVEL_TEST_X11
// Last: the window system's headers define macros (None, Bool, Status).
#include <poll.h>

#include <X11/Xlib.h>
#endif

namespace {

TEST(MemoryClipboard, EmptyTextReadsAsAFailure) {
  platform::MemoryClipboard clipboard;
  EXPECT_EQ(clipboard.getText().error(), Error::SdlError);
  ASSERT_TRUE(clipboard.setText("abc"));
  EXPECT_EQ(*clipboard.getText(), "abc");
}

// Round trip through the desktop's clipboard; needs a display. The clipboard
// is one for every client of a display, so the test has a display of its own
// where no test beside it takes the clipboard between the copy and the paste.
TEST(SdlClipboard, RoundTrip) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ASSERT_EQ(testsupport::useOwnDisplay(), "");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  platform::SdlClipboard clipboard;
  ASSERT_TRUE(clipboard.setText("copied \xC3\xA9 text"));
  const Result<std::string> text = clipboard.getText();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "copied \xC3\xA9 text");
}

#if MIRVEL_TEST_X11
// Owns a selection (`CLIPBOARD`, or one of the test's own that no other test
// process can take) on a connection of its own and hands its text over the
// way owners send large texts: a size first, then parts of `part` bytes, each
// when the reader has taken the one before, and an empty part last (unless
// it stops after `lastPart` parts). A new request starts the text again for
// the new reader.
class PartsOwner {
 public:
  PartsOwner(const std::string& selection, std::string text, std::size_t part, int lastPart = -1)
      : text_(std::move(text)), part_(part), lastPart_(lastPart) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, selection.c_str(), False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    incremental_ = XInternAtom(display_, "INCR", False);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    owns_ = XGetSelectionOwner(display_, clipboard_) == window_;
    XFlush(display_);
    if (owns_) thread_ = std::thread([this] { serve(); });
  }
  ~PartsOwner() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  PartsOwner(const PartsOwner&) = delete;
  PartsOwner& operator=(const PartsOwner&) = delete;

  bool owns() const { return owns_; }
  // Whether another client took the selection meanwhile.
  bool lost() const { return lost_; }
  int partsSent() const { return parts_; }

 private:
  void serve() {
    ::Window reader = 0;
    Atom property = 0;
    std::size_t sent = 0;
    bool sending = false;
    while (!stop_) {
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      if (XPending(display_) == 0) (void)poll(&fd, 1, 20);
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == SelectionClear) {
          lost_ = true;
        } else if (e.type == SelectionRequest) {
          const XSelectionRequestEvent& r = e.xselectionrequest;
          XEvent reply{};
          reply.xselection.type = SelectionNotify;
          reply.xselection.requestor = r.requestor;
          reply.xselection.selection = r.selection;
          reply.xselection.target = r.target;
          reply.xselection.time = r.time;
          reply.xselection.property = None;
          if (r.target == utf8_) {
            reader = r.requestor;
            property = r.property;
            sent = 0;
            sending = true;
            XSelectInput(display_, reader, PropertyChangeMask);
            const long size = static_cast<long>(text_.size());
            XChangeProperty(display_, reader, property, incremental_, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            reply.xselection.property = property;
          }
          XSendEvent(display_, r.requestor, False, 0, &reply);
          XFlush(display_);
        } else if (e.type == PropertyNotify && sending && parts_ != lastPart_ && e.xproperty.window == reader &&
                   e.xproperty.atom == property && e.xproperty.state == PropertyDelete) {
          const std::size_t n = std::min(part_, text_.size() - sent);
          XChangeProperty(display_, reader, property, utf8_, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text_.data() + sent), static_cast<int>(n));
          XFlush(display_);
          sent += n;
          ++parts_;
          sending = n > 0;
        }
      }
    }
  }

  std::string text_;
  std::size_t part_;
  int lastPart_;
  Display* display_ = nullptr;
  ::Window window_ = 0;
  Atom clipboard_ = 0, utf8_ = 0, incremental_ = 0;
  bool owns_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> lost_{false};
  std::atomic<int> parts_{0};
  std::thread thread_;
};

std::string largeText() {
  std::string text;
  for (int i = 0; text.size() < 3'000'000; ++i) {
    text += "    :Narrator: \"Line " + std::to_string(i) + " of the chapter, caf\xC3\xA9 and all.\"\n";
  }
  return text;
}

// A selection of this test process's own: tests run side by side on one
// display, and the clipboard is one for all of them.
std::string privateSelection() { return "MIRVEL_TEST_SELECTION_" + std::to_string(::getpid()); }

// A text sent in parts is read whole, byte for byte.
TEST(X11Clipboard, ATextSentInPartsIsReadWhole) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const std::string text = largeText();
  PartsOwner owner(privateSelection(), text, 65536);
  ASSERT_TRUE(owner.owns());
  const auto read = platform::readX11Selection(privateSelection().c_str(), std::chrono::seconds(2));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), text.size());
  EXPECT_TRUE(*read == text);
  EXPECT_GT(owner.partsSent(), 40);
}

// The desktop clipboard takes such a text where SDL alone reads nothing. The
// clipboard is the display's: the test has a display of its own.
TEST(X11Clipboard, ThePasteOfATextSentInPartsIsWhole) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ASSERT_EQ(testsupport::useOwnDisplay(), "");
  const std::string text = largeText();
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  PartsOwner owner("CLIPBOARD", text, 65536);
  ASSERT_TRUE(owner.owns());
  platform::SdlClipboard clipboard;
  const auto read = clipboard.getText();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  EXPECT_FALSE(owner.lost());
  ASSERT_TRUE(read);
  EXPECT_TRUE(*read == text);
}

// An owner that stops half way gives no text rather than a part of one, and
// the reader does not wait for it much longer than its patience.
TEST(X11Clipboard, AnUnfinishedTextGivesNothing) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  PartsOwner owner(privateSelection(), largeText(), 65536, 5);
  ASSERT_TRUE(owner.owns());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::readX11Selection(privateSelection().c_str(), std::chrono::milliseconds(300)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(owner.partsSent(), 5);
}
#endif

}  // namespace
