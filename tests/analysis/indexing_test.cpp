#include "analysis/indexing.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "analysis/diagnostics.h"
#include "analysis/worker_thread.h"
#include "support/test_support.h"

namespace {

using analysis::FlowGraph;
using analysis::Indexer;
using analysis::SymbolIndex;
using testsupport::TempDir;

class Indexing : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 6; ++i) {
      const std::string n = std::to_string(i);
      std::string name = "f";
      name += n;
      name += ".qorl";
      const std::string p = dir_ / name;
      std::string text = "=== b";
      text += n;
      text += " {\n    :Mara: \"hi\"\n    => b";
      text += n;
      text += "\n}\n";
      testsupport::writeAll(p, text);
      paths_.push_back(p);
    }
  }
  // Polls once a "frame" until the result is taken.
  void waitForTakeOver() {
    for (int frame = 0; frame < 5000 && !indexer_.takeOver(live_, &graph_); ++frame) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  TempDir dir_;
  std::vector<std::string> paths_;
  Indexer indexer_;
  std::optional<SymbolIndex> live_;
  FlowGraph graph_;
};

TEST_F(Indexing, NoFilesInstallsAnEmptyIndexAtOnce) {
  indexer_.start({}, live_, &graph_);
  ASSERT_TRUE(live_.has_value());
  EXPECT_TRUE(live_->symbols.empty());
  EXPECT_EQ(indexer_.state(), Indexer::State::idle);
  EXPECT_EQ(indexer_.total(), 0u);
}

int failToStart(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

TEST_F(Indexing, ThreadThatCannotStartIndexesHere) {
  indexer_.start_thread = &failToStart;
  indexer_.start(paths_, live_, &graph_);
  ASSERT_TRUE(live_.has_value());
  EXPECT_EQ(live_->symbols.size(), paths_.size());
  EXPECT_EQ(indexer_.state(), Indexer::State::idle);
  EXPECT_FALSE(indexer_.takeOver(live_, &graph_));
  EXPECT_FALSE(graph_.nodes.empty());  // the graph follows the install
}

TEST_F(Indexing, ResultIsTakenOnAFrameAfterTheThreadFinished) {
  std::binary_semaphore go(0);
  indexer_.after_file = [&](std::uint32_t done) {
    if (done == 3) go.acquire();
  };
  indexer_.start(paths_, live_, &graph_);
  EXPECT_EQ(indexer_.state(), Indexer::State::running);
  EXPECT_EQ(indexer_.total(), 6u);
  // Held after the third file: nothing to take yet.
  for (int frame = 0; frame < 5; ++frame) {
    EXPECT_FALSE(indexer_.takeOver(live_, &graph_));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(live_.has_value());
  EXPECT_LE(indexer_.progress(), 3u);
  go.release();
  waitForTakeOver();
  ASSERT_TRUE(live_.has_value());
  EXPECT_EQ(indexer_.progress(), indexer_.total());
  EXPECT_EQ(indexer_.state(), Indexer::State::idle);
  EXPECT_EQ(live_->symbols.size(), 6u);
  EXPECT_EQ(live_->speakers.at("Mara"), 6u);
  EXPECT_FALSE(graph_.nodes.empty());
}

// The index is built at a lower priority than the window's thread, on the
// indexing thread and on each helper of a large project's pool, so that a
// short machine draws the window first.
TEST_F(Indexing, TheIndexIsBuiltAtALowerPriorityThanTheCallersThread) {
  errno = 0;
  const int caller = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  ASSERT_EQ(errno, 0);
  for (const std::size_t files : {std::size_t{6}, Indexer::kFilesPerHelper * 4}) {
    SCOPED_TRACE(files);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < files; ++i) paths.push_back(paths_[i % paths_.size()]);
    std::mutex mutex;
    std::vector<int> seen;
    indexer_.before_parse = [&](const std::atomic<bool>&) {
      const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
      std::lock_guard lock(mutex);
      seen.push_back(nice);
    };
    indexer_.start(paths, live_, &graph_);
    waitForTakeOver();
    indexer_.before_parse = nullptr;
    ASSERT_EQ(seen.size(), files);
    for (const int nice : seen) EXPECT_EQ(nice, std::min(caller + analysis::kBackgroundNice, 19));
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), caller) << "the caller's own is kept";
  }
}

// A background job of the analysis (the project's check, the file cache's
// refresh) runs at the same lower priority; its caller's is kept.
TEST(WorkerJobPriority, AJobRunsAtALowerPriorityThanItsCaller) {
  const auto self = [] { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); };
  const int caller = self();
  analysis::WorkerJob<int> job;
  job.start([&](const std::atomic<bool>&) { return self(); });
  std::optional<int> seen;
  ASSERT_TRUE(testsupport::waitFor([&] { return (seen = job.take()).has_value(); }));
  EXPECT_EQ(*seen, std::min(caller + analysis::kBackgroundNice, 19));
  EXPECT_EQ(self(), caller);
}

TEST_F(Indexing, ClosingWhileRunningWaitsAndInstallsNothing) {
  std::binary_semaphore reached(0);
  std::binary_semaphore go(0);
  indexer_.after_file = [&](std::uint32_t done) {
    if (done == 1) {
      reached.release();
      go.acquire();
    }
  };
  indexer_.start(paths_, live_, &graph_);
  reached.acquire();
  std::thread closer([&] { indexer_.stop(); });
  go.release();
  closer.join();
  EXPECT_FALSE(live_.has_value());
  EXPECT_EQ(indexer_.state(), Indexer::State::idle);
  EXPECT_FALSE(indexer_.takeOver(live_, &graph_));
}

// Stopping while files are being parsed (the helpers of a large project's
// pool too) abandons those parses: each is held until the flag is up (a
// build without one would never end), no further file is begun, and nothing
// is handed over.
TEST_F(Indexing, StoppingAbandonsTheParsesUnderWayAndHandsNothingOver) {
  const std::vector<std::string> six = paths_;
  for (const std::size_t files : {six.size(), Indexer::kFilesPerHelper * 4}) {
    SCOPED_TRACE(files);
    std::vector<std::string> paths;
    while (paths.size() < files) paths.push_back(six[paths.size() % six.size()]);
    std::atomic<int> parses{0};
    std::atomic<int> saw_flag{0};
    std::atomic<bool> done{false};
    indexer_.before_parse = [&](const std::atomic<bool>& stopping) {
      ++parses;
      stopping.wait(false);
      ++saw_flag;
    };
    indexer_.on_done = [&] { done = true; };
    indexer_.start(paths, live_, &graph_);
    for (int i = 0; i < 60'000 && parses.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(parses.load(), 0);
    indexer_.stop();
    EXPECT_EQ(saw_flag.load(), parses.load());
    EXPECT_LE(static_cast<std::size_t>(parses.load()), Indexer::poolSize(files)) << "one file per thread at most";
    EXPECT_FALSE(done.load());
    EXPECT_FALSE(live_.has_value());
    EXPECT_EQ(indexer_.state(), Indexer::State::idle);
    EXPECT_FALSE(indexer_.takeOver(live_, &graph_));
  }
  // A build after a stop runs with the flag down.
  indexer_.before_parse = nullptr;
  indexer_.on_done = nullptr;
  indexer_.start(six, live_, &graph_);
  waitForTakeOver();
  ASSERT_TRUE(live_.has_value());
  EXPECT_EQ(live_->symbols.size(), 6u);
}

TEST_F(Indexing, SavesDuringTheBuildReachTheInstalledIndex) {
  std::binary_semaphore reached(0);
  std::binary_semaphore go(0);
  indexer_.after_file = [&](std::uint32_t done) {
    if (done == 1) {
      reached.release();
      go.acquire();
    }
  };
  indexer_.start(paths_, live_, &graph_);
  reached.acquire();
  // f0 was indexed before this save; f5 is deleted before the thread reaches it.
  testsupport::writeAll(paths_[0], "=== renamed {\n    fin\n}\n");
  std::filesystem::remove(paths_[5]);
  const std::vector<std::string> changed{paths_[0]};
  const std::vector<std::string> removed{paths_[5]};
  indexer_.noteChanges(changed, removed);
  go.release();
  waitForTakeOver();
  ASSERT_TRUE(live_.has_value());
  ASSERT_TRUE(live_->symbols.contains(paths_[0]));
  EXPECT_EQ(live_->symbols.at(paths_[0]).front().name, "renamed");
  EXPECT_FALSE(live_->symbols.contains(paths_[5]));
  EXPECT_EQ(live_->speakers.at("Mara"), 4u);
  bool renamedNode = false;
  for (const auto& n : graph_.nodes) renamedNode |= n.id == "renamed";
  EXPECT_TRUE(renamedNode);
}

TEST_F(Indexing, MainThreadCompilesWhileTheThreadIndexes) {
  // The front end shares no mutable state between threads: the sanitizer
  // builds watch this run.
  for (int round = 0; round < 3; ++round) {
    indexer_.start(paths_, live_, &graph_);
    analysis::Diagnostics store;
    store.rebuildFromChanges(paths_, {});
    waitForTakeOver();
    ASSERT_TRUE(live_.has_value());
    EXPECT_EQ(live_->symbols.size(), paths_.size());
    live_.reset();
  }
}

}  // namespace
