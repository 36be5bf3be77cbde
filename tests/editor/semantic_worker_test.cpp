// The semantic colouring thread: results arrive, and freeing old tokens on the
// thread does not hold up the parses posted around it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "editor/semantic_worker.h"

namespace {

using editor::SemanticWorker;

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

}  // namespace
