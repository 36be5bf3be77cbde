#include "editor/file_loader.h"

#include <fcntl.h>

#include <limits>
#include <new>
#include <system_error>
#include <utility>

#include "config/settings.h"
#include "utils/memory.h"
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

void FileLoader::post(std::uint64_t serial, std::string path, bool lex, float wrap_width, float char_width) {
  {
    std::lock_guard lock(mutex_);
    // The tab width is read here, on the caller's thread: the settings
    // belong to the window's thread and may change while the file is read.
    waiting_.push_back(Job{serial, std::move(path), lex, wrap_width, char_width, config::Settings::program.tab_width});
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
    work(std::move(job));
    // The file's bytes as read and the lexer's working memory are free now;
    // their pages go back here, off the window's thread.
    utils::memory::returnFreeMemory();
    lock.lock();
  }
}

void FileLoader::work(Job job) {
  // Hands a step over unless the tab was closed meanwhile.
  auto deliver = [&](auto&& step, auto& queue, bool last) {
    {
      std::lock_guard lock(mutex_);
      if (running_ == job.serial) queue.push_back(std::move(step));
      if (last) running_.reset();
      text_pending_ = false;
    }
    if (on_ready) on_ready();
  };

  // Stopping (the program quits) ends the work between its steps: a huge
  // file is not split, hashed, wrapped, counted and lexed for nobody.
  const auto stopping = [this] { return abandon_.load(std::memory_order_relaxed); };
  Text text{job.serial, job.path, std::unexpected(Error::OutOfMemory), {}, {}, {}, false, 0};
  std::string joined;  // the text as the buffer holds it
  std::shared_ptr<const std::string> semantic;  // the same, when the lines read it in place
  if (before_step) before_step(Step::read);
  try {
    auto bytes = utils::readWholeFile(AT_FDCWD, job.path, std::numeric_limits<std::size_t>::max());
    if (!bytes) {
      text.buffer = std::unexpected(bytes.error());
    } else {
      if (stopping()) return;
      text.disk_hash = utils::wyhash::hash(0, *bytes);
      // The lines read the file's bytes in place, and so does the semantic
      // colouring when they are the text as the buffer holds it (no CR LF
      // ends): one copy of a long story, not three.
      auto file = std::make_shared<const std::string>(std::move(*bytes));
      auto buffer = std::make_unique<core::TextBuffer>();
      if (auto r = buffer->load(file); !r) {
        text.buffer = std::unexpected(r.error());
      } else {
        if (stopping()) return;
        // The baseline is the text as the buffer holds it; the marks of an
        // unchanged text are computed here, once.
        joined = buffer->text();
        if (joined == *file) semantic = std::move(file);
        (void)text.diff.setBaseline(buffer->lines());
        (void)text.diff.recompute(buffer->lines());
        core::line_diff::releaseSearchMemory();
        if (stopping()) return;
        text.wrap.tab_width = job.tab_width;
        text.wrap.recompute(buffer->lines(), job.wrap_width, job.char_width);
        if (stopping()) return;
        text.counts.update(buffer->lines());
        text.buffer = std::move(buffer);
      }
    }
  } catch (const std::bad_alloc&) {
    text.buffer = std::unexpected(Error::OutOfMemory);
  }
  if (stopping()) return;
  const bool lex = text.buffer.has_value() && job.lex;
  text.colours_follow = lex;
  deliver(std::move(text), texts_, !lex);
  if (!lex) return;
  // The colours, while the text is already on screen (unless the tab was
  // closed or the loader is stopping meanwhile).
  if (before_step) before_step(Step::lex);
  {
    std::lock_guard lock(mutex_);
    if (stop_ || running_ != job.serial) {
      running_.reset();
      return;
    }
  }
  std::optional<Colours> colours;
  try {
    if (!semantic) semantic = std::make_shared<const std::string>(joined);
    colours.emplace(Colours{job.serial, std::move(job.path), {}, std::move(semantic)});
    if (auto lexed = CodeEditor::lexStory(std::move(joined), &abandon_)) {
      colours->lexed = std::move(*lexed);
    } else {
      colours.reset();
    }
  } catch (const std::bad_alloc&) {
    colours.reset();
  }
  if (colours) {
    deliver(std::move(*colours), colours_, true);
  } else {
    std::lock_guard lock(mutex_);
    if (running_ == job.serial) running_.reset();
  }
}

}  // namespace editor
