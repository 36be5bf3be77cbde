/*
 * Finds a query in buffer lines by jumping between places of one well-chosen query byte. The
 * constructor folds the query and picks that byte once; scanLine then folds each line if needed,
 * calls find from a moving position and puts its hits through isWholeWord. searchLines gathers the
 * matches of such a pass into a vector.
 */
#include "core/text_search.h"

#include <cstring>
#include <new>

#include "core/utf8.h"

namespace core::text_search {

namespace {

constexpr char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// How often a byte is expected in source and prose, higher for more often: a
// rough order that only has to keep a candidate scan off the common bytes.
constexpr int commonness(unsigned char b) noexcept {
  // A letter's place sets its score: e gets 280, z 180, Z 90.
  constexpr std::string_view letters = "etaoinshrdlcumwfgypbvkjxqz";  // most common first
  if (b == ' ') return 300;
  if (b >= 'a' && b <= 'z') return 280 - static_cast<int>(letters.find(static_cast<char>(b))) * 4;
  if (b >= 'A' && b <= 'Z') return 140 - static_cast<int>(letters.find(static_cast<char>(b + 32))) * 2;
  if (b >= '0' && b <= '9') return 150;
  if (b == '\t' || b == '.' || b == ',' || b == '"' || b == '\'' || b == ':' || b == '(' || b == ')' || b == '_') {
    return 160;
  }
  if (b >= 0x80) return 60;
  if (b < 0x20) return 10;
  return 90;  // other punctuation
}

}  // namespace

Searcher::Searcher(std::string_view query, bool match_case, bool whole_word)
    : query_(query), matchCase_(match_case), wholeWord_(whole_word) {
  if (!matchCase_) {
    for (char& c : query_) c = lower(c);
  }
  // Runs after folding, so the scores fit the bytes searched for. In size_t the underscore (160)
  // beats z (180), giving rare_ = 4; a tie keeps the earlier index.
  for (std::size_t i = 1; i < query_.size(); ++i) {
    if (commonness(static_cast<unsigned char>(query_[i])) < commonness(static_cast<unsigned char>(query_[rare_]))) {
      rare_ = i;
    }
  }
}

// Folding keeps the length, so columns found here hold in the original line. The view lasts until
// the next call.
std::string_view Searcher::fold(std::string_view line) {
  scratch_.resize(line.size());
  char* out = scratch_.data();
  for (std::size_t i = 0; i < line.size(); ++i) out[i] = lower(line[i]);
  return scratch_;
}

std::size_t Searcher::find(std::string_view hay, std::size_t from) const noexcept {
  const std::size_t m = query_.size();
  // Testing from first keeps the unsigned subtraction from wrapping.
  if (from >= hay.size() || hay.size() - from < m) return std::string_view::npos;
  const char* base = hay.data();
  const char* start = base + from;
  // Candidates: places of the rare byte from the first possible to the last.
  const char* p = start + rare_;
  // Ending here keeps every memcmp inside hay: with 10 bytes, m = 3 and rare_ = 2, last is base +
  // 9.
  const char* const last = base + (hay.size() - m) + rare_;
  const char rare = query_[rare_];
  std::size_t wasted = 0;  // bytes compared at candidates that failed
  while (p <= last) {
    const auto* hit = static_cast<const char*>(std::memchr(p, rare, static_cast<std::size_t>(last - p) + 1));
    if (!hit) return std::string_view::npos;
    const char* candidate = hit - rare_;
    if (std::memcmp(candidate, query_.data(), m) == 0) return static_cast<std::size_t>(candidate - base);
    p = hit + 1;
    wasted += m;
    // With m = 6, rare_ = 0 and adjacent candidates, the 33rd failure switches (198 > 196).
    if (wasted > 64 + 4 * static_cast<std::size_t>(p - start)) {
      // Repetitive text: hand the rest to memmem, linear in any case.
      const std::size_t at = static_cast<std::size_t>(candidate - base) + 1;
      const void* found = ::memmem(base + at, hay.size() - at, query_.data(), m);
      return found ? static_cast<std::size_t>(static_cast<const char*>(found) - base) : std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

// Only the neighbouring bytes count; either end of the line is a boundary.
bool Searcher::isWholeWord(std::string_view line, std::size_t at) const noexcept {
  if (at > 0 && core::utf8::isWordByte(static_cast<unsigned char>(line[at - 1]))) return false;
  const std::size_t end = at + query_.size();
  return end >= line.size() || !core::utf8::isWordByte(static_cast<unsigned char>(line[end]));
}

Result<std::vector<Match>> searchLines(const core::LineStore& lines, std::string_view query,
                                       const SearchOptions& options) {
  // Running out of memory drops the matches gathered so far.
  try {
    std::vector<Match> out;
    forEachMatch(lines, query, options, [&](const Match& m) {
      out.push_back(m);
      return true;
    });
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

}  // namespace core::text_search
