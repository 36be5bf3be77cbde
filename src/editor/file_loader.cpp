#include "editor/file_loader.h"

#include <fcntl.h>

#include <condition_variable>
#include <limits>
#include <new>
#include <system_error>
#include <utility>

#include "config/settings.h"
#include "log/log.h"
#include "utils/read_file.h"
#include "utils/wyhash.h"

namespace editor {

void FileLoader::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    waiting_.clear();
  }
  abandon_.store(true, std::memory_order_relaxed);
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  abandon_.store(false, std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  texts_.clear();
  colours_.clear();
  running_.reset();
  text_pending_ = false;
  stop_ = false;
}

void FileLoader::post(std::uint64_t serial, std::string path, bool lex, geometry::TextArea area) {
  {
    std::lock_guard lock(mutex_);
    // The tab width is read here, on the caller's thread: the settings
    // belong to the window's thread and may change while the file is read.
    waiting_.push_back(
        Job{serial, std::move(path), lex, area, config::Settings::program.tab_width, colour_wait,
            together_bytes});
  }
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread: the work runs here, and is taken at the next frame.
      for (;;) {
        std::optional<Job> job;
        {
          std::lock_guard lock(mutex_);
          if (waiting_.empty()) break;
          job = std::move(waiting_.front());
          waiting_.pop_front();
          running_ = job->serial;
          text_pending_ = true;
        }
        work(std::move(*job));
      }
      return;
    }
  }
  wake_.notify_one();
}

std::optional<FileLoader::Text> FileLoader::takeText() {
  std::lock_guard lock(mutex_);
  if (texts_.empty()) return std::nullopt;
  Text t = std::move(texts_.front());
  texts_.pop_front();
  return t;
}

std::optional<FileLoader::Colours> FileLoader::takeColours() {
  std::lock_guard lock(mutex_);
  if (colours_.empty()) return std::nullopt;
  Colours c = std::move(colours_.front());
  colours_.pop_front();
  return c;
}

void FileLoader::forget(std::uint64_t serial) {
  std::lock_guard lock(mutex_);
  std::erase_if(waiting_, [serial](const Job& j) { return j.serial == serial; });
  std::erase_if(texts_, [serial](const Text& t) { return t.serial == serial; });
  std::erase_if(colours_, [serial](const Colours& c) { return c.serial == serial; });
  // A running job's results are dropped as they arrive.
  if (running_ == serial) running_.reset();
}

bool FileLoader::busy() const {
  std::lock_guard lock(mutex_);
  return !waiting_.empty() || text_pending_ || running_.has_value() || !texts_.empty() || !colours_.empty();
}

bool FileLoader::loading(std::uint64_t serial) const {
  std::lock_guard lock(mutex_);
  if (running_ == serial && text_pending_) return true;
  for (const Job& j : waiting_) {
    if (j.serial == serial) return true;
  }
  for (const Text& t : texts_) {
    if (t.serial == serial) return true;
  }
  return false;
}

void FileLoader::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
    if (stop_) return;
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    running_ = job.serial;
    text_pending_ = true;
    lock.unlock();
    // The file's bytes as read and the lexer's working memory are freed at
    // the end; their pages go back once the program is quiet (a trim here
    // would hold the heap's lock while the window draws the new text).
    work(std::move(job));
    lock.lock();
  }
}

std::optional<std::chrono::nanoseconds> FileLoader::colourWait(const LexPace& pace,
                                                               std::chrono::nanoseconds frame) noexcept {
  // Looks again this often: the estimate follows the lexing's pace, which
  // a loaded machine changes from one moment to the next.
  constexpr std::chrono::nanoseconds kLook = std::chrono::milliseconds(2);
  const std::chrono::nanoseconds waited = pace.waited;
  if (waited >= 4 * frame) return std::nullopt;  // it keeps not arriving
  if (pace.done >= 1.0) return kLook;             // the last steps after the lexing proper
  const double gained = pace.done - pace.done_waiting;
  if (gained <= 0.0 && waited >= frame) return std::nullopt;  // stalled
  // Shares per nanosecond.
  double rate = 0.0;
  if (waited >= kLook && gained > 0.0) rate = gained / static_cast<double>(waited.count());
  if (pace.since_first >= kLook && pace.done > pace.done_first) {
    rate = std::max(rate, (pace.done - pace.done_first) / static_cast<double>(pace.since_first.count()));
  }
  if (rate <= 0.0) {
    // Not measured yet: the pace while waiting is measured first; a
    // lexing not under way yet gets a frame to show progress.
    if (waited < kLook) return kLook - waited;
    return std::min(kLook, frame - waited);
  }
  const double left = (1.0 - pace.done) / rate;
  if (left > static_cast<double>(frame.count())) {
    // The pace while waiting, once measured, may still say otherwise.
    if (waited < kLook) return kLook - waited;
    return std::nullopt;
  }
  return std::min(kLook, std::chrono::nanoseconds(static_cast<std::int64_t>(left)) + std::chrono::microseconds(200));
}

std::optional<FileLoader::Colours> FileLoader::lex(const Job& job, std::shared_ptr<const std::string> file,
                                                   LexProgress& progress) {
  {
    std::lock_guard lock(mutex_);
    if (stop_ || running_ != job.serial) return std::nullopt;
  }
  if (before_step) before_step(Step::lex);
  try {
    // The colours are of the text as the buffer holds it: the file's bytes
    // themselves, or without CR LF's carriage returns, a copy that then is
    // the semantic colouring's text too.
    if (core::TextBuffer::detectLineEnd(*file) == core::LineEnd::crlf) {
      file = std::make_shared<const std::string>(core::TextBuffer::withoutLineEndCrs(*file));
    }
    auto lexed = CodeEditor::lexStory(std::string_view(*file), &abandon_, &progress.bytes);
    if (!lexed) return std::nullopt;
    return Colours{job.serial, job.path, std::move(*lexed), std::move(file)};
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void FileLoader::work(Job job) {
  // Hands steps over unless the tab was closed meanwhile; a text and its
  // colours handed over together are taken in the same frame.
  auto deliver = [&](std::optional<Text> text, std::optional<Colours> colours, bool last) {
    {
      std::lock_guard lock(mutex_);
      if (running_ == job.serial) {
        if (text) texts_.push_back(std::move(*text));
        if (colours) colours_.push_back(std::move(*colours));
      }
      if (last) running_.reset();
      if (text) text_pending_ = false;
    }
    if (on_ready) on_ready();
  };

  // Stopping (the program quits) ends the work between its steps: a huge
  // file is not split, hashed, wrapped, counted and lexed for nobody.
  Text text{job.serial, job.path, std::unexpected(Error::OutOfMemory), {}, {}, {}, false, 0};
  // The file's bytes: the buffer's lines read them in place, the lexing
  // thread reads them meanwhile, and the semantic colouring keeps them when
  // they are the text as the buffer holds it (no CR LF ends): one copy of a
  // long story.
  std::shared_ptr<const std::string> file;
  // The lexing's outcome, written once by its thread.
  std::mutex lexed_mutex;
  std::condition_variable lexed_done;
  bool lexed_ready = false;
  std::optional<Colours> lexed;
  LexProgress progress;
  const auto lexNow = [&](std::shared_ptr<const std::string> bytes) {
    auto out = lex(job, std::move(bytes), progress);
    std::lock_guard lock(lexed_mutex);
    lexed = std::move(out);
    lexed_ready = true;
    lexed_done.notify_all();
  };
  // Joined on every way out (a stop raises the cancel flag the lexing
  // looks at, so that is soon).
  std::thread lexer;
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join_lexer{lexer};

  // The first look that saw the lexing under way, between the text's steps:
  // the lexing's pace over the text's making, for the wait below.
  using Clock = std::chrono::steady_clock;
  std::size_t seen_bytes = 0;
  Clock::time_point seen_at{};
  const auto look = [&] {
    if (seen_bytes != 0) return;
    seen_bytes = progress.bytes.load(std::memory_order_relaxed);
    seen_at = Clock::now();
  };

  if (before_step) before_step(Step::read);
  bool lexing = false;
  try {
    auto bytes = utils::readWholeFile(AT_FDCWD, job.path, std::numeric_limits<std::size_t>::max());
    if (!bytes) {
      text.buffer = std::unexpected(bytes.error());
    } else {
      if (stopping()) return;
      file = std::make_shared<const std::string>(std::move(*bytes));
      // The lexing starts first: it is the longer of the two.
      if (job.lex) {
        try {
          lexer = std::thread(lexNow, file);
        } catch (const std::system_error&) {
          // No second thread: the text is lexed here once it is made.
        }
        lexing = true;
      }
      text.disk_hash = utils::wyhash::hash(0, *file);
      look();
      auto buffer = std::make_unique<core::TextBuffer>();
      if (auto r = buffer->load(file); !r) {
        text.buffer = std::unexpected(r.error());
      } else {
        if (stopping()) return;
        look();
        // The baseline is the text as the buffer holds it; the marks of an
        // unchanged text are computed here, once.
        (void)text.diff.setBaseline(buffer->lines());
        (void)text.diff.recompute(buffer->lines());
        core::line_diff::releaseSearchMemory();
        if (stopping()) return;
        look();
        text.wrap.tab_width = job.tab_width;
        // At the width of the first frame that shows the text: with the
        // gutter its line count makes, so that frame keeps this wrap.
        text.wrap.recompute(buffer->lines(), job.area.wrapWidth(buffer->lineCount()), job.area.char_width);
        if (stopping()) return;
        text.counts.update(buffer->lines());
        text.buffer = std::move(buffer);
      }
    }
  } catch (const std::bad_alloc&) {
    text.buffer = std::unexpected(Error::OutOfMemory);
  }
  if (stopping()) return;
  if (!text.buffer.has_value() || !lexing) {
    deliver(std::move(text), std::nullopt, true);
    return;
  }
  if (!lexer.joinable()) lexNow(file);
  // Colours that are nearly done come with the text: the text waits while
  // the lexing's pace says they are less than a frame away.
  bool together = false;
  const Clock::time_point since = Clock::now();
  const double total = static_cast<double>(std::max<std::size_t>(file->size(), 1));
  const auto share = [&] { return static_cast<double>(progress.bytes.load(std::memory_order_relaxed)) / total; };
  LexPace pace;
  pace.done_waiting = share();
  if (seen_bytes != 0) pace.done_first = static_cast<double>(seen_bytes) / total;
  if (file->size() <= job.together_bytes) {
    std::unique_lock lock(lexed_mutex);
    while (!(together = lexed_ready)) {
      const Clock::time_point now = Clock::now();
      pace.done = share();
      pace.waited = now - since;
      if (seen_bytes != 0) pace.since_first = now - seen_at;
      const auto wait = colourWait(pace, job.colour_wait);
      if (!wait) break;
      lexed_done.wait_for(lock, *wait, [&] { return lexed_ready; });
    }
  }
  {
    // How far the colours were from the text: what the hand-over is tuned by.
    const auto ms = [](Clock::duration d) {
      return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    const auto permille = static_cast<long long>(
        1000 * progress.bytes.load(std::memory_order_relaxed) / std::max<std::size_t>(file->size(), 1));
    const auto first_permille = static_cast<long long>(1000 * pace.done_first);
    logging::scoped(logging::Scope::tabs)
        .info("loaded ", file->size(), " bytes; colours ", together ? "with the text" : "follow", " (lexing ",
              permille / 10, "% done, ", static_cast<long long>(1000 * pace.done_waiting) / 10,
              "% when the text was made, ", first_permille / 10, "% ",
              seen_bytes != 0 ? ms(since - seen_at) : 0LL, " ms before; waited ", ms(Clock::now() - since), " ms)");
  }
  file.reset();
  const auto colours = [&]() -> std::optional<Colours> {
    if (lexer.joinable()) lexer.join();
    return std::move(lexed);
  };
  text.colours_follow = true;
  if (together) {
    std::optional<Colours> c = colours();
    // The collapsed line IDs take no width: the lines that hold one are
    // wrapped so here, not by the first frame.
    if (c) {
      try {
        text.wrap.refreshIds((*text.buffer)->lines(), c->lexed.collapsed_ids);
      } catch (const std::bad_alloc&) {
        // The frame wraps them.
      }
    }
    deliver(std::move(text), std::move(c), true);
    return;
  }
  // The text first; the colours, while it is already on screen (unless the
  // tab was closed or the loader is stopping meanwhile).
  deliver(std::move(text), std::nullopt, false);
  if (std::optional<Colours> c = colours()) {
    deliver(std::nullopt, std::move(c), true);
  } else {
    std::lock_guard lock(mutex_);
    if (running_ == job.serial) running_.reset();
  }
}

}  // namespace editor
