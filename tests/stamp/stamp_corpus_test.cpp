// Stamping never changes what a story does. Every story in the repository is
// copied with its line IDs taken out, stamped by each stamping path (save-time
// stamping, the locale panel's Stamp IDs and Stamp All, formatting with new
// IDs), then compiled and played along the same seeded random walks as the
// original: the transcripts must be the same, and every line must have its ID.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>

#include "backend/pipeline.h"
#include "frontend/ast.h"
#include "locale/locale.h"
#include "module/format.h"
#include "module/module.h"
#include "runtime/transcript.h"
#include "stamp/stamp.h"
#include "support/test_support.h"
#include "utils/random.h"

namespace {

namespace fs = std::filesystem;

// Story sources of the repository, relative to its root: the refused
// stories and the fuzzers' inputs are not stories that play.
std::vector<fs::path> repositorySources() {
  const fs::path root(MIRVEL_SOURCE_DIR);
  std::vector<fs::path> out;
  for (const char* top : {"examples", "tests"}) {
    for (const auto& e : fs::recursive_directory_iterator(root / top)) {
      if (!e.is_regular_file() || e.path().extension() != ".qorl") continue;
      const fs::path relative = fs::relative(e.path(), root);
      if (relative.string().find("/refused/") != std::string::npos) continue;
      out.push_back(relative);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Played {
  bool compiled = false;
  std::vector<runtime::transcript::Outcome> walks;
};

constexpr int kWalks = 6;

// The story compiled from `file`, played from its first bough along kWalks
// seeded random walks (each pick 1 to 3; the story's own randomness seeded
// with the walk's number).
Played play(const fs::path& file) {
  Played out;
  auto made = module::Module::init(file.string());
  if (!made) return out;
  auto bytecode = backend::pipeline::generateBytecode(**made);
  if (!bytecode) return out;
  std::string bough;
  for (const auto& st : (*made)->main_file->statements) {
    if (const auto* b = st.getIf<frontend::ast::BoughStatement>()) {
      bough = std::string(b->name);
      break;
    }
  }
  if (bough.empty()) return out;
  out.compiled = true;
  for (int walk = 1; walk <= kWalks; ++walk) {
    std::mt19937_64 picks(static_cast<std::uint64_t>(walk));
    std::vector<std::size_t> chosen;
    for (int i = 0; i < 40; ++i) chosen.push_back(1 + picks() % 3);
    utils::random::seedThreadGenerator(utils::random::Stream::Builtins, static_cast<std::uint64_t>(walk));
    out.walks.push_back(runtime::transcript::play(*bytecode, bough, chosen));
  }
  return out;
}

// The text without its valid line IDs (a marker and the blank before it).
std::string withoutIds(const std::string& text) {
  static const std::regex marker("[ \\t]@[0-9A-Z]{8}-[0-9A-Z]{8}(?=[ \\t\\r\\n]|$)");
  return std::regex_replace(text, marker, "");
}

// Line numbers out of a trace ("(f.qorl:12)" becomes "(f.qorl)"): the
// formatter lays lines out anew, so a runtime error's lines move.
std::string withoutLineNumbers(const std::string& text) {
  static const std::regex place("(\\.qorl):[0-9]+\\)");
  return std::regex_replace(text, place, "$1)");
}

struct Stamper {
  const char* name;
  stamp::Leaves stamps;  // what it gives an ID
  bool moves_lines;      // it lays the text out anew
  // The stamped text of the file at `path` holding `text`; none when it
  // leaves the file as it is (a text it cannot parse or format).
  std::function<std::optional<std::string>(const fs::path& path, const std::string& text)> run;
};

std::optional<std::string> orNone(Result<std::string> r) {
  if (!r) return std::nullopt;
  return std::move(*r);
}

// Whether every statement the stamper stamps, in the text of `file`, has a
// valid ID; the first that has none is named in `missing`.
bool fullyStamped(const fs::path& file, stamp::Leaves leaves, std::string& missing) {
  auto made = module::Module::init(file.string());
  if (!made) return true;
  module::File& f = *(*made)->main_file;
  if (!f.loadSource() || !f.buildTree(/*checkIncludes=*/false) || !f.tree_built) return true;
  auto leaf = [&](const frontend::ast::Statement& s) -> Result<void> {
    // A marker that is not an ID is the writer's text, left as written.
    if (stamp::markerOf(s).token) return {};
    missing = file.filename().string() + ":" + std::to_string(s.token.line);
    return std::unexpected(Error::MissingStamp);
  };
  return static_cast<bool>(stamp::walk(f.statements, leaves, leaf));
}

TEST(StampCorpus, StampedStoriesPlayAsBefore) {
  const std::vector<Stamper> stampers = {
      {"save-time stamping", stamp::Leaves::stampable, false,
       [](const fs::path&, const std::string& text) { return orNone(stamp::Stamp::stampText(text)); }},
      {"Stamp IDs and Stamp All", stamp::Leaves::localizable, false,
       [](const fs::path&, const std::string& text) { return orNone(locale::Locale::validateText(text)); }},
      {"formatting with new IDs", stamp::Leaves::stampable, true,
       [](const fs::path& path, const std::string&) {
         frontend::formatter::Options options;
         options.add_missing_ids = true;
         return orNone(module::format::formatPath(path.string(), options));
       }},
  };
  const fs::path root(MIRVEL_SOURCE_DIR);
  const std::vector<fs::path> sources = repositorySources();
  ASSERT_GT(sources.size(), 30u);
  std::vector<std::pair<fs::path, Played>> stories;
  for (const fs::path& relative : sources) {
    Played original = play(root / relative);
    if (original.compiled) stories.emplace_back(relative, std::move(original));
  }
  ASSERT_GT(stories.size(), 20u);
  for (const Stamper& stamper : stampers) {
    SCOPED_TRACE(stamper.name);
    // The whole tree is copied, so includes are found as in the repository.
    testsupport::TempDir copy;
    const fs::path to(copy.path());
    std::size_t stamped = 0;
    for (const fs::path& relative : sources) {
      fs::create_directories((to / relative).parent_path());
      const std::string bare = withoutIds(testsupport::readAll(root / relative));
      testsupport::writeAll(to / relative, bare);
      if (auto out = stamper.run(to / relative, bare)) {
        testsupport::writeAll(to / relative, *out);
        stamped += *out != bare;
        std::string missing;
        EXPECT_TRUE(fullyStamped(to / relative, stamper.stamps, missing)) << "no ID at " << missing;
      }
    }
    EXPECT_GT(stamped, 20u);
    for (const auto& [relative, original] : stories) {
      SCOPED_TRACE(relative.string());
      const Played now = play(to / relative);
      ASSERT_TRUE(now.compiled) << testsupport::readAll(to / relative);
      ASSERT_EQ(now.walks.size(), original.walks.size());
      for (std::size_t w = 0; w < now.walks.size(); ++w) {
        EXPECT_EQ(now.walks[w].out, original.walks[w].out) << "walk " << w + 1;
        if (stamper.moves_lines) {
          EXPECT_EQ(withoutLineNumbers(now.walks[w].err), withoutLineNumbers(original.walks[w].err)) << "walk " << w + 1;
        } else {
          EXPECT_EQ(now.walks[w].err, original.walks[w].err) << "walk " << w + 1;
        }
        EXPECT_EQ(now.walks[w].status, original.walks[w].status) << "walk " << w + 1;
      }
    }
  }
}

}  // namespace
