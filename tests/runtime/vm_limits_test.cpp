// Stories at the machine's limits: more locals and anchors than the operand
// stack's own size, and a switch whose prong diverts out again and again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "backend/pipeline.h"
#include "module/module.h"
#include "runtime/transcript.h"
#include "runtime/vm.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct Played {
  std::string out;
  std::string err;
  std::size_t stackCount = 0;  // operand values left when the story stopped
};

Played play(const std::string& source, const std::string& bough) {
  // A folder of its own: ctest runs this file's tests at the same time.
  const testsupport::TempDir folder;
  const fs::path dir = folder.path();
  std::ofstream(dir / "s.qorl", std::ios::trunc) << source;
  auto mod = module::Module::init((dir / "s.qorl").string());
  EXPECT_TRUE(mod);
  auto bc = backend::pipeline::generateBytecode(**mod);
  EXPECT_TRUE(bc);
  EXPECT_TRUE((*mod)->errors.empty());
  Played played;
  runtime::transcript::Hooks hooks;
  hooks.afterStop = [&](runtime::vm::Vm& m, runtime::transcript::Outcome&) { played.stackCount = m.stack.count; };
  const auto outcome = runtime::transcript::play(*bc, bough, {}, hooks);
  played.out = outcome.out;
  played.err = outcome.err;
  return played;
}

TEST(VmLimits, MoreLocalsAndAnchorsThanTheStackHoldsStart) {
  std::string source = "=== start {\n";
  for (int i = 0; i < 5000; ++i) source += "  var v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  source += "  :: \"{v4999} {v0}\"\n  => b4999\n}\n";
  for (int i = 0; i < 5000; ++i) source += "=== b" + std::to_string(i) + " {\n  :: \"b" + std::to_string(i) + "\"\n}\n";
  const auto played = play(source, "start");
  EXPECT_EQ(played.out, "4999 0\nb4999\n-- end --\n");
  EXPECT_EQ(played.err, "");
}

TEST(VmLimits, ASwitchProngDivertingOutLeavesNoSubjectBehind) {
  // The subject stays on the stack while the prongs are tried; a divert out
  // of a prong must not leave one behind per pass.
  auto story = [](int passes) {
    return "var n = 0\n=== loop {\n  n += 1\n  switch n {\n    " + std::to_string(passes) +
           ": :: \"done\",\n    else: => loop\n  }\n}\n";
  };
  const auto few = play(story(3), "loop");
  const auto many = play(story(300), "loop");
  EXPECT_EQ(few.out, "done\n-- end --\n");
  EXPECT_EQ(many.out, "done\n-- end --\n");
  EXPECT_EQ(many.err, "");
  EXPECT_EQ(many.stackCount, few.stackCount);
}

}  // namespace
