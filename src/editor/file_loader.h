// Opening a large file without stopping the window: a thread of its own
// reads the file, splits it into lines, hashes the lines for the gutter's
// change marks and wraps them, while a second thread lexes the same bytes
// and the main thread keeps drawing.
//
// The shell opens the tab at once with an empty read-only buffer and posts
// the file under the tab's serial number. The work comes back in two steps,
// each taken once a frame by the main thread:
// - the text: the filled buffer (its lines move into the tab's buffer) and the
//   change marks against it;
// - the colours: the text lexed whole (installed only while the editor still
//   shows that buffer; the edits made meanwhile are re-lexed from their lines
//   on) and the text for the semantic colouring (the very bytes the buffer's
//   lines read, when they are that text: a long story is held once).
// When the text is made, the lexing's progress so far tells how long it has
// still to go: when that is less than `colour_wait` (about a frame), the
// text waits for it and both steps are handed over at once, so the text is
// never drawn uncoloured; a lexing further behind (or one that stalls
// meanwhile), or a text of tens of megabytes, lets the text go first. Every step is moved to the main thread, never copied there.
// Files wait in order; one is worked on at a time. The thread is started with
// the first post and joined when the loader is destroyed; `forget` drops
// what a closed tab still had coming.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/line_diff.h"
#include "core/text_buffer.h"
#include "core/wrap_map.h"
#include "editor/code_editor.h"
#include "editor/editor_geometry.h"
#include "editor/line_counts.h"
#include "utils/result.h"

namespace editor {

class FileLoader {
 public:
  // Files at least this long open through the loader; shorter ones open at
  // once (reading, splitting and lexing them costs less than a frame).
  static constexpr std::size_t kBackgroundBytes = 1024 * 1024;
  // Up to this length a text waits up to `colour_wait` for its colours. A
  // longer one is handed over as soon as it is made: its colours are not a
  // frame away, and the lines, tokens, folds and wrap of tens of megabytes
  // taken in one frame would make it a long one.
  static constexpr std::size_t kTogetherBytes = 8 * 1024 * 1024;

  struct Text {
    std::uint64_t serial = 0;
    std::string path;
    Result<std::unique_ptr<core::TextBuffer>> buffer;  // the read's error when it failed
    core::line_diff::FileDiff diff;                    // baseline and marks of the text
    core::WrapMap wrap;                                // at the width the editor will draw it with
    LineCounts counts;                                 // the status bar's word and character counts
    bool colours_follow = false;                       // the text's colours come as a second step
    std::uint64_t disk_hash = 0;                       // Wyhash (seed 0) of the bytes read
  };
  struct Colours {
    std::uint64_t serial = 0;
    std::string path;
    CodeEditor::LexedText lexed;
    // The text for the semantic colouring: the bytes the buffer's lines read
    // when they are the text as the buffer holds it, else a copy of that.
    std::shared_ptr<const std::string> semantic_text;
  };

  FileLoader() = default;
  FileLoader(const FileLoader&) = delete;
  FileLoader& operator=(const FileLoader&) = delete;
  ~FileLoader() { stop(); }
  // Drops what waits, waits for the file being worked on and ends the thread.
  void stop();

  // Reads `path` for the tab `serial`; `lex` asks for the colours too. The
  // wrap map is made at the width the editor will draw the text with in
  // `area` (its gutter as wide as the text's line count asks).
  void post(std::uint64_t serial, std::string path, bool lex, geometry::TextArea area = {});
  std::optional<Text> takeText();
  std::optional<Colours> takeColours();
  // Drops the tab's queued or finished work (a closed tab).
  void forget(std::uint64_t serial);
  // Whether anything waits, runs or is ready to be taken.
  bool busy() const;
  // Whether the tab's text is still to come.
  bool loading(std::uint64_t serial) const;
  // Whether a stop is under way: the work in hand is being given up.
  bool stopping() const noexcept { return abandon_.load(std::memory_order_relaxed); }

  // Called on the thread whenever a step is ready (the shell wakes its frame
  // loop with it).
  std::function<void()> on_ready;
  // Test hook, called on the loading thread before a file is read and on the
  // lexing thread before it is lexed (once the lexing is still wanted).
  enum class Step : std::uint8_t { read, lex };
  std::function<void(Step)> before_step;
  // How far behind the text its colours may be, by the lexing's rate so
  // far, for the text to wait for them, so that both are drawn in the same
  // frame: about a frame. Read when a file is posted.
  std::chrono::milliseconds colour_wait{16};

  // How far the lexing is, as the text's thread sees it when its text is
  // made and while that text waits.
  struct LexPace {
    double done = 0;                    // the lexing's share done now (0 to 1)
    double done_waiting = 0;            // its share when the text began to wait
    std::chrono::nanoseconds waited{};  // how long the text has waited
    // The first look, while the text was being made, that saw the lexing
    // under way: its share then and how long ago that was (0: none).
    double done_first = 0;
    std::chrono::nanoseconds since_first{};
  };
  // Whether a text whose colours are not ready yet waits for them: nothing
  // when it goes now, else how long to wait before looking again. `frame`
  // is colour_wait. What is left is reckoned at the faster of two paces:
  // the one since the text began to wait (a loaded machine's pace is the
  // one of the moment; the first look only measures it) and the one since
  // the lexing was first seen under way while the text was made (a few
  // milliseconds in which a loaded machine ran the lexing's threads little
  // do not stand for it). The text waits while that is under a frame; a
  // lexing that shows no progress for a frame of waiting, or one not there
  // after four frames, is not waited for.
  static std::optional<std::chrono::nanoseconds> colourWait(const LexPace& pace,
                                                            std::chrono::nanoseconds frame) noexcept;
  // The longest text that waits so (kTogetherBytes; tests lower it). Read
  // when a file is posted.
  std::size_t together_bytes = kTogetherBytes;

 private:
  struct Job {
    std::uint64_t serial = 0;
    std::string path;
    bool lex = false;
    geometry::TextArea area;
    std::uint8_t tab_width = 4;
    std::chrono::milliseconds colour_wait{};
    std::size_t together_bytes = 0;
  };
  // How far the lexing of the file in hand is, written by its thread.
  struct LexProgress {
    std::atomic<std::size_t> bytes{0};        // towards the text's length
  };
  void run();
  void work(Job job);
  // The colours of the file's bytes, on the lexing thread: none when the tab
  // was closed or the loader stopped meanwhile, or memory ran out.
  std::optional<Colours> lex(const Job& job, std::shared_ptr<const std::string> file, LexProgress& progress);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> waiting_;        // guarded by mutex_
  std::deque<Text> texts_;         // guarded by mutex_
  std::deque<Colours> colours_;    // guarded by mutex_
  std::optional<std::uint64_t> running_;  // guarded by mutex_: the serial being worked on
  bool text_pending_ = false;      // guarded by mutex_: the running job's text is not out yet
  bool stop_ = false;              // guarded by mutex_
  std::atomic<bool> abandon_{false};  // raised with stop_: the work and lexing under way end
  std::thread thread_;
};

}  // namespace editor
