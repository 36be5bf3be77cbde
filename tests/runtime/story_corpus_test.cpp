// Every story in tests/stories is compiled and played; what the host sees must
// match the recorded transcript NAME.out (and NAME.err, the help and trace of a
// runtime error). A line "// run: ARGS" gives --bough, --choose and --seed as
// the harness takes them. MIRVEL_UPDATE_STORIES=1 records the
// transcripts anew instead of comparing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backend/compiler.h"
#include "frontend/error.h"
#include "frontend/ast.h"
#include "backend/pipeline.h"
#include "module/module.h"
#include "runtime/transcript.h"
#include "utils/random.h"
#include "support/run_header.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using testsupport::RunArgs;

std::vector<fs::path> corpus() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(MIRVEL_SOURCE_DIR) / "tests" / "stories")) {
    if (e.path().extension() == ".qorl") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(StoryCorpus, TranscriptsMatch) {
  const bool stress = std::getenv("MIRVEL_GC_STRESS") != nullptr;
  const bool update = std::getenv("MIRVEL_UPDATE_STORIES") != nullptr;
  const auto files = corpus();
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const RunArgs args = testsupport::runHeader(readFile(file)).value_or(RunArgs{});
    auto mod = module::Module::init(file.string());
    ASSERT_TRUE(mod);
    auto bytecode = backend::pipeline::generateBytecode(**mod);
    ASSERT_TRUE(bytecode) << errorName(bytecode.error());
    std::string bough = args.bough.value_or("");
    if (!args.bough) {
      for (const auto& st : (*mod)->main_file->statements) {
        if (const auto* b = st.getIf<frontend::ast::BoughStatement>()) {
          bough = std::string(b->name);
          break;
        }
      }
    }
    if (args.seed) utils::random::seedThreadGenerator(utils::random::Stream::Builtins, *args.seed);
    const auto outcome = runtime::transcript::play(*bytecode, bough, args.picks, {}, stress);
    fs::path out = file, err = file;
    out.replace_extension(".out");
    err.replace_extension(".err");
    if (update) {
      std::ofstream(out, std::ios::binary) << outcome.out;
      if (!outcome.err.empty()) std::ofstream(err, std::ios::binary) << outcome.err;
      continue;
    }
    EXPECT_EQ(outcome.out, readFile(out));
    EXPECT_EQ(outcome.err, fs::exists(err) ? readFile(err) : "");
    EXPECT_EQ(outcome.status, outcome.out.find("-- error: ") != std::string::npos ? 3 : 0);
  }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// Every story in tests/stories/refused is refused: its diagnostics, listed
// without colour as `qorl check` lists them (every file parsed, then the
// story compiled when no file had errors), must match NAME.check. Files the
// stories include live in refused/parts. MIRVEL_UPDATE_STORIES=1 records
// the listings anew.
std::string checkListing(const fs::path& file) {
  auto made = module::Module::init(file.string());
  if (!made) return "cannot load: " + std::string(errorName(made.error()));
  module::Module& m = **made;
  if (auto r = m.main_file->loadSource(); !r) return "cannot read: " + std::string(errorName(r.error()));
  if (auto r = m.resolveIncludes(); !r) return "cannot follow includes: " + std::string(errorName(r.error()));
  bool failed = false;
  for (auto* f : m.files) {
    if (auto r = f->buildTree(); !r) failed = true;
  }
  for (const auto& e : m.errors) failed = failed || e.severity == frontend::error::Severity::error;
  if (!failed) {
    std::size_t bytes = 0;
    for (const auto* f : m.files)
      if (f->source) bytes += f->source->size();
    (void)backend::compiler::compileModule(m, bytes);
  }
  std::ostringstream listing;
  (void)m.writeErrors(listing, module::Module::Colour::off);
  return listing.str();
}

TEST(StoryCorpus, RefusedStoriesListTheirDiagnostics) {
  const bool update = std::getenv("MIRVEL_UPDATE_STORIES") != nullptr;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(MIRVEL_SOURCE_DIR) / "tests" / "stories" / "refused")) {
    if (e.path().extension() == ".qorl") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string listing = checkListing(file);
    fs::path expected = file;
    expected.replace_extension(".check");
    if (update) {
      std::ofstream(expected, std::ios::binary) << listing;
      continue;
    }
    EXPECT_NE(listing.find("error: "), std::string::npos) << "not refused:\n" << listing;
    EXPECT_EQ(listing, readFile(expected));
  }
}

}  // namespace
