/*
 * Finds probable misspellings in the prose of script texts and proposes corrections from a word
 * list. init hashes the borrowed list into a table of offsets, check lexes a text and looks its
 * words up there and in the ignore list, and suggest ranks near words through an index by length
 * that it builds on first use. The table and that index both take their words from
 * forEachListWord, so they agree on what counts as a word. runSpellCheckOnChanges creates the
 * checker when first needed and replaces the spelling diagnostics of changed files.
 */
#include "analysis/spell_check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "config/spell_ignore.h"
#include "analysis/file_cache.h"
#include "embedded/dict.h"
#include "frontend/lexer.h"
#include "utils/file_limits.h"
#include "utils/wyhash.h"

namespace analysis {

static_assert(SpellCheck::kMaxIgnoreFileBytes == utils::file_limits::kSpellIgnoreBytes,
              "the ignore list's cap is the one in utils/file_limits.h");
// A slot keeps offset + 1 in 22 bits. The cap is 4194303 bytes, so the last usable offset is
// 4194302, stored as 4194303, which just fills those bits.
static_assert(embedded::dict::words_txt_size <= SpellCheck::kMaxListBytes,
              "every word of the embedded list has its offset in a slot's offset bits");

namespace {

using frontend::token::TokenType;

// ASCII only: a byte of a multi-byte UTF-8 character ends a word. "naïve" is read as "na" and
// "ve", both too short to be looked up.
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isStringPart(TokenType t) {
  return t == TokenType::string || t == TokenType::string_start || t == TokenType::string_fragment ||
         t == TokenType::string_end;
}

// Optimal string alignment distance, or max + 1 once every value of a row
// exceeds `max`.
std::size_t osaDistance(std::string_view a, std::string_view b, std::size_t max) {
  // A row needs b.size() + 1 entries, and nothing here checks that. suggest passes candidates at
  // most 2 bytes longer than a 64-byte word, so 67 of the 72 entries are used at most.
  constexpr std::size_t kCap = SpellCheck::kMaxWordBytes + 8;
  std::array<std::size_t, kCap> rows[3];
  const std::size_t n = b.size();
  // The rows start uninitialised. prev2 is read only from i = 2 on, when the rotation below has
  // made it row 0.
  std::size_t* prev2 = rows[0].data();
  std::size_t* prev = rows[1].data();
  std::size_t* cur = rows[2].data();
  for (std::size_t j = 0; j <= n; ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    std::size_t rowMin = cur[0];
    for (std::size_t j = 1; j <= n; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      std::size_t v = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      // Swapped neighbours count as one edit. For "teh" and "the" at i = j = 3, prev2[1] is 0 (the
      // shared "t"), so the value is 1 where plain substitutions would give 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) v = std::min(v, prev2[j - 2] + 1);
      cur[j] = v;
      rowMin = std::min(rowMin, v);
    }
    // No later row can come back to max. A swap reaches two rows back, but a row's minimum is at
    // most 1 above the one before it, so that path ends above max as well.
    if (rowMin > max) return max + 1;
    std::swap(prev2, prev);
    std::swap(prev, cur);
  }
  // After the last swap prev is the row just filled. The value can exceed max, so callers must
  // compare it and not test for max + 1.
  return prev[n];
}

// Calls `fn(word)` for each word of a list that the dictionary holds, in
// list order (repeats included): each line with the blanks around it
// dropped, of 4 to 255 bytes, starting before kMaxListBytes.
template <class Fn>
void forEachListWord(std::string_view list, Fn&& fn) {
  const std::size_t end = std::min(list.size(), SpellCheck::kMaxListBytes);
  for (std::size_t pos = 0; pos < end;) {
    std::size_t nl = list.find('\n', pos);
    // A last line without a line break ends with the list; pos then becomes size + 1 and the loop
    // stops.
    if (nl == std::string_view::npos) nl = list.size();
    std::string_view word = list.substr(pos, nl - pos);
    if (!word.empty() && (word.front() <= ' ' || word.back() <= ' ')) word = config::spell_ignore::trimBlank(word);
    pos = nl + 1;
    // Lookups never exceed 64 bytes, suggestions skip what is over 255.
    if (word.size() < SpellCheck::kMinWordBytes || word.size() > SpellCheck::kMaxDictionaryWordBytes) continue;
    // Dropping leading blanks can move a word's start past the cap although its line began before
    // it, and such an offset would not fit a slot. A word that starts in time may run past the
    // cap.
    if (static_cast<std::size_t>(word.data() - list.data()) >= SpellCheck::kMaxListBytes) break;
    fn(word);
  }
}

// Bit k set for each letter 'a' + k the (lowercase) word holds.
std::uint64_t letterMask(std::string_view word) noexcept {
  std::uint64_t mask = 0;
  for (char c : word) {
    // Other bytes set no bit. The letter filter in suggest then sees fewer differences than there
    // are, which lets more words through but rejects none wrongly.
    if (c >= 'a' && c <= 'z') mask |= 1ull << (c - 'a');
  }
  return mask;
}

}  // namespace

std::string_view SpellCheck::builtinWordList() noexcept {
  const auto bytes = embedded::dict::words_txt();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::size_t SpellCheck::lengthAt(std::size_t offset) const noexcept {
  // A held word is at most 255 bytes and the rest of its line blank, so its
  // line's first 256 bytes tell.
  const std::string_view rest = words_.substr(offset, kMaxDictionaryWordBytes + 1);
  const std::size_t nl = rest.find('\n');
  // `offset` is the first byte of a held word, so the line break is at least 4 bytes on and
  // rest[nl - 1] exists.
  if (nl != std::string_view::npos && static_cast<unsigned char>(rest[nl - 1]) > ' ') return nl;  // the word alone
  // Without a line break in reach nl is npos and substr takes all of `rest`: the list's last line,
  // or a word followed by a long run of blanks.
  return config::spell_ignore::trimBlank(rest.substr(0, nl)).size();
}

// Returns the slot that holds the word, or the free slot where it belongs; init inserts there and
// inDictionary only tests it for 0. The probe ends only at a match or a free slot, so the table
// must keep at least one free.
std::size_t SpellCheck::slotOf(std::string_view word, std::uint64_t hash) const noexcept {
  constexpr std::uint32_t kOffsetMask = (1u << kOffsetBits) - 1;
  const std::uint32_t tag = tagOf(hash);
  const std::size_t n = slots_.size();
  for (std::size_t i = homeOf(hash);; i = i + 1 == n ? 0 : i + 1) {
    const std::uint32_t s = slots_[i];
    if (s == 0) return i;
    // The 10 hash bits rule out most other words without touching the list's text.
    if ((s & ~kOffsetMask) != tag) continue;
    const std::size_t offset = (s & kOffsetMask) - 1;
    const std::size_t end = offset + word.size();
    // Equal bytes prove only a prefix: "care" also matches the start of "careful". The checks
    // below make sure that the held word ends there too.
    if (end > words_.size() || std::memcmp(words_.data() + offset, word.data(), word.size()) != 0) continue;
    // The usual line: the word alone on it (no line break within the bytes
    // compared, no blank before the line's end).
    if ((end == words_.size() || words_[end] == '\n') && static_cast<unsigned char>(word.back()) > ' ' &&
        std::memchr(word.data(), '\n', word.size()) == nullptr) {
      return i;
    }
    // Lines with trailing blanks, such as those of a list with carriage returns, are settled here.
    // For "care" against "careful" the length is 7, not 4, and the probe goes on.
    if (lengthAt(offset) == word.size()) return i;
  }
}

Result<SpellCheck> SpellCheck::init(std::string_view wordList) {
  SpellCheck sc;
  try {
    // Must come before the first insert, since slotOf compares against words_.
    sc.words_ = wordList;
    // One word a line, each with its separator at least 5 bytes: at most
    // half of the slots get used, so every probe meets a free one soon (three
    // fifths full, lookups and the build measured a few percent slower).
    const std::string_view held = wordList.substr(0, kMaxListBytes);
    const std::size_t lines = static_cast<std::size_t>(std::count(held.begin(), held.end(), '\n')) + 1;
    // The second bound keeps a list of mostly blank or short lines from asking for a huge table:
    // at most 4194303 / 5 + 1 = 838861 words are counted on. Even an empty list counts one line
    // and gets 3 slots.
    const std::size_t most = std::min(lines, kMaxListBytes / (kMinWordBytes + 1) + 1);
    sc.slots_.assign(most * 2 + 1, 0);
    // Words go in by batches whose slots are fetched ahead: the table is far
    // larger than the cache, so each insert would otherwise wait on memory.
    struct Pending {
      std::string_view word;
      std::uint64_t hash;
    };
    constexpr std::size_t kBatch = 32;
    Pending batch[kBatch];
    std::size_t pending = 0;
    // Slots are looked up here, one word after the other, and not when the word is queued. A word
    // that occurs twice in one batch therefore finds its first entry and is dropped as a repeat.
    auto flush = [&] {
      for (std::size_t k = 0; k < pending; ++k) {
        const std::size_t i = sc.slotOf(batch[k].word, batch[k].hash);
        if (sc.slots_[i] != 0) continue;  // a repeat
        const auto offset = static_cast<std::uint32_t>(batch[k].word.data() - wordList.data());
        sc.slots_[i] = tagOf(batch[k].hash) | (offset + 1);
        ++sc.wordCount_;
      }
      pending = 0;
    };
    forEachListWord(wordList, [&](std::string_view word) {
      const std::uint64_t h = utils::wyhash::hash(0, word);
      __builtin_prefetch(&sc.slots_[sc.homeOf(h)], 1);
      batch[pending++] = {word, h};
      if (pending == kBatch) flush();
    });
    // The last batch is usually not full and would otherwise be lost.
    flush();
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  return sc;
}

// byLength_ is empty until the first suggest, so the figure rises then by at least 8 bytes a word.
// The ignore list is not counted.
std::size_t SpellCheck::heldBytes() const noexcept {
  return slots_.capacity() * sizeof(std::uint32_t) + byLength_.capacity() * sizeof(std::uint64_t);
}

bool SpellCheck::inDictionary(std::string_view word) const noexcept {
  // Shorter and longer words are never held (and the comparison behind a
  // slot's hash bits wants a last byte).
  if (slots_.empty() || word.size() < kMinWordBytes || word.size() > kMaxDictionaryWordBytes) return false;
  return slots_[slotOf(word, utils::wyhash::hash(0, word))] != 0;
}

void SpellCheck::addIgnoreWord(std::string_view word) { ignore_.insert(config::spell_ignore::lowercase(word)); }

bool SpellCheck::isIgnored(std::string_view lowercaseWord) const { return ignore_.contains(lowercaseWord); }

// The list is cleared before the read, so words added through addIgnoreWord go as well, even when
// the file cannot be read.
void SpellCheck::loadIgnoreList(std::string_view projectRoot) {
  ignore_.clear();
  std::string text;
  if (!readFileLimited(std::string(projectRoot) + "/.mirvel/spell_ignore.txt", utils::file_limits::kSpellIgnoreBytes, text)) return;
  for (std::string& word : config::spell_ignore::parse(text)) ignore_.insert(std::move(word));
}

std::vector<SpellCheck::Finding> SpellCheck::check(std::string_view text) const {
  std::vector<Finding> found;
  std::vector<std::size_t> lineStarts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') lineStarts.push_back(i + 1);
  }
  char lowered[kMaxWordBytes];

  auto scan = [&](std::size_t start, std::size_t end) {
    if (start >= end || end > text.size()) return;
    for (std::size_t i = start; i < end;) {
      const auto c = static_cast<unsigned char>(text[i]);
      // Skips the escaped byte too, so that "\nhello" is read as "hello" and not as "nhello". A
      // backslash at the end moves i past `end`, which ends the loop.
      if (c == '\\') {
        i += 2;
        continue;
      }
      if (!isLetter(c)) {
        ++i;
        continue;
      }
      std::size_t j = i;
      bool apostrophe = false;
      // An apostrophe joins the run only between letters. "don't" is taken whole and then skipped,
      // so no "don" is left to look up, while the quote after "dogs" ends the word.
      while (j < end) {
        const auto d = static_cast<unsigned char>(text[j]);
        if (isLetter(d)) {
          ++j;
        } else if (d == '\'' && j + 1 < end && isLetter(static_cast<unsigned char>(text[j + 1]))) {
          apostrophe = true;
          ++j;
        } else {
          break;
        }
      }
      const std::string_view word = text.substr(i, j - i);
      i = j;
      if (isUpper(static_cast<unsigned char>(word[0])) || word.size() < kMinWordBytes ||
          word.size() > kMaxWordBytes || apostrophe) {
        continue;
      }
      // The length test above keeps this within the buffer. Capitals inside a word are lowered for
      // the lookup only; the finding shows the word as written.
      for (std::size_t k = 0; k < word.size(); ++k) lowered[k] = lower(word[k]);
      const std::string_view low(lowered, word.size());
      if (inDictionary(low) || isIgnored(low)) continue;
      const std::size_t offset = static_cast<std::size_t>(word.data() - text.data());
      const auto line = static_cast<std::size_t>(
          std::upper_bound(lineStarts.begin(), lineStarts.end(), offset) - lineStarts.begin() - 1);
      const std::size_t column = offset - lineStarts[line];
      found.push_back({line, column, column + word.size(), word});
    }
  };

  // The lexer skips a leading byte-order mark; offsets stay absolute.
  auto lx = frontend::lexer::Lexer::init(text);
  int depth = 0;
  bool inText = false;
  std::optional<frontend::token::Token> prev;
  for (auto t = lx.next(0); t.type != TokenType::eof; t = lx.next(0)) {
    // A bracket takes effect only at the token after it, so `depth` is the nesting in front of
    // `t`. In {key: "valu"} the colon is met at depth 1 and opens no prose.
    if (prev) {
      switch (prev->type) {
        case TokenType::left_paren:
        case TokenType::left_brace:
        case TokenType::left_bracket:
          ++depth;
          break;
        case TokenType::right_paren:
        case TokenType::right_brace:
        case TokenType::right_bracket:
          --depth;
          break;
        default:
          break;
      }
      // Starting afresh on a new line keeps an unclosed bracket from hiding the prose of the lines
      // below.
      if (t.line != prev->line) {
        depth = 0;
        inText = false;
      }
    }
    // Once set, inText holds to the end of the line, so later strings on it are scanned at
    // whatever depth they stand.
    if (depth == 0 && (t.type == TokenType::colon || t.type == TokenType::tilde)) {
      inText = true;
    } else if (inText && isStringPart(t.type)) {
      scan(t.start, t.end);
    }
    prev = t;
  }
  return found;
}

std::vector<std::string_view> SpellCheck::suggest(std::string_view word) const {
  std::vector<std::pair<std::size_t, std::string_view>> kept;
  if (word.empty() || word.size() > kMaxWordBytes) return {};
  char lowered[kMaxWordBytes];
  for (std::size_t k = 0; k < word.size(); ++k) lowered[k] = lower(word[k]);
  const std::string_view low(lowered, word.size());
  const std::size_t max = word.size() <= 4 ? 1 : 2;
  // Distance first, then bytes: two different words never tie, so the result does not depend on
  // the order in which the lengths are walked.
  auto before = [](const auto& x, const auto& y) { return x.first != y.first ? x.first < y.first : x.second < y.second; };
  const std::uint64_t queryLetters = letterMask(low);
  // The words grouped by length, made on the first request: only the
  // lengths within reach are walked.
  constexpr unsigned kLetterCount = 26;
  if (byLength_.empty() && wordCount_ != 0) {
    // A repeated word is held at its first offset, which the slots tell; a
    // list without repeats (the embedded one) needs no such check.
    constexpr std::uint32_t kOffsetMask = (1u << kOffsetBits) - 1;
    std::vector<std::uint64_t> held;
    auto isHeld = [&](std::string_view w) {
      const auto offset = static_cast<std::size_t>(w.data() - words_.data());
      return held.empty() || (held[offset / 64] >> (offset % 64) & 1) != 0;
    };
    std::size_t listed = 0;
    auto countLengths = [&] {
      lengthStart_.fill(0);
      listed = 0;
      forEachListWord(words_, [&](std::string_view w) {
        if (!isHeld(w)) return;
        // Counted one place up, so that the sums below turn counts into start indices. Two words
        // of 4 bytes and three of 5 give [5] = 2 and [6] = 3, then [5] = 2 and [6] = 5: the 5-byte
        // words lie at 2 to 4.
        ++lengthStart_[w.size() + 1];
        ++listed;
      });
    };
    countLengths();
    // More words listed than held means repeats. Only then are the held offsets marked in a bitmap
    // and the lengths counted again without the others.
    if (listed != wordCount_) {
      held.assign(std::min(words_.size(), kMaxListBytes) / 64 + 1, 0);
      for (const std::uint32_t s : slots_) {
        if (s == 0) continue;
        const std::size_t offset = (s & kOffsetMask) - 1;
        held[offset / 64] |= std::uint64_t{1} << (offset % 64);
      }
      countLengths();
    }
    for (std::size_t l = 1; l < lengthStart_.size(); ++l) lengthStart_[l] += lengthStart_[l - 1];
    byLength_.resize(wordCount_);
    // A copy to advance while placing words; lengthStart_ itself must keep the starts.
    auto fill = lengthStart_;
    forEachListWord(words_, [&](std::string_view w) {
      if (!isHeld(w)) return;
      const auto offset = static_cast<std::uint64_t>(w.data() - words_.data());
      byLength_[fill[w.size()]++] = offset << kLetterCount | letterMask(w);
    });
  }
  const std::size_t lowest = low.size() > max ? low.size() - max : 0;
  const std::size_t highest = std::min<std::size_t>(low.size() + max, kMaxDictionaryWordBytes);
  constexpr std::uint64_t kLetterBits = (std::uint64_t{1} << kLetterCount) - 1;
  for (std::size_t length = lowest; length <= highest; ++length) {
    // With an empty dictionary lengthStart_ is all zeros, so each range is empty.
    const std::span<const std::uint64_t> ofLength(byLength_.data() + lengthStart_[length],
                                                  byLength_.data() + lengthStart_[length + 1]);
    for (const std::uint64_t s : ofLength) {
      // Each letter one word has and the other lacks costs an edit.
      const std::uint64_t letters = s & kLetterBits;
      // The two sides are tested apart and not added up, since one substitution can change both:
      // "care" and "core" differ by one letter on each side at distance 1.
      if (static_cast<std::size_t>(std::popcount(letters & ~queryLetters)) > max ||
          static_cast<std::size_t>(std::popcount(queryLetters & ~letters)) > max) {
        continue;
      }
      const std::string_view candidate = words_.substr(static_cast<std::size_t>(s >> kLetterCount), length);
      const std::size_t d = osaDistance(low, candidate, max);
      if (d > max) continue;
      const std::pair<std::size_t, std::string_view> entry{d, candidate};
      // `kept` stays sorted, so its last entry is the worst and the one to replace. A queried word
      // that the dictionary holds comes back itself, at distance 0.
      if (kept.size() < kMaxSuggestions) {
        kept.push_back(entry);
      } else if (before(entry, kept.back())) {
        kept.back() = entry;
      } else {
        continue;
      }
      std::sort(kept.begin(), kept.end(), before);
    }
  }
  std::vector<std::string_view> out;
  out.reserve(kept.size());
  for (const auto& k : kept) out.push_back(k.second);
  return out;
}

void runSpellCheckOnChanges(std::optional<SpellCheck>& checker, Diagnostics* store,
                            std::optional<std::string_view> projectRoot, bool enabled,
                            std::span<const std::string> changed, std::span<const std::string> removed,
                            const std::atomic<bool>* stop) {
  using Source = Diagnostics::Source;
  if (store == nullptr) return;
  for (const std::string& path : removed) store->clearFileBySource(path, Source::spell_check);
  auto clearChanged = [&] {
    for (const std::string& path : changed) store->clearFileBySource(path, Source::spell_check);
  };
  if (!enabled) return clearChanged();
  if (!checker) {
    auto built = SpellCheck::init();
    // `checker` stays empty after a failed build, so the next call tries again.
    if (!built) return clearChanged();
    checker.emplace(std::move(*built));
    // Read only when the checker is created. One that exists already keeps its ignore list,
    // whatever root is passed later.
    if (projectRoot) checker->loadIgnoreList(*projectRoot);
  }
  std::string text;
  for (const std::string& path : changed) {
    // Files not reached yet keep the diagnostics they had.
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return;
    if (path.size() < 5 || !path.ends_with(".qorl")) continue;
    if (!readFileLimited(path, 0xFFFFFFFFu, text)) {
      store->clearFileBySource(path, Source::spell_check);
      continue;
    }
    // The findings are views into `text`, which the next file's read overwrites, so they must be
    // used up within this turn of the loop.
    const auto findings = checker->check(text);
    store->clearFileBySource(path, Source::spell_check);
    for (const auto& f : findings) {
      Diagnostics::Diagnostic d;
      d.line = f.line;
      d.start_column = f.start_column;
      d.end_column = f.end_column;
      d.message = "Possible spelling mistake: \"" + std::string(f.word) + "\"";
      d.severity = frontend::error::Severity::info;
      d.source = Source::spell_check;
      store->add(path, std::move(d));
    }
  }
}

}  // namespace analysis
