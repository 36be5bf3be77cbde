// Re-lexing the editor's text for colouring: source_text, line_starts, tokens
// and the collapsed line IDs. A ".qorl" file is lexed whole the first time;
// after an edit only from the first changed line until the lexer stands where,
// and in the state, it stood after an old token, from where the old tokens
// hold again (shifted by the edit). A ".md" note lexes its code only.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "editor/code_editor.h"
#include "editor/render.h"
#include "frontend/lexer.h"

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
constexpr std::uint8_t kUnusable = 0x80;
constexpr std::uint8_t kInterpolating = 0x40;
constexpr std::uint8_t kDepthShift = 2;
constexpr std::uint64_t kMaxDepth = 15;
constexpr std::uint64_t kMaxPastEnd = 3;

std::uint8_t resumePoint(const Lexer& lx, const Token& t) noexcept {
  const std::uint64_t past = lx.position - std::min<std::uint64_t>(lx.position, t.end);
  if (lx.position < t.end || past > kMaxPastEnd || (lx.interpolating && lx.depth > kMaxDepth)) return kUnusable;
  std::uint8_t r = static_cast<std::uint8_t>(past);
  if (lx.interpolating) r |= kInterpolating | static_cast<std::uint8_t>(lx.depth << kDepthShift);
  return r;
}
constexpr std::uint64_t positionOf(const Record& t) noexcept { return t.end + (t.resume & 3u); }
constexpr std::uint8_t stateOf(std::uint8_t r) noexcept { return r & ~3u; }

// Spare room kept beyond `n` entries of a copy that edits grow.
constexpr std::size_t lexHeadroom(std::size_t n) noexcept { return n / 32 + 64; }

// Makes room for `n` entries, with headroom when it must grow.
template <class V>
void lexRoomFor(V& v, std::size_t n) {
  if (n > v.capacity()) v.reserve(n + lexHeadroom(n));
}

bool startsWithBom(std::string_view s) noexcept { return s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF"; }

// A lexer over `source` standing at the resume point after token `t`.
Lexer resumeAt(std::string_view source, const Record& t, const std::vector<std::size_t>& line_starts) noexcept {
  const std::uint8_t r = t.resume;
  Lexer lx = Lexer::init(source);
  const std::uint64_t pos = positionOf(t);
  const auto it = std::upper_bound(line_starts.begin(), line_starts.end(), pos);
  const std::size_t line = it == line_starts.begin() ? 0 : static_cast<std::size_t>(it - line_starts.begin()) - 1;
  // The lexer's columns restart after a byte-order mark.
  const std::uint64_t line_start = line == 0 && startsWithBom(source) ? 3 : line_starts[line];
  lx.position = pos;
  lx.read_position = pos + 1;
  lx.current = pos < source.size() ? static_cast<std::uint8_t>(source[pos]) : 0;
  lx.line = line + 1;
  lx.column = pos - std::min(pos, line_start) + 1;
  lx.interpolating = (r & kInterpolating) != 0;
  lx.depth = lx.interpolating ? (r >> kDepthShift) & kMaxDepth : 0;
  return lx;
}

// The first index in [from, to) whose token fails `pred`, which holds for a
// prefix of the range.
template <class Pred>
std::size_t firstFailing(std::size_t from, std::size_t to, Pred pred) {
  while (from < to) {
    const std::size_t mid = from + (to - from) / 2;
    if (pred(mid)) {
      from = mid + 1;
    } else {
      to = mid;
    }
  }
  return from;
}

bool isIdChar(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// An `at` token that is exactly "@" and a line ID (8 characters, "-", 8).
bool isLineIdToken(const Record& t, std::string_view source) noexcept {
  if (t.type != TokenType::at || t.end < t.start || t.end - t.start != 18 || t.end > source.size()) return false;
  const std::string_view id = source.substr(t.start, 18);
  if (id[0] != '@' || id[9] != '-') return false;
  for (std::size_t i = 1; i < 18; ++i) {
    if (i != 9 && !isIdChar(id[i])) return false;
  }
  return true;
}

// The collapsed IDs of tokens [first, last), appended to `out`; the column is
// taken from offsets (the lexer's columns skip a byte-order mark).
void appendIds(std::span<const Record> toks, std::string_view source, const std::vector<std::size_t>& line_starts,
               std::vector<core::CollapsedId>& out) {
  for (const Record& t : toks) {
    if (!isLineIdToken(t, source)) continue;
    const std::size_t line = t.line > 0 ? t.line - 1 : 0;
    if (line >= line_starts.size() || t.start < line_starts[line]) continue;
    out.push_back({line, t.start - line_starts[line], 18});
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

// Moves the records [first, last) by `d` bytes and `ld` lines, each with one
// 16-byte add: start, end and line are its first three words, and the
// fourth (kind, resume point, column) gets 0.
void shiftRecords(Record* first, Record* last, std::int64_t d, std::int64_t ld) noexcept {
  static_assert(offsetof(Record, start) == 0 && offsetof(Record, end) == 4 && offsetof(Record, line) == 8);
  using Words = std::uint32_t __attribute__((vector_size(16)));
  const Words add = {static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(ld), 0};
  for (; first != last; ++first) {
    Words w;
    std::memcpy(&w, first, sizeof w);
    w += add;
    std::memcpy(static_cast<void*>(first), &w, sizeof w);
  }
}

}  // namespace

void CodeEditor::retokenize() {
  catchUpWithBuffer();
  if (lex_pending_) return;  // the edits wait in lex_tracker_ for installLexed
  const std::optional<core::ChangeSpan> span = lex_tracker_.take();
  if (lex_resumable_ && !is_markdown) {
    if (!span) {
      retokenize_requested = false;  // nothing changed since the last lexing
      return;
    }
    if (retokenizeIncremental(*span)) {
      retokenize_requested = false;
      rewrap_needed = true;
      return;
    }
  }
  retokenizeFull();
}

void CodeEditor::rebuildCollapsedIds() {
  collapsed_ids.clear();
  if (is_markdown || source_text.empty() || line_starts.empty() || tokens.empty()) return;
  appendIds(tokens.records, source_text, line_starts, collapsed_ids);
}

void CodeEditor::retokenizeFull() {
  lex_resumable_ = false;
  text_edits_.replaced();
  tokens.clear();
  tokens.byte_order_mark = false;
  line_starts.clear();
  collapsed_ids.clear();
  source_text.clear();
  const core::LineStore& lines = buffer_->lines();
  if (lines.empty()) {
    retokenize_requested = false;
    rewrap_needed = true;
    return;
  }
  std::size_t total = lines.size() - 1;
  for (std::size_t i = 0; i < lines.size(); ++i) total += lines[i].size();
  // Some room to type into: the next edits then grow the copies in place
  // rather than doubling them.
  source_text.reserve(total + lexHeadroom(total));
  line_starts.reserve(lines.size() + lexHeadroom(lines.size()));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    line_starts.push_back(source_text.size());
    if (i) line_starts.back() += 1;
    if (i) source_text.push_back('\n');
    source_text += lines[i];
  }
  const std::string_view src = source_text;
  tokens.byte_order_mark = startsWithBom(src);
  if (!is_markdown) {
    Lexer lx = Lexer::init(src);
    for (;;) {
      const Token t = lx.next(0);
      tokens.records.push_back(TokenList::pack(t, resumePoint(lx, t)));
      if (t.type == TokenType::eof) break;
    }
    lex_resumable_ = true;
  } else {
    const std::size_t n = line_starts.size();
    const auto lineEnd = [&](std::size_t l) { return l + 1 < n ? line_starts[l + 1] - 1 : src.size(); };
    const auto isFence = [&](std::size_t l) {
      std::size_t p = line_starts[l];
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
        tokens.records.push_back(TokenList::pack(t, 0));
      }
    };
    std::size_t l = 0;
    while (l < n) {
      if (isFence(l)) {
        std::size_t close = l + 1;
        while (close < n && !isFence(close)) ++close;
        lexRegion(l + 1 < n ? line_starts[l + 1] : src.size(), close < n ? line_starts[close] : src.size());
        l = close + 1;
        continue;
      }
      std::size_t p = line_starts[l];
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
    tokens.records.push_back(TokenList::pack(Token{end, end, 1, 1, 0, TokenType::eof}, 0));
  }
  // Growing by doubling may have left up to twice the room needed.
  if (tokens.records.capacity() > tokens.records.size() + lexHeadroom(tokens.records.size())) {
    std::vector<Record> fitted;
    fitted.reserve(tokens.records.size() + lexHeadroom(tokens.records.size()));
    fitted.assign(tokens.records.begin(), tokens.records.end());
    tokens.records.swap(fitted);
  }
  retokenize_requested = false;
  rebuildCollapsedIds();
  rewrap_needed = true;
  fold_regions_dirty = true;
}

CodeEditor::LexedText CodeEditor::lexStory(std::string text) {
  LexedText out;
  out.source_text = std::move(text);
  out.line_starts.push_back(0);
  for (std::size_t at = out.source_text.find('\n'); at != std::string::npos; at = out.source_text.find('\n', at + 1)) {
    out.line_starts.push_back(at + 1);
  }
  lexJoined(out);
  return out;
}

CodeEditor::LexedText CodeEditor::lexStory(const core::LineStore& lines) {
  std::string text;
  if (lines.empty()) return LexedText{};
  std::size_t total = lines.size() - 1;
  for (std::size_t i = 0; i < lines.size(); ++i) total += lines[i].size();
  text.reserve(total);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text.push_back('\n');
    text += lines[i];
  }
  return lexStory(std::move(text));
}

void CodeEditor::lexJoined(LexedText& out) {
  const std::string_view src = out.source_text;
  out.byte_order_mark = startsWithBom(src);
  Lexer lx = Lexer::init(src);
  for (;;) {
    const Token t = lx.next(0);
    out.records.push_back(TokenList::pack(t, resumePoint(lx, t)));
    if (t.type == TokenType::eof) break;
  }
  appendIds(out.records, src, out.line_starts, out.collapsed_ids);
}

void CodeEditor::awaitLex() {
  text_edits_.replaced();
  lex_pending_ = true;
  lex_resumable_ = false;
  lex_tracker_.take();
  tokens.clear();
  tokens.byte_order_mark = false;
  line_starts.clear();
  collapsed_ids.clear();
  source_text.clear();
}

void CodeEditor::installLexed(LexedText&& lexed) {
  if (!lex_pending_) return;
  lex_pending_ = false;
  text_edits_.replaced();
  source_text = std::move(lexed.source_text);
  line_starts = std::move(lexed.line_starts);
  tokens.records = std::move(lexed.records);
  tokens.byte_order_mark = lexed.byte_order_mark;
  collapsed_ids = std::move(lexed.collapsed_ids);
  lex_resumable_ = !tokens.empty() && !line_starts.empty();
  rewrap_needed = true;
  fold_regions_dirty = true;
  // Edits made while the text was lexed are re-lexed from their lines on.
  retokenize_requested = lex_tracker_.dirty();
}

bool CodeEditor::retokenizeIncremental(core::ChangeSpan span) {
  const core::LineStore& lines = buffer_->lines();
  const std::size_t n_old = line_starts.size();
  const std::size_t n_new = lines.size();
  if (n_new == 0 || n_old == 0 || tokens.empty()) return false;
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
  std::string& s = source_text;
  const std::size_t old_size = s.size();
  const std::size_t begin = line_starts[f];
  const std::size_t old_end = f + span.removed < n_old ? line_starts[f + span.removed] : old_size;
  std::size_t new_len = 0;
  for (std::size_t k = f; k < f + span.added; ++k) new_len += lines[k].size() + (k + 1 < n_new ? 1 : 0);
  const std::size_t old_len = old_end - begin;
  const auto d = static_cast<std::int64_t>(new_len) - static_cast<std::int64_t>(old_len);
  const auto ld = static_cast<std::int64_t>(span.added) - static_cast<std::int64_t>(span.removed);

  // The text: the replaced lines' bytes.
  if (new_len > old_len) {
    lexRoomFor(s, old_size + (new_len - old_len));
    s.resize(old_size + (new_len - old_len));
    std::memmove(s.data() + begin + new_len, s.data() + old_end, old_size - old_end);
  } else if (new_len < old_len) {
    std::memmove(s.data() + begin + new_len, s.data() + old_end, old_size - old_end);
    s.resize(old_size - (old_len - new_len));
  }
  {
    char* out = s.data() + begin;
    for (std::size_t k = f; k < f + span.added; ++k) {
      std::memcpy(out, lines[k].data(), lines[k].size());
      out += lines[k].size();
      if (k + 1 < n_new) *out++ = '\n';
    }
  }
  text_edits_.add(begin, old_len, std::string_view(s).substr(begin, new_len));
  // Line starts: the new lines', then the old ones after them, shifted.
  lexRoomFor(line_starts, n_new);
  moveTail(line_starts, f + span.removed, f + span.added, n_old - (f + span.removed),
           [d](std::size_t& v) { v = static_cast<std::size_t>(static_cast<std::int64_t>(v) + d); });
  {
    std::size_t pos = begin;
    for (std::size_t k = f; k < f + span.added; ++k) {
      line_starts[k] = pos;
      pos += lines[k].size() + 1;
    }
  }

  // Resume after the last token whose lexing looked only at bytes before the
  // change (a token may look one byte past where the lexer stops).
  std::vector<Record>& toks = tokens.records;
  const std::size_t n_tokens = toks.size();
  std::size_t keep = firstFailing(0, n_tokens, [&](std::size_t i) { return positionOf(toks[i]) + 2 <= begin; });
  while (keep > 0 && (toks[keep - 1].type == TokenType::eof || (toks[keep - 1].resume & kUnusable))) --keep;
  const std::string_view src = s;
  tokens.byte_order_mark = startsWithBom(src);  // an edit at the start may add or remove it
  Lexer lx = keep == 0 ? Lexer::init(src) : resumeAt(src, toks[keep - 1], line_starts);
  relex_tokens_.clear();
  // Columns on the lines after the change are the old ones; when the change
  // runs to the end of the text there is no such line, so lex to the end.
  const std::size_t change_end = f + span.added < n_new ? begin + new_len : static_cast<std::size_t>(-1);
  std::size_t old_next = n_tokens;  // first old token that holds again
  for (;;) {
    const Token t = lx.next(0);
    relex_tokens_.push_back(TokenList::pack(t, resumePoint(lx, t)));
    const std::uint8_t resume = relex_tokens_.back().resume;
    if (t.type == TokenType::eof) break;
    if (lx.position < change_end || (resume & kUnusable)) continue;
    // Past the change: in step when an old token left the lexer at the same
    // place of the unchanged text in the same state.
    const auto old_pos = static_cast<std::uint64_t>(static_cast<std::int64_t>(lx.position) - d);
    const std::size_t k = firstFailing(keep, n_tokens, [&](std::size_t i) { return positionOf(toks[i]) < old_pos; });
    if (k < n_tokens && positionOf(toks[k]) == old_pos && !(toks[k].resume & kUnusable) &&
        stateOf(toks[k].resume) == stateOf(resume)) {
      old_next = toks[k].type == TokenType::eof ? k : k + 1;
      break;
    }
  }

  // The last line an old token of the replaced run started on (every line
  // when the run went to the end).
  const std::int64_t old_run_last_line = old_next == n_tokens ? static_cast<std::int64_t>(n_old)
                                         : old_next > keep ? static_cast<std::int64_t>(toks[old_next - 1].line) - 1
                                                           : -1;

  // The fold regions stay, moved with the lines, when the scan that finds
  // them reads the replaced tokens and the new ones alike; else they are
  // rebuilt at the next drawing.
  if (!fold_regions_dirty) {
    const auto changed_line = static_cast<std::uint32_t>(f + 1);
    const bool tail_moves = old_next == n_tokens || toks[old_next].line > changed_line;
    if (tail_moves && render::aids::foldStepsAlike(std::span<const Record>(toks.data() + keep, old_next - keep),
                                                   relex_tokens_, changed_line, ld)) {
      render::aids::shiftFoldRegions(fold_regions, f, ld);
    } else {
      fold_regions_dirty = true;
    }
  }

  // Splice: kept tokens, the re-lexed run, the old tail shifted by the edit.
  const std::size_t tail = n_tokens - old_next;
  const std::size_t run_end = keep + relex_tokens_.size();
  lexRoomFor(toks, run_end + tail);
  moveTail(toks, old_next, run_end, tail, kNoShift);
  if (d != 0 || ld != 0) shiftRecords(toks.data() + run_end, toks.data() + run_end + tail, d, ld);
  std::copy(relex_tokens_.begin(), relex_tokens_.end(), toks.begin() + static_cast<std::ptrdiff_t>(keep));

  // Collapsed IDs: those of the lines the change and the old and new runs
  // touch are found again; later ones move with the lines.
  const auto first_run_line = static_cast<std::int64_t>(relex_tokens_.front().line) - 1;
  const auto last_run_line = static_cast<std::int64_t>(relex_tokens_.back().line) - 1;
  const std::int64_t a =
      std::max<std::int64_t>(0, std::min<std::int64_t>(static_cast<std::int64_t>(f), first_run_line));
  const std::int64_t b_old = std::max(
      std::max<std::int64_t>(static_cast<std::int64_t>(f + span.added) - 1, last_run_line) - ld, old_run_last_line);
  const std::int64_t b = b_old + ld;
  relex_ids_.clear();
  if (b >= a && static_cast<std::size_t>(a) < n_new) {
    const std::size_t from = line_starts[static_cast<std::size_t>(a)];
    const std::size_t to =
        static_cast<std::size_t>(b) + 1 < n_new ? line_starts[static_cast<std::size_t>(b) + 1] : src.size() + 1;
    const auto lo = std::partition_point(toks.begin(), toks.end(), [from](const Record& t) { return t.start < from; });
    const auto hi = std::partition_point(lo, toks.end(), [to](const Record& t) { return t.start < to; });
    appendIds(std::span<const Record>(toks.data() + (lo - toks.begin()), static_cast<std::size_t>(hi - lo)), src,
              line_starts, relex_ids_);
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
  return true;
}

}  // namespace editor
