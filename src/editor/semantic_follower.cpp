#include "editor/semantic_follower.h"

#include <algorithm>
#include <utility>

#include "utils/byte_text.h"

namespace editor {

namespace {

using Start = analysis::SymbolIndex::StatementStart;

using utils::byte_text::kByteOrderMark;

// The statement whose stretch of text (from its start to the next one's;
// the first from the text's start) holds byte `offset`.
std::size_t statementAt(std::span<const Start> starts, std::size_t offset) noexcept {
  const auto it = std::upper_bound(starts.begin(), starts.end(), offset,
                                   [](std::size_t o, const Start& s) { return o < s.offset; });
  return it == starts.begin() ? 0 : static_cast<std::size_t>(it - starts.begin()) - 1;
}

std::size_t shifted(std::size_t v, std::int64_t by) noexcept {
  return static_cast<std::size_t>(static_cast<std::int64_t>(v) + by);
}

}  // namespace

std::string_view SemanticFollower::bytesOf(const Piece& p) const noexcept {
  const std::string& from = p.added ? added_ : *base_;
  return std::string_view(from).substr(p.from, p.length);
}

std::pair<std::size_t, std::size_t> SemanticFollower::pieceAt(std::size_t offset) const noexcept {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    if (offset < begin + pieces_[i].length || i + 1 == pieces_.size()) return {i, begin};
    begin += pieces_[i].length;
  }
  return {0, 0};
}

std::string_view SemanticFollower::range(std::size_t from, std::size_t to, std::string& scratch) const {
  if (from >= to || pieces_.empty()) return {};
  auto [i, begin] = pieceAt(from);
  if (to <= begin + pieces_[i].length) return bytesOf(pieces_[i]).substr(from - begin, to - from);
  scratch.clear();
  scratch.reserve(to - from);
  for (; i < pieces_.size() && begin < to; begin += pieces_[i].length, ++i) {
    const std::string_view b = bytesOf(pieces_[i]);
    const std::size_t lo = from > begin ? from - begin : 0;
    const std::size_t hi = std::min(b.size(), to - begin);
    scratch.append(b.substr(lo, hi - lo));
  }
  return scratch;
}

std::size_t SemanticFollower::linesIn(std::size_t from, std::size_t to) const noexcept {
  std::size_t lines = 0;
  std::size_t begin = 0;
  for (const Piece& p : pieces_) {
    const std::size_t end = begin + p.length;
    if (begin >= to) break;
    if (end > from) {
      const std::string_view b = bytesOf(p);
      const std::size_t lo = from > begin ? from - begin : 0;
      const std::size_t hi = std::min(b.size(), to - begin);
      lines += static_cast<std::size_t>(std::count(b.begin() + static_cast<std::ptrdiff_t>(lo),
                                                   b.begin() + static_cast<std::ptrdiff_t>(hi), '\n'));
    }
    begin = end;
  }
  return lines;
}

// Whether only blanks stand between the start of `offset`'s line and it.
bool SemanticFollower::blanksBefore(std::size_t offset) const noexcept {
  if (offset == 0 || pieces_.empty()) return true;
  auto [i, begin] = pieceAt(offset - 1);
  std::size_t end = offset - begin;  // bytes of piece i before offset
  for (;;) {
    const std::string_view b = bytesOf(pieces_[i]).substr(0, end);
    for (std::size_t k = b.size(); k > 0; --k) {
      const char c = b[k - 1];
      if (c == '\n') return true;
      if (c != ' ' && c != '\t') return false;
    }
    if (i == 0) return true;
    --i;
    begin -= pieces_[i].length;
    end = pieces_[i].length;
  }
}

std::size_t SemanticFollower::lineStartOf(std::size_t offset) const noexcept {
  if (offset == 0 || pieces_.empty()) return 0;
  auto [i, begin] = pieceAt(offset - 1);
  std::size_t end = offset - begin;
  for (;;) {
    const std::size_t nl = bytesOf(pieces_[i]).substr(0, end).rfind('\n');
    if (nl != std::string_view::npos) return begin + nl + 1;
    if (i == 0) return 0;
    --i;
    begin -= pieces_[i].length;
    end = pieces_[i].length;
  }
}

void SemanticFollower::replace(std::size_t at, std::size_t removed, std::string_view inserted) {
  const std::size_t cut = at + removed;
  std::vector<Piece> out;
  out.reserve(pieces_.size() + 2);
  bool placed = false;
  const auto place = [&] {
    if (std::exchange(placed, true) || inserted.empty()) return;
    // Typing on: the bytes join the piece that ends with the last ones added.
    if (!out.empty() && out.back().added && out.back().from + out.back().length == added_.size()) {
      out.back().length += inserted.size();
    } else {
      out.push_back({added_.size(), inserted.size(), true});
    }
    added_.append(inserted);
  };
  std::size_t begin = 0;
  for (const Piece& p : pieces_) {
    const std::size_t end = begin + p.length;
    if (begin < at) out.push_back({p.from, std::min(end, at) - begin, p.added});
    if (end >= at) place();
    if (end > cut) {
      const std::size_t skip = cut > begin ? cut - begin : 0;
      out.push_back({p.from + skip, p.length - skip, p.added});
    }
    begin = end;
  }
  place();
  pieces_ = std::move(out);
  size_ = size_ - removed + inserted.size();
  // Many edits, or more bytes added than the text holds: one text again.
  if (pieces_.size() > kMaxPieces || added_.size() > size_) {
    base_ = std::make_shared<const std::string>(text());
    std::string().swap(added_);
    pieces_.assign(1, Piece{0, size_, false});
    if (size_ == 0) pieces_.clear();
  }
}

std::string SemanticFollower::text() const {
  std::string scratch;
  const std::string_view whole = range(0, size_, scratch);
  if (whole.data() == scratch.data()) return scratch;
  return std::string(whole);
}

void SemanticFollower::reset(std::shared_ptr<const std::string> text) {
  base_ = text ? std::move(text) : std::make_shared<const std::string>();
  std::string().swap(added_);
  size_ = base_->size();
  pieces_.clear();
  if (size_ > 0) pieces_.push_back({0, size_, false});
  valid_ = true;
  known_ = false;
  broken_ = false;
  whole_waits_ = false;
  tokens_ = {};
  starts_.clear();
  clean();
}

void SemanticFollower::clean() noexcept {
  changed_ = false;
  changed_begin_ = changed_end_ = 0;
  byte_shift_ = line_shift_ = 0;
}

bool SemanticFollower::apply(std::span<const TextEdit> edits) {
  if (!valid_) return false;
  for (const TextEdit& e : edits) {
    if (e.at > size_ || e.removed > size_ - e.at) {
      valid_ = false;
      known_ = false;
      whole_waits_ = false;
      return false;
    }
    const std::size_t inserted = e.inserted.size();
    const auto removedLines = static_cast<std::int64_t>(linesIn(e.at, e.at + e.removed));
    const auto insertedLines = static_cast<std::int64_t>(std::count(e.inserted.begin(), e.inserted.end(), '\n'));
    // Where a position of the text before the edit lies after it.
    const auto moved = [&](std::size_t pos) {
      if (pos <= e.at) return pos;
      if (pos >= e.at + e.removed) return pos - e.removed + inserted;
      return e.at + inserted;
    };
    if (!changed_) {
      changed_begin_ = e.at;
      changed_end_ = e.at + inserted;
      changed_ = true;
    } else {
      changed_begin_ = std::min(moved(changed_begin_), e.at);
      changed_end_ = std::max(moved(changed_end_), e.at + inserted);
    }
    byte_shift_ += static_cast<std::int64_t>(inserted) - static_cast<std::int64_t>(e.removed);
    line_shift_ += insertedLines - removedLines;
    replace(e.at, e.removed, e.inserted);
  }
  return true;
}

std::optional<SemanticFollower::Tokens> SemanticFollower::colour() { return colourWith(true); }

std::optional<SemanticFollower::Tokens> SemanticFollower::colourSoon() { return colourWith(false); }

std::optional<SemanticFollower::Tokens> SemanticFollower::colourWith(bool wholeNow) {
  last_partial_ = false;
  last_parsed_bytes_ = 0;
  whole_waits_ = false;
  if (!valid_) return std::nullopt;
  if (known_ && !changed_) return tokens_;
  if (known_) {
    if (auto tokens = parseSlice()) {
      last_partial_ = true;
      return tokens;
    }
  }
  if (broken_ && !wholeNow) {
    whole_waits_ = true;
    return std::nullopt;
  }
  return parseWhole();
}

std::optional<SemanticFollower::Tokens> SemanticFollower::parseWhole() {
  last_parsed_bytes_ = size_;
  // A copy of the text only while it is parsed, and only after edits.
  std::string joined;
  auto parsed = analysis::SymbolIndex::semanticParseOf(range(0, size_, joined), cancel_);
  // An error: the last clean parse and the changes since stay for the next.
  broken_ = !parsed;
  if (!parsed) return std::nullopt;
  tokens_ = std::move(parsed->tokens);
  starts_ = std::move(parsed->starts);
  known_ = true;
  clean();
  return tokens_;
}

std::optional<SemanticFollower::Tokens> SemanticFollower::parseSlice() {
  const std::size_t n = starts_.size();
  if (n == 0) return std::nullopt;
  // The changed bytes as they lay in the text of the last clean parse.
  const std::size_t old_begin = changed_begin_;
  const std::size_t old_end = shifted(changed_end_, -byte_shift_);

  // The statements touched, then one more on either side.
  std::size_t first = statementAt(starts_, old_begin);
  if (first > 0 && starts_[first].offset == old_begin) --first;  // it may end differently
  const std::size_t last = statementAt(starts_, old_end);
  const std::size_t after = last + 1;  // the statement that must still begin where it did

  // The slice starts at the line of the statement before the first touched
  // one; a statement sharing that line with an earlier one takes that in too.
  std::size_t from = first > 0 ? first - 1 : 0;
  while (from > 0 && !blanksBefore(starts_[from].offset)) --from;
  const std::size_t begin = from == 0 ? 0 : lineStartOf(starts_[from].offset);
  if (begin == 0) from = 0;
  const std::uint32_t first_line = from == 0 ? 0 : starts_[from].line;

  // It ends at the line of the statement after `after`, or the text's end.
  std::size_t next = std::min(after + 1, n);
  while (next < n && !blanksBefore(shifted(starts_[next].offset, byte_shift_))) ++next;
  const std::size_t end = next < n ? lineStartOf(shifted(starts_[next].offset, byte_shift_)) : size_;
  // A slice of the whole text is no slice.
  if (end < begin || (begin == 0 && end == size_)) return std::nullopt;

  std::string scratch;
  const std::string_view slice = range(begin, end, scratch);
  // Parsed alone, a mark at the slice's start would be taken as the text's.
  if (begin > 0 && slice.starts_with(kByteOrderMark)) return std::nullopt;
  last_parsed_bytes_ = slice.size();
  auto parsed = analysis::SymbolIndex::semanticParseOf(slice, cancel_);
  if (!parsed) return std::nullopt;
  const auto startsAt = [&](std::size_t offset) {
    const auto it = std::lower_bound(parsed->starts.begin(), parsed->starts.end(), offset,
                                     [](const Start& s, std::size_t o) { return s.offset < o; });
    return it != parsed->starts.end() && it->offset == offset;
  };
  if (begin > 0 && !startsAt(starts_[from].offset - begin)) return std::nullopt;
  if (after < n && !startsAt(shifted(starts_[after].offset, byte_shift_) - begin)) return std::nullopt;

  // The slice's tokens in place of its lines' old ones; later lines move.
  const auto lo = tokens_.lineBegin(first_line);
  const auto hi = next < n ? std::max(lo, tokens_.lineBegin(starts_[next].line)) : tokens_.end();
  Tokens::Builder tokens;
  tokens.reserve(static_cast<std::size_t>(lo - tokens_.begin()) + parsed->tokens.size() +
                 static_cast<std::size_t>(tokens_.end() - hi));
  tokens.append(tokens_, tokens_.begin(), lo, 0);
  for (auto t : parsed->tokens) {
    t.line += first_line;
    tokens.push_back(t);
  }
  tokens.append(tokens_, hi, tokens_.end(), line_shift_);

  std::vector<Start> starts;
  starts.reserve(from + parsed->starts.size() + (n - next));
  starts.insert(starts.end(), starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(from));
  for (auto s : parsed->starts) starts.push_back({s.offset + begin, s.line + first_line});
  for (std::size_t i = next; i < n; ++i) {
    starts.push_back({shifted(starts_[i].offset, byte_shift_),
                      static_cast<std::uint32_t>(static_cast<std::int64_t>(starts_[i].line) + line_shift_)});
  }

  tokens_ = tokens.finish();
  starts_ = std::move(starts);
  broken_ = false;
  clean();
  return tokens_;
}

}  // namespace editor
