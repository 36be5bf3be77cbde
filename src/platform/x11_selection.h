// The X clipboard read with the window system's own requests, for the texts
// SDL cannot take: an owner may hand a large text over in parts (the
// incremental transfer), which SDL does not follow and gives up on.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// The largest text taken; an owner offering more gets no answer.
inline constexpr std::size_t kLargestSelection = std::size_t{256} << 20;

// The CLIPBOARD selection's text as UTF-8, read through a connection of its
// own to the display the environment names, whole or in the parts its owner
// sends. None when there is no display or no owner, when the owner has no
// text, sends none within `patience` of a request or of its last part, or
// offers more than kLargestSelection. The owner must not be this thread's
// own window: nothing would answer while the thread waits.
std::optional<std::string> readX11Clipboard(std::chrono::milliseconds patience);
// The same for the selection of the given name.
std::optional<std::string> readX11Selection(const char* selection, std::chrono::milliseconds patience);
// Whether readX11Clipboard can read anything: false in a build without the
// window system's library.
bool readsX11Clipboard() noexcept;

}  // namespace platform
