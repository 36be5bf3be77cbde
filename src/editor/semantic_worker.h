// Semantic colouring of the text being edited, worked out on a thread of its
// own for long texts: parsing a story of a hundred thousand lines takes far
// longer than a keystroke may, and the colours can follow a moment later.
//
// The main thread posts the text whole once (on opening it, after the text
// was replaced) and after that only the edits made to it: the worker keeps
// the text (shared with the buffer's lines when they read the same bytes,
// never written) and the edits since, and brings its text up to date itself
// before it parses, so a keystroke costs the main thread the bytes it
// changed, never a copy of the whole text; and once the text has parsed cleanly, only the
// statements an edit touched are parsed again (`SemanticFollower`). Edits posted while a parse runs wait and are
// applied together: at most one parse runs and the next takes the newest
// text only. The sorted tokens are left for the main thread, which installs
// them at its next frame. A parse that reports an error leaves nothing: the
// old colours stay, as they do when the text is parsed on the main thread.
// While the text stays broken, an edit whose statements do not parse on
// their own leaves the whole text for `kSettle` after the last edit: typing
// through a broken story does not parse the whole story at every key.
//
// The thread is started with the first post and joined when the worker is
// destroyed; when it cannot be started the parse runs in `post` itself.
// Stopping, and discarding while a parse runs, raise a flag the parser reads
// before every token: a parse of a huge text is abandoned at once, so
// closing the window never waits for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/symbol_index.h"
#include "editor/semantic_follower.h"
#include "editor/text_edits.h"

namespace editor {

class SemanticWorker {
 public:
  // Texts up to this size are parsed on the main thread at once: their
  // parse costs less than a frame, and their colours never lag.
  static constexpr std::size_t kInlineBytes = 64 * 1024;
  // Freed arena bytes the worker thread keeps between parses.
  static constexpr std::size_t kArenaCacheBytes = std::size_t{8} << 20;
  // How long a broken text waits after its last edit before it is parsed
  // whole again.
  static constexpr std::chrono::milliseconds kSettle{150};

  struct Result {
    std::string path;
    analysis::SymbolIndex::SemanticTokens tokens;  // shared with the worker until its next parse
  };

  SemanticWorker() { follower_.cancelWith(&cancel_); }
  SemanticWorker(const SemanticWorker&) = delete;
  SemanticWorker& operator=(const SemanticWorker&) = delete;
  ~SemanticWorker();

  // Hands over the whole text of `path` to be parsed; the worker follows it
  // from now on.
  void post(std::string path, std::shared_ptr<const std::string> text);
  void post(std::string path, std::string text) {
    post(std::move(path), std::make_shared<const std::string>(std::move(text)));
  }
  // Hands over the edits made, in order, to the text of `path` followed since
  // the last `post`; the text they give is parsed. False, and nothing taken,
  // when the worker does not follow that text (nothing posted yet, another
  // path, or a discard since): the caller posts the text whole.
  bool postEdits(std::string_view path, std::vector<TextEdit> edits);
  // A finished parse without error, once; none while there is none.
  std::optional<Result> take();
  // Forgets what waits, what runs and what is done (the caller coloured a
  // newer text itself), and the text followed.
  void discard();
  // Whether a text waits or is being parsed (now or once edits settle), a
  // result waits to be taken, or `on_done` for a result has not yet
  // returned: once busy() is false, every result left was announced.
  bool busy() const;
  // Frees tokens a result replaced on the worker's thread: a long story's
  // tokens take a while to give back to the system, and the main thread has
  // a frame to draw.
  void dispose(analysis::SymbolIndex::SemanticTokens old);

  // Abandons the parse under way and ends the thread, which calls `on_done`
  // no more once this returns; nothing posted afterwards is parsed.
  void stop();
  // The first half of `stop`, which returns at once: the parse is abandoned
  // and the thread ends by itself. Whoever stops several threads raises every
  // flag first, then waits for each.
  void requestStop();
  // Whether the parse under way (if any) is being abandoned.
  bool cancelling() const noexcept { return cancel_.load(std::memory_order_relaxed); }

  // Called on the thread whenever a result is left to take (the shell wakes
  // its frame loop with it). Set before the first post.
  std::function<void()> on_done;
  // Test hook, called on the thread before each parse.
  std::function<void()> before_parse;

 private:
  // A whole text, when one was posted, then the edits to apply to it (or to
  // the text followed).
  struct Job {
    std::string path;
    std::shared_ptr<const std::string> text;  // none: only edits
    std::vector<TextEdit> edits;
  };
  // Wakes the thread for what waits, starting it the first time; without a
  // thread the parse runs here.
  void start();
  void run();
  // Brings the followed text up to the job and parses it; none after an
  // edit that does not fit (the worker then stops following). With `soon`
  // a broken text may be left for a whole parse later (`wholeWaits`).
  std::optional<Result> parse(Job& job, bool soon);
  // Parses the followed text whole, the thread's lock held on entry and exit.
  void parseWhole(std::unique_lock<std::mutex>& lock);
  // Leaves `result` to take, unless the parse was discarded while it ran, and
  // calls `on_done` for it; the thread's lock held on entry and exit.
  void leave(std::unique_lock<std::mutex>& lock, std::optional<Result> result);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> waiting_;   // guarded by mutex_
  std::optional<Result> done_;   // guarded by mutex_
  analysis::SymbolIndex::SemanticTokens garbage_;  // guarded by mutex_: freed by the thread
  bool parsing_ = false;         // guarded by mutex_
  bool announcing_ = false;      // guarded by mutex_: on_done runs for a result left
  bool drop_running_ = false;    // guarded by mutex_: the parse under way is stale
  bool stop_ = false;            // guarded by mutex_
  // Raised (under mutex_) by stop, and by discard while a parse runs; lowered
  // under mutex_ as the next parse is taken up. The parser reads it.
  std::atomic<bool> cancel_{false};
  // guarded by mutex_: when the followed text, broken, is to be parsed whole
  std::optional<std::chrono::steady_clock::time_point> whole_due_;
  std::string whole_path_;       // the path of the text left for a whole parse; only the parsing thread touches it
  std::string followed_path_;    // guarded by mutex_: the path whose text the posted edits apply to
  bool following_ = false;       // guarded by mutex_: edits of followed_path_ may be posted
  SemanticFollower follower_;   // the followed text as of the last parse; only the parsing thread touches it
  std::thread thread_;
};

}  // namespace editor
