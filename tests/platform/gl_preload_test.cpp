#include "platform/gl_preload.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

namespace {

// Whether a file whose name starts with `name` is mapped into this process
// (maps name the file the links lead to: libGL.so.1 is libGL.so.1.7.0).
bool mapped(std::string_view name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::size_t slash = line.rfind('/');
    if (slash != std::string::npos && std::string_view(line).substr(slash + 1).starts_with(name)) return true;
  }
  return false;
}

}  // namespace

TEST(GlPreload, SoftwareDriverIsLookedForInTheDriverFolderBesideTheVendorLibrary) {
  struct Case {
    std::string_view vendor;
    std::string_view driver;
  };
  const Case cases[] = {
      {"/usr/lib/x86_64-linux-gnu/libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"},
      {"/libGLX_mesa.so.0", "/dri/swrast_dri.so"},
      {"/opt/gl/lib/", "/opt/gl/lib/dri/swrast_dri.so"},
      {"libGLX_mesa.so.0", ""},  // no folder: nothing to look for
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::softwareDriverBeside(c.vendor), c.driver) << c.vendor;
}

// The libraries a window's context needs are in the process once the thread
// is done, without any window or SDL: the window's own loading then finds them.
TEST(GlPreload, LoadsTheGlLibraryAndTheSoftwareDriverAheadOfAnyWindow) {
  if (mapped("libGL.so.1") || mapped("swrast_dri.so")) GTEST_SKIP() << "a window of this process loaded them already";
  void* vendor = ::dlopen("libGLX_mesa.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (vendor == nullptr) GTEST_SKIP() << "no Mesa GL here";
  ::dlclose(vendor);
  {
    const std::jthread loading = platform::preloadGlLibrariesAsync();
    ASSERT_TRUE(loading.joinable());
  }
  EXPECT_TRUE(mapped("libGL.so.1"));
  EXPECT_TRUE(mapped("libGLX_mesa.so.0"));
  EXPECT_TRUE(mapped("swrast_dri.so"));
  // Loaded, not merely looked at: opening it again without loading finds it.
  EXPECT_NE(::dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD), nullptr);
}
