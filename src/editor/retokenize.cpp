// Re-lexing the editor's text for colouring: line_starts, tokens and the
// collapsed line IDs. A ".qorl" file is lexed whole the first time; after an
// edit only from the first changed line until the lexer stands where, and in
// the state, it stood after an old token, from where the old tokens hold again
// (moved by the edit). That run is read from the buffer's lines, joined into
// a window that grows until the run ends inside it; no copy of the whole text
// is kept. A ".md" note lexes its code only.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <ranges>
#include <system_error>
#include <thread>
#include <type_traits>

#include "editor/code_editor.h"
#include "editor/render.h"
#include "frontend/lexer.h"
#include "utils/byte_text.h"
#include "utils/pass_count.h"

namespace editor {

namespace {

using frontend::lexer::Lexer;
using frontend::token::Token;
using frontend::token::TokenType;
using Record = TokenList::Record;

// A resume point, one byte per token: how far past the token's end the lexer
// stood after it (a closing quote, a "{" or a line feed it took along: 0 to
// 3), the interpolation flag and the brace depth inside it (0 to 15). A point
// the byte cannot hold is marked unusable: no lexing resumes or meets there.
constexpr std::uint8_t kUnusable = TokenList::kNoResume;
constexpr std::uint8_t kInterpolating = 0x40;
constexpr std::uint8_t kDepthShift = 2;
constexpr std::uint64_t kMaxDepth = 15;
constexpr std::uint64_t kMaxPastEnd = 3;

std::uint8_t resumePoint(const Lexer& lx, const Token& t) noexcept {
  const std::uint64_t at = lx.position + lx.base;
  const std::uint64_t past = at - std::min<std::uint64_t>(at, t.end);
  if (at < t.end || past > kMaxPastEnd || (lx.interpolating && lx.depth > kMaxDepth)) return kUnusable;
  std::uint8_t r = static_cast<std::uint8_t>(past);
  if (lx.interpolating) r |= kInterpolating | static_cast<std::uint8_t>(lx.depth << kDepthShift);
  return r;
}
constexpr std::uint64_t positionOf(const Record& t) noexcept { return t.end() + (t.resume() & 3u); }
constexpr std::uint8_t stateOf(std::uint8_t r) noexcept { return r & ~3u; }

// An edited line's bytes as they were are kept for the next edit of it only
// up to this size; a longer line's copy is made again at each key.
constexpr std::size_t kKeptScratchBytes = 64 * 1024;

bool startsWithBom(std::string_view s) noexcept { return s.starts_with(utils::byte_text::kByteOrderMark); }

// A lexer over `window`, the text from byte `base` (a line start) on,
// standing at the resume point after token `t` on line `line`.
Lexer resumeAt(std::string_view window, std::size_t base, const Record& t, std::size_t line, std::size_t line_start,
               bool bom) noexcept {
  const std::uint8_t r = t.resume();
  Lexer lx = Lexer::init(window, base);
  const std::uint64_t pos = positionOf(t);
  // The lexer's columns restart after a byte-order mark.
  if (line == 0 && bom) line_start = 3;
  const std::uint64_t at = pos - base;
  lx.position = at;
  lx.read_position = at + 1;
  lx.current = at < window.size() ? static_cast<std::uint8_t>(window[at]) : 0;
  lx.line = line + 1;
  lx.column = pos - std::min<std::uint64_t>(pos, line_start) + 1;
  lx.interpolating = (r & kInterpolating) != 0;
  lx.depth = lx.interpolating ? (r >> kDepthShift) & kMaxDepth : 0;
  return lx;
}

// Lines [from, to) joined as the text holds them: a line feed after each but
// the text's last line.
void joinLines(const core::LineStore& lines, std::size_t from, std::size_t to, std::string& out) {
  out.clear();
  std::size_t total = 0;
  for (std::size_t k = from; k < to; ++k) total += lines[k].size() + 1;
  out.reserve(total);
  for (std::size_t k = from; k < to; ++k) {
    out += lines[k];
    if (k + 1 < lines.size()) out.push_back('\n');
  }
}

bool isIdChar(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// An `at` token that is exactly "@" and a line ID (8 characters, "-", 8);
// `id` is the text from the token's start on its line.
bool isLineIdToken(const Record& t, std::string_view id) noexcept {
  if (t.type() != TokenType::at || t.length() != 18 || id.size() < 18) return false;
  if (id[0] != '@' || id[9] != '-') return false;
  for (std::size_t i = 1; i < 18; ++i) {
    if (i != 9 && !isIdChar(id[i])) return false;
  }
  return true;
}

// The collapsed IDs among `toks`, appended to `out`; the column is taken from
// offsets (the lexer's columns skip a byte-order mark). `lineText` gives a
// line's bytes.
template <class Records, class LineStarts, class LineText>
void appendIds(const Records& toks, const LineStarts& line_starts, LineText lineText,
               std::vector<core::CollapsedId>& out) {
  for (const Record t : toks) {
    if (t.type() != TokenType::at || t.length() != 18) continue;
    const std::size_t line = TokenList::lineAt(line_starts, t.start);
    if (line >= line_starts.size() || t.start < line_starts[line]) continue;
    const std::string_view text = lineText(line);
    const std::size_t col = t.start - line_starts[line];
    if (col > text.size() || !isLineIdToken(t, text.substr(col))) continue;
    out.push_back({line, col, 18});
  }
}

struct NoShift {};
constexpr NoShift kNoShift;

// Moves `count` entries from `from` to `to` (the vector grows or shrinks to
// `to + count`), applying `shift` to each.
template <class T, class Shift>
void moveTail(std::vector<T>& v, std::size_t from, std::size_t to, std::size_t count, Shift shift) {
  if constexpr (std::is_same_v<Shift, NoShift>) {
    if (to > from) {
      v.resize(to + count);
      std::copy_backward(v.begin() + static_cast<std::ptrdiff_t>(from),
                         v.begin() + static_cast<std::ptrdiff_t>(from + count),
                         v.begin() + static_cast<std::ptrdiff_t>(to + count));
    } else if (to < from) {
      std::copy(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + count),
                v.begin() + static_cast<std::ptrdiff_t>(to));
      v.resize(to + count);
    }
    return;
  } else if (to == from) {
    for (std::size_t i = from; i < from + count; ++i) shift(v[i]);
  } else if (to > from) {
    v.resize(to + count);
    for (std::size_t i = count; i-- > 0;) {
      v[to + i] = v[from + i];
      shift(v[to + i]);
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      v[to + i] = v[from + i];
      shift(v[to + i]);
    }
    v.resize(to + count);
  }
}

}  // namespace

void CodeEditor::retokenize() {
  catchUpWithBuffer();
  if (lex_pending_) {
    // The edits wait in lex_tracker_ for adoptColours, which asks again for
    // what they need: until then a read of the tokens has nothing to do.
    retokenize_requested_ = false;
    return;
  }
  const std::optional<core::ChangeSpan> span = lex_tracker_.take();
  if (lex_resumable_ && !is_markdown) {
    if (!span) {
      retokenize_requested_ = false;  // nothing changed since the last lexing
      return;
    }
    if (retokenizeIncremental(*span)) {
      ++text_version_;
      retokenize_requested_ = false;
      rewrap_needed = true;
      return;
    }
  }
  retokenizeFull();
}

std::string CodeEditor::sourceText() const { return buffer_->text(); }

void CodeEditor::rebuildCollapsedIds() {
  collapsed_ids.clear();
  if (is_markdown || text_bytes_ == 0 || line_starts_.empty() || tokens_.empty()) return;
  const core::LineStore& lines = buffer_->lines();
  appendIds(tokens_.records, line_starts_, [&](std::size_t l) { return std::string_view(lines[l]); }, collapsed_ids);
}

void CodeEditor::retokenizeFull() {
  utils::passes::wholeText(buffer_->lineCount());
  ++text_version_;
  lex_resumable_ = false;
  relex_kept_ = false;
  text_edits_.replaced();
  tokens_.clear();
  tokens_.byte_order_mark = false;
  tokens_.note = is_markdown;
  line_starts_.clear();
  collapsed_ids.clear();
  text_bytes_ = 0;
  const core::LineStore& lines = buffer_->lines();
  if (lines.empty()) {
    retokenize_requested_ = false;
    rewrap_needed = true;
    return;
  }
  // The joined text lives only while it is lexed.
  std::string text;
  joinLines(lines, 0, lines.size(), text);
  std::vector<TokenList::LineStart> starts;
  starts.reserve(lines.size());
  {
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      starts.push_back(static_cast<TokenList::LineStart>(at));
      at += lines[i].size() + 1;
    }
  }
  const std::string_view src = text;
  text_bytes_ = src.size();
  utils::passes::bytesLexed() += src.size();
  tokens_.byte_order_mark = startsWithBom(src);
  std::vector<Record> records;
  if (!is_markdown) {
    Lexer lx = Lexer::init(src);
    for (;;) {
      const Token t = lx.next(0);
      records.push_back(TokenList::pack(t, resumePoint(lx, t)));
      if (t.type == TokenType::eof) break;
    }
    lex_resumable_ = true;
  } else {
    const std::size_t n = starts.size();
    const auto lineEnd = [&](std::size_t l) { return l + 1 < n ? starts[l + 1] - 1 : src.size(); };
    const auto isFence = [&](std::size_t l) {
      std::size_t p = starts[l];
      const std::size_t e = lineEnd(l);
      while (p < e && (src[p] == ' ' || src[p] == '\t')) ++p;
      return e - p >= 3 && src.substr(p, 3) == "```";
    };
    // Every code region is lexed on its own; its end of file is not kept.
    const auto lexRegion = [&](std::size_t from, std::size_t to) {
      if (to <= from) return;
      Lexer lx = Lexer::init(src.substr(from, to - from), from);
      for (;;) {
        const Token t = lx.next(0);
        if (t.type == TokenType::eof) break;
        records.push_back(TokenList::pack(t, 0));
      }
    };
    std::size_t l = 0;
    while (l < n) {
      if (isFence(l)) {
        std::size_t close = l + 1;
        while (close < n && !isFence(close)) ++close;
        lexRegion(l + 1 < n ? starts[l + 1] : src.size(), close < n ? starts[close] : src.size());
        l = close + 1;
        continue;
      }
      std::size_t p = starts[l];
      const std::size_t e = lineEnd(l);
      while (p < e) {
        if (src[p] != '`') {
          ++p;
          continue;
        }
        if (p + 1 < e && src[p + 1] == '`') {  // a run of backticks opens nothing
          while (p < e && src[p] == '`') ++p;
          continue;
        }
        const std::size_t close = src.find('`', p + 1);
        if (close == std::string_view::npos || close >= e) break;
        lexRegion(p + 1, close);
        p = close + 1;
      }
      ++l;
    }
    const auto end = static_cast<std::uint32_t>(src.size());
    records.push_back(TokenList::pack(Token{end, end, 1, 1, 0, TokenType::eof}, 0));
  }
  line_starts_.assign(std::move(starts));
  tokens_.records.assign(std::move(records));
  retokenize_requested_ = false;
  rebuildCollapsedIds();
  rewrap_needed = true;
  fold_regions_dirty = true;
}

std::optional<CodeEditor::LexedText> CodeEditor::lexStory(std::string_view text, const std::atomic<bool>* cancel,
                                                          std::atomic<std::size_t>* progress) {
  LexedText out;
  out.text_bytes = text.size();
  // Sized before they are filled: growing by doubling would touch fresh
  // memory twice over, and the page faults of a long story's positions cost
  // more than its lexing.
  TokenList::LineStarts::reserveForAssign(out.line_starts,
                                          1 + static_cast<std::size_t>(std::ranges::count(text, '\n')));
  out.line_starts.push_back(0);
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    out.line_starts.push_back(static_cast<TokenList::LineStart>(at + 1));
  }
  if (!lexJoined(out, text, cancel, progress)) return std::nullopt;
  return out;
}

CodeEditor::LexedText CodeEditor::lexStory(const core::LineStore& lines) {
  std::string text;
  if (lines.empty()) return LexedText{};
  joinLines(lines, 0, lines.size(), text);
  return lexStory(std::string_view(text));
}

namespace {

// Records gathered in blocks of a fixed size: growing one array by doubling
// would touch fresh memory over and over. They are copied once, at the end,
// into records sized as the editor keeps them, each block freed once copied.
class RecordBlocks {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 16;
  void push(const Record& r) {
    if (size_ % kBlock == 0) blocks_.emplace_back().reserve(kBlock);
    blocks_.back().push_back(r);
    ++size_;
  }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  Record operator[](std::size_t i) const noexcept { return blocks_[i / kBlock][i % kBlock]; }
  Record back() const noexcept { return blocks_.back().back(); }
  // Appends records [from, size()) to `out` and frees every block.
  void moveInto(std::vector<Record>& out, std::size_t from) {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      const std::size_t first = b * kBlock;
      const std::vector<Record>& block = blocks_[b];
      if (from < first + block.size()) {
        out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(from > first ? from - first : 0),
                   block.end());
      }
      std::vector<Record>().swap(blocks_[b]);
    }
    blocks_.clear();
    size_ = 0;
  }

 private:
  std::vector<std::vector<Record>> blocks_;
  std::size_t size_ = 0;
};

// One stretch of a text lexed on its own thread, from a line start, as if
// the lexer stood there in its first state (outside any string). That guess
// holds unless the stretch begins inside a string or comment running over
// lines; the stretch's tokens are taken from the first one after which the
// lexing of the text before it stands where, and in the state, the
// stretch's lexer stood (the same test as re-lexing after an edit), and
// those before it are lexed again in order.
struct Stretch {
  std::size_t from = 0;  // a line start
  std::size_t to = 0;    // the next stretch's start, or the text's end
  std::size_t line = 0;  // 0-based line of `from`
  RecordBlocks records;
  Lexer lexer;           // as it stood after the last record
  bool ended = false;    // the last record is the text's end of file
  bool lexed = false;     // false: no thread could be had for it
  bool cancelled = false;
  bool out_of_memory = false;
};

// How many tokens are lexed between two looks at the cancel flag.
constexpr std::size_t kCancelStride = 4096;
// Texts are lexed in stretches of at least this many bytes, on at most this
// many threads in all (the one lexing the text's start included).
constexpr std::size_t kStretchBytes = 256 * 1024;
constexpr unsigned kMaxStretches = 4;

// Lexes with `lx` into `out` until a token leaves the lexer at or past `to`
// (that token included) or the end of file. Raises `progress` by the bytes
// lexed, up to `to`. False when `cancel` was raised meanwhile.
bool lexUntil(Lexer& lx, std::size_t from, std::size_t to, RecordBlocks& out, bool& ended,
              const std::atomic<bool>* cancel, std::atomic<std::size_t>* progress) {
  std::size_t reported = from;
  for (std::size_t n = 1;; ++n) {
    const Token t = lx.next(0);
    const Record r = TokenList::pack(t, resumePoint(lx, t));
    out.push(r);
    if (t.type == TokenType::eof) {
      ended = true;
      break;
    }
    if (to < lx.source.size() && lx.position + lx.base >= to) break;  // the last stretch runs to the end
    if (n % kCancelStride == 0) {
      if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
      if (progress != nullptr) {
        const std::size_t at = std::min<std::size_t>(t.end, to);
        if (at > reported) progress->fetch_add(at - reported, std::memory_order_relaxed);
        reported = std::max(reported, at);
      }
    }
  }
  if (progress != nullptr && to > reported) progress->fetch_add(to - reported, std::memory_order_relaxed);
  return true;
}

bool sameStop(const Record& a, const Record& b) noexcept {
  return a.resume() != kUnusable && b.resume() != kUnusable && positionOf(a) == positionOf(b) &&
         stateOf(a.resume()) == stateOf(b.resume());
}

}  // namespace

bool CodeEditor::lexJoined(LexedText& out, std::string_view src, const std::atomic<bool>* cancel,
                           std::atomic<std::size_t>* progress) {
  out.byte_order_mark = startsWithBom(src);
  if (progress != nullptr) progress->store(0, std::memory_order_relaxed);
  // A long text is lexed in stretches on several threads, the first from
  // the text's start; the others are joined to it in order.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t wanted = std::min<std::size_t>({src.size() / kStretchBytes, kMaxStretches, cores});
  std::vector<Stretch> stretches(std::max<std::size_t>(wanted, 1));
  const std::size_t lines = out.line_starts.size();
  for (std::size_t i = 0, line = 0; i < stretches.size(); ++i) {
    Stretch& s = stretches[i];
    if (i > 0) {
      const std::size_t aim = src.size() / stretches.size() * i;
      line = std::max(line + 1, static_cast<std::size_t>(std::ranges::lower_bound(out.line_starts, aim) -
                                                         out.line_starts.begin()));
      if (line >= lines) {
        stretches.resize(i);
        break;
      }
      s.from = out.line_starts[line];
      s.line = line;
      stretches[i - 1].to = s.from;
    }
    s.to = src.size();
  }
  const auto lexStretch = [&](Stretch& s) {
    if (s.from == 0) {
      s.lexer = Lexer::init(src);
    } else {
      const Record start{static_cast<std::uint32_t>(s.from), 0, TokenType::eof, 0};
      s.lexer = resumeAt(src, 0, start, s.line, s.from, false);
    }
    try {
      s.cancelled = !lexUntil(s.lexer, s.from, s.to, s.records, s.ended, cancel, progress);
      s.lexed = true;
    } catch (const std::bad_alloc&) {
      s.out_of_memory = true;
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < stretches.size(); ++i) {
      try {
        helpers.emplace_back([&lexStretch, &s = stretches[i]] { lexStretch(s); });
      } catch (const std::system_error&) {
        break;  // the lexing of the text before them goes on through the others
      }
    }
    lexStretch(stretches[0]);
  }
  for (const Stretch& s : stretches) {
    if (s.out_of_memory) throw std::bad_alloc();
    if (s.cancelled) return false;
  }
  // The stretches in order: each one's records hold from the first that
  // meets the lexing of the text before it; until that one, that lexing
  // goes on into the stretch itself.
  std::vector<RecordBlocks> between(stretches.size());
  std::vector<std::size_t> taken_from(stretches.size(), 0);
  Lexer lx = stretches[0].lexer;
  Record last = stretches[0].records.back();
  bool ended = stretches[0].ended;
  for (std::size_t i = 1; i < stretches.size(); ++i) {
    Stretch& s = stretches[i];
    taken_from[i] = s.records.size();  // none of them, unless they meet
    if (ended) continue;

    const Record start{static_cast<std::uint32_t>(s.from), 0, TokenType::eof, 0};
    std::size_t j = 0;  // the stretch's first record not behind `last`
    const auto meets = [&]() -> bool {
      if (sameStop(last, start)) {
        taken_from[i] = 0;
        return true;
      }
      while (j < s.records.size() && positionOf(s.records[j]) < positionOf(last)) ++j;
      for (std::size_t k = j; k < s.records.size() && positionOf(s.records[k]) == positionOf(last); ++k) {
        if (sameStop(last, s.records[k])) {
          taken_from[i] = k + 1;
          return true;
        }
      }
      return false;
    };
    // A stretch no thread could be had for is lexed through in order.
    bool met = s.lexed && meets();
    for (std::size_t n = 1; !met && positionOf(last) < s.to && !ended; ++n) {
      const Token t = lx.next(0);
      last = TokenList::pack(t, resumePoint(lx, t));
      between[i].push(last);
      ended = t.type == TokenType::eof;
      if (!ended && s.lexed) met = meets();
      if (n % kCancelStride == 0 && cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
    }
    if (met) {
      lx = s.lexer;
      ended = s.ended;
      if (taken_from[i] < s.records.size()) last = s.records.back();
    }
  }
  // The end of file, when the last stretch was not met.
  RecordBlocks tail;
  for (std::size_t n = 1; !ended; ++n) {
    const Token t = lx.next(0);
    tail.push(TokenList::pack(t, resumePoint(lx, t)));
    ended = t.type == TokenType::eof;
    if (n % kCancelStride == 0 && cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
  }
  std::size_t count = tail.size();
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    count += between[i].size() + (stretches[i].records.size() - taken_from[i]);
  }
  std::vector<Record> records;
  records.reserve(count);
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    between[i].moveInto(records, 0);
    stretches[i].records.moveInto(records, taken_from[i]);
  }
  tail.moveInto(records, 0);
  if (progress != nullptr) progress->store(src.size(), std::memory_order_relaxed);
  const auto lineText = [&](std::size_t l) {
    const std::size_t from = out.line_starts[l];
    const std::size_t to = l + 1 < out.line_starts.size() ? out.line_starts[l + 1] - 1 : src.size();
    return src.substr(from, to - from);
  };
  appendIds(records, out.line_starts, lineText, out.collapsed_ids);
  // The fold regions too are made here, beside the lexing: a scan of every
  // token of a long story would be a long frame on the drawing thread.
  render::aids::foldRegionsOf(records, out.line_starts, out.fold_regions);
  out.fold_regions.shrink_to_fit();
  // adoptColours runs on the drawing thread: it must only move these. The
  // records are packed here too.
  out.records.assign(records);
  std::vector<Record>().swap(records);
  TokenList::LineStarts::fitForAssign(out.line_starts);
  return true;
}

void CodeEditor::awaitLex() {
  ++text_version_;
  text_edits_.replaced();
  lex_pending_ = true;
  lex_resumable_ = false;
  relex_kept_ = false;
  lex_tracker_.take();
  tokens_.clear();
  tokens_.byte_order_mark = false;
  line_starts_.clear();
  collapsed_ids.clear();
  text_bytes_ = 0;
}

bool CodeEditor::adoptRelexed(const core::TextBuffer& of, LexedText& lexed, LineCounts* counts) {
  if (&of != buffer_ || is_markdown || !lexes_text_ || lex_pending_ || text_loading_) return false;
  TokenList::Records oldRecords = std::move(tokens_.records);
  std::vector<TokenList::LineStart> oldStarts = line_starts_.release();
  std::vector<core::CollapsedId> oldIds = std::move(collapsed_ids);
  std::vector<FoldRegion> oldRegions = std::move(fold_regions);
  awaitLex();
  (void)adoptColours(of, std::move(lexed));
  lexed.records = std::move(oldRecords);
  lexed.line_starts = std::move(oldStarts);
  lexed.collapsed_ids = std::move(oldIds);
  lexed.fold_regions = std::move(oldRegions);
  if (counts) {
    line_counts.takeCountsOf(*counts);
    counts_dirty = true;
  }
  return true;
}

bool CodeEditor::adoptColours(const core::TextBuffer& of, LexedText&& lexed) {
  if (!lex_pending_ || &of != buffer_) return false;
  ++text_version_;
  lex_pending_ = false;
  relex_kept_ = false;
  text_edits_.replaced();
  text_bytes_ = lexed.text_bytes;
  line_starts_.assign(std::move(lexed.line_starts));
  tokens_.records = std::move(lexed.records);
  tokens_.byte_order_mark = lexed.byte_order_mark;
  tokens_.note = false;
  collapsed_ids = std::move(lexed.collapsed_ids);
  lex_resumable_ = !tokens_.empty() && !line_starts_.empty();
  rewrap_needed = true;
  fold_regions = std::move(lexed.fold_regions);
  ++fold_regions_version;
  sticky_count = 0;
  fold_regions_dirty = is_markdown;
  // Edits made while the text was lexed are re-lexed from their lines on.
  retokenize_requested_ = colours_due_ = lex_tracker_.dirty();
  return true;
}

bool CodeEditor::retokenizeIncremental(core::ChangeSpan span) {
  const core::LineStore& lines = buffer_->lines();
  const std::size_t n_old = line_starts_.size();
  const std::size_t n_new = lines.size();
  if (n_new == 0 || n_old == 0 || tokens_.empty()) return false;
  if (span.first + span.removed > n_old || span.first + span.added > n_new ||
      n_old - span.removed != n_new - span.added) {
    return false;
  }
  // A change reaching the last line takes the line before it along, so the
  // line feed joining them is inside the replaced bytes.
  if (span.first + span.removed == n_old && span.first > 0) {
    --span.first;
    ++span.removed;
    ++span.added;
  }
  const std::size_t f = span.first;
  const std::size_t old_size = text_bytes_;
  const std::size_t begin = line_starts_[f];
  const std::size_t old_end = f + span.removed < n_old ? line_starts_[f + span.removed] : old_size;
  const std::size_t old_len = old_end - begin;
  // Lines edited again after the last re-lexing put them in: what they held
  // is known, and with it where the edit's bytes end and, when the edit kept
  // to one line, where that line ends.
  bool kept = relex_kept_ && relex_first_ == f && relex_line_count_ == span.removed && span.removed == span.added &&
              relex_text_.size() == old_len;
  relex_kept_ = false;
  if (kept) relex_before_.swap(relex_text_);
  joinLines(lines, f, f + span.added, relex_text_);
  const std::size_t new_len = relex_text_.size();
  utils::passes::bytesLexed() += new_len;
  std::size_t edit_begin = 0;      // in the lines: the bytes before it are the old ones
  std::size_t edit_end = new_len;  // in the new lines: the bytes after it are the old ones
  std::size_t edit_line_end = new_len;
  if (kept) {
    const std::string_view was = relex_before_;
    const std::string_view now = relex_text_;
    const std::size_t room = std::min(was.size(), now.size());
    const auto same_start = static_cast<std::size_t>(
        std::mismatch(was.begin(), was.begin() + static_cast<std::ptrdiff_t>(room), now.begin()).first - was.begin());
    const auto same_end = static_cast<std::size_t>(
        std::mismatch(was.rbegin(), was.rbegin() + static_cast<std::ptrdiff_t>(room - same_start), now.rbegin())
            .first -
        was.rbegin());
    edit_begin = same_start;
    edit_end = new_len - same_end;
    const auto hasLineFeed = [](std::string_view s) { return s.find('\n') != std::string_view::npos; };
    kept = !hasLineFeed(was.substr(same_start, was.size() - same_end - same_start)) &&
           !hasLineFeed(now.substr(same_start, edit_end - same_start));
    edit_line_end = std::min(now.find('\n', edit_end), new_len);
  }
  // A long line's old copy is not kept between edits.
  if (relex_before_.capacity() > kKeptScratchBytes) std::string().swap(relex_before_);
  const auto d = static_cast<std::int64_t>(new_len) - static_cast<std::int64_t>(old_len);
  const auto ld = static_cast<std::int64_t>(span.added) - static_cast<std::int64_t>(span.removed);
  text_bytes_ = old_size - old_len + new_len;
  text_edits_.add(begin, old_len, relex_text_);

  // Line starts: the new lines', then the old ones after them, moved.
  relex_starts_.clear();
  {
    std::size_t pos = begin;
    for (std::size_t k = f; k < f + span.added; ++k) {
      relex_starts_.push_back(static_cast<TokenList::LineStart>(pos));
      pos += lines[k].size() + 1;
    }
  }
  // The old starts of the replaced lines, for the old tokens' lines.
  relex_old_starts_.clear();
  for (std::size_t k = f; k < f + span.removed; ++k) relex_old_starts_.push_back(line_starts_[k]);
  line_starts_.replace(f, span.removed, relex_starts_, static_cast<TokenList::LineStart>(d));
  // The 1-based line an old token starting at old byte `o` stood on.
  const auto oldLine = [&](std::size_t o) -> std::int64_t {
    if (o < begin) return static_cast<std::int64_t>(TokenList::lineAt(line_starts_, o)) + 1;
    if (o < old_end) return static_cast<std::int64_t>(f + TokenList::lineAt(relex_old_starts_, o)) + 1;
    const auto moved = static_cast<std::size_t>(static_cast<std::int64_t>(o) + d);
    return static_cast<std::int64_t>(TokenList::lineAt(line_starts_, moved)) - ld + 1;
  };

  // Resume after the last token whose lexing looked only at bytes before the
  // change (a token may look one byte past where the lexer stops).
  const TokenList::Records& toks = tokens_.records;
  const std::size_t n_tokens = toks.size();
  // (Within the edited lines too, when where the edit begins is known.)
  std::size_t keep = toks.partitionPoint([&](const Record& t) { return positionOf(t) + 2 <= begin + edit_begin; });
  while (keep > 0 && (toks[keep - 1].type() == TokenType::eof || (toks[keep - 1].resume() & kUnusable))) --keep;
  tokens_.byte_order_mark = startsWithBom(lines[0]);  // an edit at the start may add or remove it
  const bool resumes = keep > 0;
  const Record resume_after = resumes ? toks[keep - 1] : Record{};
  const std::size_t first_line = resumes ? TokenList::lineAt(line_starts_, positionOf(resume_after)) : 0;
  // Columns on the lines after the change are the old ones; when the change
  // runs to the end of the text there is no such line, so lex to the end.
  const std::size_t change_end = f + span.added < n_new ? begin + new_len : static_cast<std::size_t>(-1);
  // The lexer reads the lines [first_line, window_end) joined. A token it
  // ends within two bytes of a window that stops short of the text's end may
  // have been cut by it (the lexer looks a byte ahead): the window then
  // grows and the run is lexed again.
  std::size_t window_end = std::min(n_new, std::max(f + span.added, first_line + 1) + 8);
  std::size_t old_next = n_tokens;  // first old token that holds again
  bool synced_in_line = false;      // the old tokens held again on the edited line
  for (bool complete = false; !complete;) {
    joinLines(lines, first_line, window_end, relex_window_);
    const std::string_view window = relex_window_;
    const std::size_t base = line_starts_[first_line];
    const bool to_text_end = window_end == n_new;
    Lexer lx = resumes ? resumeAt(window, base, resume_after, first_line, base, tokens_.byte_order_mark)
                            : Lexer::init(window, 0);
    relex_tokens_.clear();
    relex_lines_.clear();
    old_next = n_tokens;
    complete = true;
    for (;;) {
      const Token t = lx.next(0);
      if (!to_text_end && lx.position + 2 >= window.size()) {
        window_end = std::min(n_new, window_end + std::max<std::size_t>(window_end - first_line, 8));
        complete = false;
        break;
      }
      relex_tokens_.push_back(TokenList::pack(t, resumePoint(lx, t)));
      relex_lines_.push_back({t.type, t.line});
      const std::uint8_t resume = relex_tokens_.back().resume();
      if (t.type == TokenType::eof) break;
      const std::size_t at = lx.position + base;
      if (resume & kUnusable) continue;
      // On the edited line itself, past the edit's bytes, the old tokens are
      // in step too: a record holds offsets only, so it reads the same moved
      // by the edit. A key in a line of millions of tokens costs the tokens
      // around it.
      const bool far_in_line = kept && at >= begin + edit_end && at <= begin + edit_line_end;
      if (at < change_end && !far_in_line) continue;
      // Past the change: in step when an old token left the lexer at the same
      // place of the unchanged text in the same state.
      const auto old_pos = static_cast<std::uint64_t>(static_cast<std::int64_t>(at) - d);
      const std::size_t k =
          std::max(keep, toks.partitionPoint([&](const Record& t) { return positionOf(t) < old_pos; }));
      if (k >= n_tokens) continue;
      const Record old = toks[k];
      if (positionOf(old) == old_pos && !(old.resume() & kUnusable) && stateOf(old.resume()) == stateOf(resume)) {
        old_next = old.type() == TokenType::eof ? k : k + 1;
        synced_in_line = at < change_end;
        break;
      }
    }
  }

  // The last line an old token of the replaced run started on (every line
  // when the run went to the end).
  const std::int64_t old_run_last_line = old_next == n_tokens ? static_cast<std::int64_t>(n_old)
                                         : old_next > keep ? oldLine(toks[old_next - 1].start) - 1
                                                           : -1;

  // The fold regions stay, moved with the lines, when the scan that finds
  // them reads the replaced tokens and the new ones alike; else they are
  // rebuilt at the next drawing.
  if (!fold_regions_dirty) {
    const auto changed_line = static_cast<std::uint32_t>(f + 1);
    // (A tail on the edited line itself stays on it: no line moved.)
    const bool tail_moves = old_next == n_tokens || oldLine(toks[old_next].start) > changed_line || synced_in_line;
    relex_old_.clear();
    for (std::size_t i = keep; i < old_next; ++i) {
      const Record t = toks[i];
      relex_old_.push_back({t.type(), static_cast<std::uint32_t>(oldLine(t.start))});
    }
    if (tail_moves && render::aids::foldStepsAlike(relex_old_, relex_lines_, changed_line, ld)) {
      render::aids::shiftFoldRegions(fold_regions, f, ld);
      if (ld != 0) ++fold_regions_version;
    } else {
      fold_regions_dirty = true;
    }
  }

  // Splice: the re-lexed run in place of the old one; the tokens after it move
  // with the edit.
  tokens_.records.replace(keep, old_next - keep, relex_tokens_, static_cast<std::uint32_t>(d));

  // Collapsed IDs: those of the lines the change and the old and new runs
  // touch are found again; later ones move with the lines.
  const auto first_run_line = static_cast<std::int64_t>(relex_lines_.front().line) - 1;
  const auto last_run_line = static_cast<std::int64_t>(relex_lines_.back().line) - 1;
  const std::int64_t a =
      std::max<std::int64_t>(0, std::min<std::int64_t>(static_cast<std::int64_t>(f), first_run_line));
  const std::int64_t b_old = std::max(
      std::max<std::int64_t>(static_cast<std::int64_t>(f + span.added) - 1, last_run_line) - ld, old_run_last_line);
  const std::int64_t b = b_old + ld;
  relex_ids_.clear();
  if (b >= a && static_cast<std::size_t>(a) < n_new) {
    const std::size_t from = line_starts_[static_cast<std::size_t>(a)];
    const std::size_t to = static_cast<std::size_t>(b) + 1 < n_new ? line_starts_[static_cast<std::size_t>(b) + 1]
                                                                     : text_bytes_ + 1;
    const auto lo = toks.begin() + static_cast<std::ptrdiff_t>(
                                       toks.partitionPoint([from](const Record& t) { return t.start < from; }));
    const auto hi =
        toks.begin() + static_cast<std::ptrdiff_t>(toks.partitionPoint([to](const Record& t) { return t.start < to; }));
    appendIds(std::ranges::subrange(lo, hi), line_starts_, [&](std::size_t l) { return std::string_view(lines[l]); },
              relex_ids_);
  }
  const auto lineBefore = [](std::int64_t limit) {
    return [limit](const core::CollapsedId& c) { return static_cast<std::int64_t>(c.line) < limit; };
  };
  const auto id_lo = std::partition_point(collapsed_ids.begin(), collapsed_ids.end(), lineBefore(a));
  const auto id_hi = std::partition_point(id_lo, collapsed_ids.end(), lineBefore(b_old + 1));
  const auto id_from = static_cast<std::size_t>(id_hi - collapsed_ids.begin());
  const auto id_at = static_cast<std::size_t>(id_lo - collapsed_ids.begin());
  if (ld == 0) {
    moveTail(collapsed_ids, id_from, id_at + relex_ids_.size(), collapsed_ids.size() - id_from, kNoShift);
  } else {
    moveTail(collapsed_ids, id_from, id_at + relex_ids_.size(), collapsed_ids.size() - id_from,
             [ld](core::CollapsedId& c) { c.line = static_cast<std::size_t>(static_cast<std::int64_t>(c.line) + ld); });
  }
  std::copy(relex_ids_.begin(), relex_ids_.end(), collapsed_ids.begin() + static_cast<std::ptrdiff_t>(id_at));
  relex_kept_ = true;
  relex_first_ = f;
  relex_line_count_ = span.added;
  return true;
}

}  // namespace editor
