// Semantic colouring of the text being edited, worked out on a thread of its
// own for long texts: parsing a story of a hundred thousand lines takes far
// longer than a keystroke may, and the colours can follow a moment later.
//
// The main thread posts a copy of the text after an edit. The worker parses
// the newest text it has been given (a text posted while another is parsed
// replaces any that waits, so at most one parse runs and one waits) and
// leaves the sorted tokens for the main thread, which installs them at its
// next frame. A parse that reports an error leaves nothing: the old colours
// stay, as they do when the text is parsed on the main thread.
//
// The thread is started with the first post and joined when the worker is
// destroyed; when it cannot be started the parse runs in `post` itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/symbol_index.h"

namespace editor {

class SemanticWorker {
 public:
  // Texts up to this size are parsed on the main thread at once: their
  // parse costs less than a frame, and their colours never lag.
  static constexpr std::size_t kInlineBytes = 64 * 1024;
  // Freed arena bytes the worker thread keeps between parses.
  static constexpr std::size_t kArenaCacheBytes = std::size_t{8} << 20;

  struct Result {
    std::string path;
    std::vector<analysis::SymbolIndex::SemanticToken> tokens;
  };

  SemanticWorker() = default;
  SemanticWorker(const SemanticWorker&) = delete;
  SemanticWorker& operator=(const SemanticWorker&) = delete;
  ~SemanticWorker();

  // Hands over the text of `path` to be parsed.
  void post(std::string path, std::string text);
  // A finished parse without error, once; none while there is none.
  std::optional<Result> take();
  // Forgets what waits, what runs and what is done (the caller coloured a
  // newer text itself).
  void discard();
  // Whether a text waits or is being parsed, or a result waits to be taken.
  bool busy() const;
  // Frees tokens a result replaced on the worker's thread: a long story's
  // tokens take a while to give back to the system, and the main thread has
  // a frame to draw.
  void dispose(std::vector<analysis::SymbolIndex::SemanticToken> old);

 private:
  struct Job {
    std::string path;
    std::string text;
  };
  void run();
  static std::optional<Result> parse(Job& job);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> waiting_;   // guarded by mutex_
  std::optional<Result> done_;   // guarded by mutex_
  std::vector<analysis::SymbolIndex::SemanticToken> garbage_;  // guarded by mutex_: freed by the thread
  bool parsing_ = false;         // guarded by mutex_
  bool drop_running_ = false;    // guarded by mutex_: the parse under way is stale
  bool stop_ = false;            // guarded by mutex_
  std::thread thread_;
};

}  // namespace editor
