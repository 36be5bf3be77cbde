// Colours of a followed text after its edits: whatever slice is re-parsed,
// they are those of the whole text parsed anew, and an edit inside one
// statement of a long text parses only the statements around it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analysis/symbol_index.h"
#include "editor/file_loader.h"
#include "editor/semantic_follower.h"
#include "support/test_support.h"

namespace {

using editor::SemanticFollower;
using editor::TextEdit;

std::string gardenStory(int scenes) {
  std::string story = "// the garden\nvar mood = 1\nfn cheer |x| {\n    return x + mood\n}\n";
  for (int i = 0; i < scenes; ++i) {
    const std::string n = std::to_string(i);
    story += "=== scene" + n + " {\n    :Mara: \"Step " + n + "\"\n    mood = cheer(mood)\n}\n";
  }
  story += "if mood > 1 {\n    mood = 2\n}\nels\nvar last = cheer(mood)\n";
  return story;
}

// An edit at the first occurrence of `near` (the text's end when empty),
// moved on by `offset`.
struct FollowedEdit {
  std::string near;
  std::size_t offset = 0;
  std::size_t removed = 0;
  std::string inserted;
};

TextEdit resolveEdit(const std::string& text, const FollowedEdit& e) {
  const std::size_t found = e.near.empty() ? text.size() : text.find(e.near);
  EXPECT_NE(found, std::string::npos) << e.near;
  return TextEdit{std::min(found + e.offset, text.size()), e.removed, e.inserted};
}

struct FollowCase {
  const char* what;
  std::vector<std::vector<FollowedEdit>> steps;  // each step's edits applied together, then coloured
  bool partial;                          // the last colouring re-parsed only a slice
};

TEST(SemanticFollower, ColoursAsTheWholeTextParsedAgain) {
  const FollowCase cases[] = {
      {"a letter typed into a dialogue line", {{{"Step 20", 5, 0, "x"}}}, true},
      {"a name typed before the leading comment", {{{"", 0, 0, "x"}}, {{"x", 0, 0, "y"}}}, true},
      {"a line added inside a scene moves the later colours",
       {{{"mood = cheer(mood)\n}\n=== scene31", 19, 0, "    mood = cheer(2)\n"}}},
       true},
      {"a scene removed whole", {{{"=== scene40 {", 0, 60, ""}}}, true},
      {"scenes joined on one line", {{{"}\n=== scene12", 1, 1, ""}}, {{"}=== scene12", 1, 0, " "}}}, true},
      {"a parameter renamed inside the function", {{{"|x|", 1, 1, "level"}}, {{"x + mood", 0, 1, "level"}}},
       true},
      {"an edit in the last statement", {{{"", 0, 0, "\nvar extra = cheer(last)"}}}, true},
      {"an edit in the first statement", {{{"var mood", 4, 4, "temper"}}}, true},
      {"els becomes else after the if", {{{"\nels\n", 4, 0, "e {}"}}}, true},
      {"two edits at once, a scene apart", {{{"Step 30\"", 5, 0, "3"}, {"Step 32", 0, 0, "x"}}}, true},
      {"a brace removed, then put back",
       {{{"}\n=== scene25", 0, 1, ""}}, {{"\n=== scene25", 0, 0, "}"}}},
       true},
      {"a byte-order mark at a line's start", {{{"=== scene7 {", 0, 0, "\xEF\xBB\xBF"}}}, false},
      {"everything removed", {{{"// the garden", 0, std::string::npos, ""}}}, false},
  };
  for (const FollowCase& c : cases) {
    SemanticFollower follower;
    std::string text = gardenStory(60);
    follower.reset(text);
    ASSERT_TRUE(follower.colour()) << c.what;
    std::optional<SemanticFollower::Tokens> got;
    for (const auto& step : c.steps) {
      std::vector<TextEdit> edits;
      for (const FollowedEdit& e : step) {
        TextEdit edit = resolveEdit(text, e);
        edit.removed = std::min(edit.removed, text.size() - edit.at);
        text.replace(edit.at, edit.removed, edit.inserted);
        edits.push_back(std::move(edit));
      }
      ASSERT_TRUE(follower.apply(edits)) << c.what;
      ASSERT_EQ(follower.text(), text) << c.what;
      got = follower.colour();
      const auto whole = analysis::SymbolIndex::semanticTokensOf(text);
      ASSERT_EQ(got.has_value(), whole.has_value()) << c.what;
      if (whole) {
        EXPECT_EQ(*got, *whole) << c.what;
      }
    }
    EXPECT_EQ(follower.lastWasPartial(), c.partial) << c.what;
    if (c.partial) {
      EXPECT_LT(follower.lastParsedBytes() * 10, text.size()) << c.what;
    }
  }
}

// While the text stays broken, `colourSoon` parses the edit's statements
// and leaves the whole text to `colour`: typing through a broken story does
// not parse the whole story at every key.
TEST(SemanticFollower, ABrokenTextIsParsedWholeOnlyWhenAsked) {
  std::string text = gardenStory(400);
  const auto edit = [&text](SemanticFollower& follower, std::string_view near, std::size_t removed,
                            std::string inserted) {
    const TextEdit e{text.find(near), removed, std::move(inserted)};
    text.replace(e.at, e.removed, e.inserted);
    const std::vector<TextEdit> edits{e};
    EXPECT_TRUE(follower.apply(edits));
  };

  SemanticFollower follower;
  follower.reset(text);
  ASSERT_TRUE(follower.colourSoon());
  edit(follower, "Step 10\"", 0, "\"");  // an unclosed string
  EXPECT_FALSE(follower.colourSoon());
  EXPECT_EQ(follower.lastParsedBytes(), text.size()) << "the first failure is the whole text's";
  EXPECT_FALSE(follower.wholeWaits());

  edit(follower, "Step 10\"", 0, "x");  // still broken
  EXPECT_FALSE(follower.colourSoon());
  EXPECT_TRUE(follower.wholeWaits());
  EXPECT_LT(follower.lastParsedBytes(), text.size() / 10) << "only the slice";
  EXPECT_FALSE(follower.colour());
  EXPECT_EQ(follower.lastParsedBytes(), text.size());
  EXPECT_FALSE(follower.wholeWaits());

  edit(follower, "\"\"xStep 10", 1, "");  // mended
  const auto mended = follower.colourSoon();
  ASSERT_TRUE(mended);
  EXPECT_TRUE(follower.lastWasPartial());
  EXPECT_EQ(*mended, *analysis::SymbolIndex::semanticTokensOf(text));

  // Never parsed cleanly: nothing to slice, so nothing is parsed until asked.
  text.insert(text.find("Step 3\""), "\"");
  SemanticFollower opened;
  opened.reset(text);
  EXPECT_FALSE(opened.colourSoon());
  edit(opened, "Step 300", 0, "x");  // still broken
  EXPECT_FALSE(opened.colourSoon());
  EXPECT_TRUE(opened.wholeWaits());
  EXPECT_EQ(opened.lastParsedBytes(), 0u);
  edit(opened, "\"\"Step 3", 1, "");  // mended
  EXPECT_FALSE(opened.colourSoon());
  EXPECT_TRUE(opened.wholeWaits());
  EXPECT_EQ(opened.colour(), analysis::SymbolIndex::semanticTokensOf(text));
}

// A text with an error keeps the last clean parse and the edits since: the
// edit that mends it re-parses the statements around everything changed.
TEST(SemanticFollower, MendsAnErrorAcrossSeveralEdits) {
  std::string text = gardenStory(80);
  SemanticFollower follower;
  follower.reset(text);
  ASSERT_TRUE(follower.colour());
  const auto edit = [&](std::string_view near, std::size_t offset, std::size_t removed, std::string inserted) {
    const TextEdit e{text.find(near) + offset, removed, std::move(inserted)};
    text.replace(e.at, e.removed, e.inserted);
    const std::vector<TextEdit> edits{e};
    EXPECT_TRUE(follower.apply(edits));
    return follower.colour();
  };
  EXPECT_FALSE(edit("Step 10\"", 0, 0, "\"")) << "an unclosed string";
  EXPECT_FALSE(edit("Step 70", 0, 0, "mood = ")) << "still unclosed";
  const auto mended = edit("\"\"Step 10", 0, 1, "");
  ASSERT_TRUE(mended);
  EXPECT_TRUE(follower.lastWasPartial());
  EXPECT_EQ(*mended, *analysis::SymbolIndex::semanticTokensOf(text));

  // An edit past the end is not of this text: the follower lets it go.
  const std::vector<TextEdit> past{{text.size() + 1, 0, "x"}};
  EXPECT_FALSE(follower.apply(past));
  EXPECT_FALSE(follower.following());
  EXPECT_FALSE(follower.colour());
}

// The follower reads the text it is given in place and keeps its edits
// beside it: seeded runs of edits anywhere (splitting, joining and removing
// runs of the text, typing on at one place) read back as the same edits made
// to a plain string, the given text is never written, and past the piece
// limit the text is joined into one of the follower's own.
// MIRVEL_SEED=N runs one seed.
TEST(SemanticFollower, EditsReadBackOverTheGivenText) {
  const auto run = [](std::uint32_t seed) {
    SCOPED_TRACE("MIRVEL_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    const auto given = std::make_shared<const std::string>(gardenStory(300));
    const std::string original = *given;
    std::string model = original;
    SemanticFollower follower;
    follower.reset(given);
    const auto pick = [&](std::size_t below) { return std::uniform_int_distribution<std::size_t>(0, below)(rng); };
    std::size_t typing = pick(model.size());
    for (int step = 0; step < 400; ++step) {
      std::vector<TextEdit> edits;
      for (std::size_t k = pick(2) + 1; k > 0; --k) {
        TextEdit e;
        if (pick(3) == 0) {  // typing on where the last key went
          typing = std::min(typing, model.size());
          e = TextEdit{typing, 0, std::string(1, "ab \n}"[pick(4)])};
        } else {
          e.at = pick(model.size());
          e.removed = std::min(pick(12), model.size() - e.at);
          e.inserted = std::string(pick(3), "xy\n"[pick(2)]);
        }
        typing = e.at + e.inserted.size();
        model.replace(e.at, e.removed, e.inserted);
        edits.push_back(std::move(e));
      }
      ASSERT_TRUE(follower.apply(edits)) << step;
      ASSERT_EQ(follower.text(), model) << step;
    }
    EXPECT_TRUE(follower.readsGivenText(given.get()));
    EXPECT_EQ(*given, original);
    // The colours of the text as it is, parsed whole (a clean text) or none.
    EXPECT_EQ(follower.colour(), analysis::SymbolIndex::semanticTokensOf(model));
  };
  if (testsupport::forEachSeed(20, run) || HasFatalFailure()) return;

  // Scattered edits past the piece limit: one text of its own, still right.
  const auto given = std::make_shared<const std::string>(gardenStory(1000));
  std::string model = *given;
  SemanticFollower follower;
  follower.reset(given);
  for (std::size_t i = 0; i <= SemanticFollower::kMaxPieces; ++i) {
    const std::size_t at = (i * 7919) % model.size();
    const std::vector<TextEdit> edits{{at, 1, "z"}};
    model.replace(at, 1, "z");
    ASSERT_TRUE(follower.apply(edits));
  }
  EXPECT_FALSE(follower.readsGivenText(given.get()));
  EXPECT_EQ(follower.text(), model);
}

// A loaded story's bytes are held once: the buffer's lines read the file's
// bytes in place and the semantic colouring is handed the same bytes, which
// its edits leave as they are. A CR LF file's bytes are not the buffer's
// text, so the colouring gets that text instead.
TEST(SemanticFollower, ALoadedStoryIsSharedWithTheBufferLines) {
  struct Case {
    const char* what;
    std::string file;
    bool shared;
  };
  const std::string story = gardenStory(20);
  std::string crlf;
  for (const char c : story) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const Case cases[] = {{"LF ends", story, true}, {"CR LF ends", crlf, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    const std::string path = dir / "story.qorl";
    testsupport::writeAll(path, c.file);
    editor::FileLoader loader;
    loader.post(1, path, true);
    std::optional<editor::FileLoader::Text> text;
    std::optional<editor::FileLoader::Colours> colours;
    while (!text || !colours) {
      if (!text) text = loader.takeText();
      if (!colours) colours = loader.takeColours();
      if (!text || !colours) std::this_thread::yield();
    }
    ASSERT_TRUE(text->buffer);
    const core::TextBuffer& buffer = **text->buffer;
    ASSERT_TRUE(colours->semantic_text);
    EXPECT_EQ(*colours->semantic_text, buffer.text());
    EXPECT_EQ(buffer.lines().sharedBlock().get() == colours->semantic_text.get(), c.shared);

    SemanticFollower follower;
    follower.reset(colours->semantic_text);
    std::string edited = buffer.text();
    const std::vector<TextEdit> edits{{edited.find("Step 7"), 0, "Slow "}, {0, 0, "// read\n"}};
    for (const TextEdit& e : edits) edited.replace(e.at, e.removed, e.inserted);
    ASSERT_TRUE(follower.apply(edits));
    EXPECT_TRUE(follower.readsGivenText(colours->semantic_text.get()));
    EXPECT_EQ(*colours->semantic_text, buffer.text()) << "the shared bytes are never written";
    EXPECT_EQ(follower.colour(), analysis::SymbolIndex::semanticTokensOf(edited));
  }
}

}  // namespace

namespace {

// The colours handed out are the very list the follower keeps for its next
// slice, not a copy of it: a long story's colours are held once, by the
// follower and the index together. A list handed out never changes: an edit
// makes a new one, and the old stays as it was for whoever still holds it.
TEST(SemanticFollower, HandsOutTheTokensItKeepsWithoutCopying) {
  std::string text = gardenStory(40);
  SemanticFollower follower;
  follower.reset(text);
  const auto first = follower.colour();
  ASSERT_TRUE(first && !first->empty());
  EXPECT_FALSE(first->sole()) << "the follower keeps the same list";
  const auto again = follower.colour();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->sameList(*first));

  const std::vector<analysis::SymbolIndex::SemanticToken> before = first->toVector();
  const TextEdit e{text.find("Step 7\""), 0, "mood "};
  text.replace(e.at, e.removed, e.inserted);
  ASSERT_TRUE(follower.apply(std::vector<TextEdit>{e}));
  const auto next = follower.colour();
  ASSERT_TRUE(next);
  EXPECT_TRUE(follower.lastWasPartial());
  EXPECT_EQ(*next, *analysis::SymbolIndex::semanticTokensOf(text));
  EXPECT_FALSE(next->sameList(*first));
  EXPECT_EQ(*first, before);
}

}  // namespace
