// The semantic colouring thread: results arrive, freeing old tokens on the
// thread does not hold up the parses posted around it, and a text followed
// through its edits is coloured as the same text posted whole; a broken text
// is parsed whole only once its edits settle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "editor/semantic_worker.h"
#include "editor/text_edits.h"
#include "support/test_support.h"

namespace {

using editor::SemanticWorker;
using editor::TextEdit;
using editor::TextEditLog;

std::optional<SemanticWorker::Result> waitFor(SemanticWorker& worker) {
  for (int i = 0; i < 5000; ++i) {
    if (auto r = worker.take()) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

TEST(SemanticWorker, ParsesWhatIsPostedAroundTokensItFrees) {
  std::string story = "var mood = 1\n=== opening {\n";
  for (int i = 0; i < 200; ++i) story += "    :Mara: \"Step " + std::to_string(i) + "\"\n    mood += 1\n";
  story += "}\n";
  SemanticWorker worker;
  worker.post("a.qorl", story);
  auto first = waitFor(worker);
  ASSERT_TRUE(first);
  ASSERT_FALSE(first->tokens.empty());
  const auto count = first->tokens.size();

  // Old tokens handed back while a parse is posted: both are done, in any order.
  worker.dispose(std::move(first->tokens));
  worker.post("a.qorl", story + "var extra = 2\n");
  auto second = waitFor(worker);
  ASSERT_TRUE(second);
  EXPECT_GT(second->tokens.size(), count);
  EXPECT_EQ(second->path, "a.qorl");

  // Garbage left at the end is freed with the worker.
  worker.dispose(std::move(second->tokens));
  worker.dispose({});
}

// The last result once nothing waits or runs.
std::optional<SemanticWorker::Result> settle(SemanticWorker& worker) {
  std::optional<SemanticWorker::Result> last;
  for (int i = 0; i < 10000; ++i) {
    if (auto r = worker.take()) last = std::move(r);
    if (!worker.busy()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (auto r = worker.take()) last = std::move(r);
  return last;
}

std::string storyOf(int scenes) {
  std::string story = "var mood = 1\nfn cheer |x| {\n    return x + mood\n}\n";
  for (int i = 0; i < scenes; ++i) {
    const std::string n = std::to_string(i);
    story += "=== scene" + n + " {\n    :Mara: \"Step " + n + "\"\n    mood = cheer(mood)\n}\n";
  }
  return story;
}

TEST(TextEditLog, ReplaysEditsAndFallsBackToTheWholeText) {
  std::string text = "abc\ndef";
  TextEditLog log;
  log.add(0, 1, "x");
  EXPECT_TRUE(log.take().whole) << "nothing taken yet: the text goes whole";
  const std::string copy = text;
  log.add(1, 0, "12");  // "a12bc\ndef"
  text.replace(1, 0, "12");
  log.add(4, 3, "");  // "a12b\ndef" -> "a12bef"
  text.replace(4, 3, "");
  auto taken = log.take();
  ASSERT_FALSE(taken.whole);
  std::string followed = copy;
  ASSERT_TRUE(TextEditLog::apply(followed, taken.edits));
  EXPECT_EQ(followed, text);
  EXPECT_TRUE(log.take().edits.empty());
  // An edit past the end does not apply.
  EXPECT_FALSE(TextEditLog::apply(followed, std::vector<TextEdit>{{followed.size(), 1, ""}}));
  // Too many edits cost more than the text: whole again.
  for (std::size_t i = 0; i <= TextEditLog::kMaxEdits; ++i) log.add(0, 0, "");
  EXPECT_TRUE(log.take().whole);
  log.add(0, 0, "y");
  log.replaced();
  EXPECT_TRUE(log.take().whole);
}

// Edits posted while a parse runs wait, are applied together, and the
// colours of the text they give are those of that text parsed whole.
TEST(SemanticWorker, FollowsATextThroughItsEdits) {
  std::string text = storyOf(400);
  SemanticWorker worker;
  EXPECT_FALSE(worker.postEdits("a.qorl", {{0, 0, "x"}})) << "nothing followed yet";
  worker.post("a.qorl", text);
  EXPECT_FALSE(worker.postEdits("b.qorl", {{0, 0, "x"}})) << "another path";

  // Each edit at the first occurrence of `near` (the end when null), moved
  // on by `offset`.
  struct Step {
    const char* what;
    const char* near;
    std::size_t offset;
    std::size_t removed;
    std::string inserted;
    bool wait;  // let the parse of the text so far finish first
  } steps[] = {
      {"rename the variable's declaration", "mood", 0, 4, "temper", false},
      {"a letter typed into a use", "mood = cheer", 0, 0, "x", false},
      {"a new declaration at the end", nullptr, 0, 0, "\nvar extra = cheer(2)", true},
      {"a line joined to the one before", "\n    return", 0, 1, "", false},
      {"a parameter renamed", "|x|", 1, 1, "level", true},
  };
  std::optional<SemanticWorker::Result> last;
  for (const Step& s : steps) {
    const std::size_t at = s.near ? text.find(s.near) + s.offset : text.size();
    ASSERT_LE(at, text.size()) << s.what;
    text.replace(at, s.removed, s.inserted);
    ASSERT_TRUE(worker.postEdits("a.qorl", {{at, s.removed, s.inserted}})) << s.what;
    if (s.wait) {
      last = settle(worker);
      ASSERT_TRUE(last) << s.what;
    }
  }
  if (auto r = settle(worker)) last = std::move(r);
  ASSERT_TRUE(last);
  const auto whole = analysis::SymbolIndex::semanticTokensOf(text);
  ASSERT_TRUE(whole);
  EXPECT_EQ(last->tokens, *whole);
  EXPECT_EQ(last->path, "a.qorl");

  // After a discard the worker no longer follows: the next text goes whole.
  worker.discard();
  EXPECT_FALSE(worker.postEdits("a.qorl", {{0, 0, "x"}}));
  // Edits that do not fit the text followed stop the following too.
  worker.post("a.qorl", "var a = 1\n");
  ASSERT_TRUE(settle(worker));
  ASSERT_TRUE(worker.postEdits("a.qorl", {{100, 1, ""}}));
  EXPECT_FALSE(settle(worker));
  EXPECT_FALSE(worker.postEdits("a.qorl", {{0, 0, "x"}}));
}

// A broken text is parsed whole once its edits settle: the edit that mends
// it, when its statements alone cannot show that, is coloured a moment
// later, as the same text posted whole.
TEST(SemanticWorker, ParsesABrokenTextWholeOnceItsEditsSettle) {
  std::string text = storyOf(400);
  const std::size_t stray = text.find("Step 7\"");
  text.insert(stray, "\"");  // an unclosed string
  SemanticWorker worker;
  std::atomic<int> done{0};
  worker.on_done = [&done] { ++done; };
  worker.post("a.qorl", text);
  EXPECT_FALSE(settle(worker)) << "broken";
  EXPECT_EQ(done.load(), 0);
  for (const char* typed : {"a", "b", "c"}) {
    const std::size_t at = text.find("Step 300");
    text.insert(at, typed);
    ASSERT_TRUE(worker.postEdits("a.qorl", {{at, 0, typed}}));
  }
  text.erase(stray, 1);
  ASSERT_TRUE(worker.postEdits("a.qorl", {{stray, 1, ""}}));
  const auto last = settle(worker);
  ASSERT_TRUE(last) << "the whole text once the edits settled";
  EXPECT_EQ(last->tokens, *analysis::SymbolIndex::semanticTokensOf(text));
  EXPECT_EQ(done.load(), 1) << "the result was announced";

  // A discarded text is not parsed when its wait ends.
  text.insert(stray, "\"");
  worker.post("a.qorl", text);
  EXPECT_FALSE(settle(worker));
  ASSERT_TRUE(worker.postEdits("a.qorl", {{stray, 1, ""}}));
  worker.discard();
  std::this_thread::sleep_for(SemanticWorker::kSettle * 2);
  EXPECT_FALSE(worker.busy());
  EXPECT_FALSE(worker.take());
}

// Stopping, or discarding the text, while a parse runs abandons it: the parse
// is held in its step until the flag is up, then gives nothing (a parse of
// the whole story would have left colours), and stopping returns without it.
// A parse taken up after a discard runs with the flag down again.
TEST(SemanticWorker, StoppingOrDiscardingAbandonsTheParseUnderWay) {
  const std::string text = storyOf(20'000);
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stop" : "discard");
    SemanticWorker worker;
    std::atomic<int> done{0};
    std::atomic<int> parses{0};
    std::atomic<bool> saw_cancel{false};
    worker.on_done = [&done] { ++done; };
    worker.before_parse = [&] {
      if (parses++ > 0) return;
      // Held until the flag is up (bounded, so a fault fails rather than hangs).
      for (int i = 0; i < 60'000 && !worker.cancelling(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      saw_cancel = worker.cancelling();
    };
    worker.post("a.qorl", text);
    for (int i = 0; i < 60'000 && parses.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(parses.load(), 1);
    if (stop) {
      worker.stop();
      EXPECT_TRUE(saw_cancel.load());
      EXPECT_EQ(done.load(), 0) << "the abandoned parse left nothing";
      EXPECT_FALSE(worker.take());
      continue;
    }
    worker.discard();
    worker.post("b.qorl", storyOf(50));
    const auto next = settle(worker);
    EXPECT_TRUE(saw_cancel.load());
    ASSERT_TRUE(next) << "the next parse is not abandoned";
    EXPECT_EQ(next->path, "b.qorl");
    EXPECT_EQ(next->tokens, *analysis::SymbolIndex::semanticTokensOf(storyOf(50)));
    EXPECT_EQ(done.load(), 1);
  }
}

// Whoever waits for the worker to settle sees the announcement too: a result
// may be taken while on_done still runs (the shell's frame may take it the
// moment it is left), and busy() stays true until on_done has returned.
TEST(SemanticWorker, StaysBusyUntilItsResultWasAnnounced) {
  SemanticWorker worker;
  std::atomic<bool> release{false};
  std::atomic<bool> announcing{false};
  std::atomic<int> done{0};
  worker.on_done = [&] {
    announcing = true;
    // Held until the test lets go (bounded, so a fault fails rather than hangs).
    for (int i = 0; i < 60'000 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++done;
  };
  worker.post("a.qorl", storyOf(50));
  std::optional<SemanticWorker::Result> result;
  ASSERT_TRUE(testsupport::waitFor([&] {
    if (!result) result = worker.take();
    return result && announcing.load();
  }));
  EXPECT_TRUE(worker.busy()) << "on_done has not returned yet";
  release = true;
  ASSERT_TRUE(testsupport::waitFor([&] { return !worker.busy(); }));
  EXPECT_EQ(done.load(), 1);
}

}  // namespace
