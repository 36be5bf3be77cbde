// The spell check: probable misspellings in the prose of script files (the
// string literals of dialogue lines and choices, after a colon or tilde at
// bracket depth 0 on the same line), stored as info diagnostics of source
// spell check. The dictionary is the built-in English word list (one
// lowercase word a line), found through an open-addressing table of 32-bit
// slots, each holding a word's offset in the embedded text and bits of its
// hash; a word ends where its line does, so nothing else is kept per word.
// The table is sized for the whole list before the first insert (at most
// half full), so building it copies no word and never rehashes: 8 bytes a
// word in all. The project's ignore list
// (".mirvel/spell_ignore.txt") and the user's ignore command add words.
//
// Words starting with a capital, shorter than 4 or longer than 64 bytes, or
// holding an apostrophe are never marked. Lookups lowercase into a 64-byte
// buffer; nothing is allocated per word unless it is a finding.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analysis/diagnostics.h"
#include "analysis/path_map.h"
#include "utils/result.h"

namespace analysis {

class SpellCheck {
 public:
  // A word list's first bytes that can hold dictionary words: a used slot
  // keeps the word's offset + 1 in kOffsetBits; words further on are left out.
  static constexpr unsigned kOffsetBits = 22;
  static constexpr std::size_t kMaxListBytes = (std::size_t{1} << kOffsetBits) - 1;
  static constexpr std::size_t kMaxDictionaryWordBytes = 255;
  static constexpr std::size_t kMinWordBytes = 4;
  static constexpr std::size_t kMaxWordBytes = 64;
  static constexpr std::size_t kMaxSuggestions = 5;
  static constexpr std::size_t kMaxIgnoreFileBytes = 1'048'576;

  // One probable misspelling in a text (0-based line, byte columns).
  struct Finding {
    std::size_t line = 0;
    std::size_t start_column = 0;
    std::size_t end_column = 0;
    std::string_view word;  // as written, a view into the text
  };

  // The embedded word list.
  static std::string_view builtinWordList() noexcept;
  // A checker over `wordList` (lowercase words one a line, blanks around a
  // word dropped, kept as views: the text must outlive the checker). Words
  // of fewer than 4 or more than 255 bytes, repeats and words starting past
  // kMaxListBytes are left out. The ignore list starts empty.
  static Result<SpellCheck> init(std::string_view wordList = builtinWordList());

  // Replaces the ignore list with the project's ".mirvel/spell_ignore.txt";
  // a missing, unreadable or oversized file leaves it empty.
  void loadIgnoreList(std::string_view projectRoot);
  // Adds one word (lowercased) to the ignore list.
  void addIgnoreWord(std::string_view word);
  bool isIgnored(std::string_view lowercaseWord) const;
  // Whether the dictionary holds the word (exact bytes).
  bool inDictionary(std::string_view word) const noexcept;
  std::size_t dictionarySize() const noexcept { return wordCount_; }
  // Bytes of memory the checker holds for its dictionary (the word list
  // itself is borrowed and not counted).
  std::size_t heldBytes() const noexcept;

  // The findings of one script text, in order of appearance.
  std::vector<Finding> check(std::string_view text) const;
  // Up to five dictionary words nearest to `word` (optimal string alignment
  // distance at most 1 for words of up to 4 bytes, else 2), by distance,
  // then bytes.
  std::vector<std::string_view> suggest(std::string_view word) const;

 private:
  SpellCheck() = default;
  // A used slot: the word's offset in the list + 1 in the low kOffsetBits,
  // and the top bits of the word's hash above them; 0 for a free one. The
  // hash bits compare cheaply before the text does.
  static std::uint32_t tagOf(std::uint64_t hash) noexcept {
    return static_cast<std::uint32_t>(hash >> (64 - (32 - kOffsetBits))) << kOffsetBits;
  }
  // The slot a word's probe starts at (from the hash's low bits, apart from
  // the tag's).
  std::size_t homeOf(std::uint64_t hash) const noexcept {
    return static_cast<std::size_t>(((hash & 0xFFFF'FFFFu) * slots_.size()) >> 32);
  }
  std::size_t slotOf(std::string_view word, std::uint64_t hash) const noexcept;
  // The length of the dictionary word at `offset`: to the end of its line,
  // less trailing blanks.
  std::size_t lengthAt(std::size_t offset) const noexcept;

  std::string_view words_;
  std::vector<std::uint32_t> slots_;
  std::size_t wordCount_ = 0;
  // The words' offsets grouped by word length (start indices per length),
  // in list order, each shifted above the word's letter mask (bit k for the
  // letter 'a' + k); made by the first `suggest` (main thread only, like the
  // rest).
  mutable std::vector<std::uint64_t> byLength_;
  mutable std::array<std::uint32_t, 257> lengthStart_{};
  std::unordered_set<std::string, PathHash, std::equal_to<>> ignore_;
};

// The shell's check after a file-cache refresh: without a store (no project)
// nothing happens; removed files lose their spelling diagnostics; with the
// setting off every changed file loses them; otherwise the checker is built
// on first use (loading the project's ignore list when a root is known) and
// each changed ".qorl" file gets its spelling diagnostics replaced. When
// `stop` turns true (another thread asks) it ends between two files.
void runSpellCheckOnChanges(std::optional<SpellCheck>& checker, Diagnostics* store,
                            std::optional<std::string_view> projectRoot, bool enabled,
                            std::span<const std::string> changed, std::span<const std::string> removed,
                            const std::atomic<bool>* stop = nullptr);

}  // namespace analysis
