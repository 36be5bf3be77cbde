// Screenshots go through the atomic writer: a failed write keeps the old file.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "rendering/image_codec.h"
#include "support/test_support.h"
#include "utils/atomic_file.h"

namespace {

using testsupport::readAll;
using testsupport::TempDir;

// Fits the writer's rename hook: fails with -1 and errno set and touches neither path, so the old
// target stays in place.
int refuseRename(const char*, const char*) {
  errno = EACCES;
  return -1;
}

TEST(ImageCodec, AScreenshotIsWrittenWholeOrNotAtAll) {
  TempDir dir;
  const std::string target = dir / "shot.png";
  rendering::image::Image img;
  img.width = 3;
  img.height = 2;
  img.rgba = std::vector<unsigned char>(3 * 2 * 4, 0x7f);
  ASSERT_TRUE(rendering::image::writePng(target, img));
  const std::string first = readAll(target);
  auto back = rendering::image::decodePng(
      std::span(reinterpret_cast<const unsigned char*>(first.data()), first.size()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rgba, img.rgba);

  img.rgba.assign(img.rgba.size(), 0x10);
  // auto drops the reference, so this is a copy of the shared call table. The check between swap
  // and restore is an EXPECT, which carries on after a failure, so the refusal can't leak into
  // later tests.
  const auto saved = utils::atomicWriteCalls();
  utils::atomicWriteCalls().rename = refuseRename;
  EXPECT_FALSE(rendering::image::writePng(target, img));
  utils::atomicWriteCalls() = saved;
  EXPECT_EQ(readAll(target), first);
  // The target alone: no temporary file stays behind.
  EXPECT_EQ(dir.entries(), 1u);
}

}  // namespace
