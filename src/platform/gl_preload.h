// Loading the system's OpenGL libraries ahead of the window, on a thread of
// their own.
#pragma once

#include <string>
#include <string_view>
#include <thread>

namespace platform {

// The driver module that a GL vendor library at `vendorPath` uses when the X
// server renders in software (an X server without a GPU, as in CI): the file
// "dri/swrast_dri.so" beside that library. Empty when `vendorPath` has no folder.
std::string softwareDriverBeside(std::string_view vendorPath);

// Starts loading the libraries that the window's OpenGL context needs next:
// the GL library the platform layer opens, the vendor library behind it and
// its driver module (with the code compiler it links). With a software
// renderer loading and binding them is the larger part of a first window's
// creation; on this thread it runs while the platform layer starts and
// connects to the display, and the window then finds them loaded. They stay
// loaded for the process's life, as they would once a context exists. What
// cannot be found is skipped and nothing is reported: the window loads what it
// needs itself as before. The thread is joined when the handle goes; an empty
// handle when no thread could be started (nothing is loaded ahead then).
std::jthread preloadGlLibrariesAsync() noexcept;

}  // namespace platform
