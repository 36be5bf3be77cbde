#include "platform/gl_preload.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <new>
#include <system_error>

namespace platform {

namespace {

// The names and flags the loaders use themselves, so that their own opens
// find the same objects already there: the platform layer opens the GL
// library for the window, the GL dispatch opens its vendor library, and that
// one opens its driver module.
constexpr const char* kGlLibrary = "libGL.so.1";
constexpr const char* kGlVendorLibrary = "libGLX_mesa.so.0";

void preloadGlLibraries() noexcept {
  // The handles are kept on purpose: unloading the libraries again would undo
  // the work, and the window's context holds them for the process's life.
  if (::dlopen(kGlLibrary, RTLD_NOW | RTLD_LOCAL) == nullptr) return;
  void* vendor = ::dlopen(kGlVendorLibrary, RTLD_LAZY | RTLD_LOCAL);
  if (vendor == nullptr) return;
  link_map* map = nullptr;
  if (::dlinfo(vendor, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return;
  std::string driver;
  try {
    driver = softwareDriverBeside(map->l_name);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (driver.empty() || ::access(driver.c_str(), R_OK) != 0) return;
  (void)::dlopen(driver.c_str(), RTLD_NOW | RTLD_GLOBAL);
}

}  // namespace

std::string softwareDriverBeside(std::string_view vendorPath) {
  const std::size_t slash = vendorPath.rfind('/');
  if (slash == std::string_view::npos) return {};
  std::string driver(vendorPath.substr(0, slash + 1));
  driver += "dri/swrast_dri.so";
  return driver;
}

std::jthread preloadGlLibrariesAsync() noexcept {
  try {
    return std::jthread([] { preloadGlLibraries(); });
  } catch (const std::system_error&) {
    return {};
  }
}

}  // namespace platform
