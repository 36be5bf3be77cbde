#include "core/text_search.h"

#include <cstring>
#include <new>

#include "core/utf8.h"

namespace editor::text_search {

namespace {

constexpr char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

Searcher::Searcher(std::string_view query, bool match_case, bool whole_word)
    : query_(query), matchCase_(match_case), wholeWord_(whole_word) {
  if (!matchCase_) {
    for (char& c : query_) c = lower(c);
  }
}

std::string_view Searcher::fold(std::string_view line) {
  scratch_.resize(line.size());
  char* out = scratch_.data();
  for (std::size_t i = 0; i < line.size(); ++i) out[i] = lower(line[i]);
  return scratch_;
}

std::size_t Searcher::find(std::string_view hay, std::size_t from) const noexcept {
  if (from >= hay.size() || hay.size() - from < query_.size()) return std::string_view::npos;
  const void* hit = ::memmem(hay.data() + from, hay.size() - from, query_.data(), query_.size());
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - hay.data()) : std::string_view::npos;
}

bool Searcher::isWholeWord(std::string_view line, std::size_t at) const noexcept {
  if (at > 0 && core::utf8::isWordByte(static_cast<unsigned char>(line[at - 1]))) return false;
  const std::size_t end = at + query_.size();
  return end >= line.size() || !core::utf8::isWordByte(static_cast<unsigned char>(line[end]));
}

Result<std::vector<Match>> searchLines(const core::LineStore& lines, std::string_view query,
                                       const SearchOptions& options) {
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

}  // namespace editor::text_search
