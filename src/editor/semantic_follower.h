// A text followed through its edits together with its semantic colours,
// re-parsing after an edit only the top-level statements the edit touched.
//
// After a parse without error the follower keeps the text's tokens and the
// starts of its top-level statements. The edits made since then are kept as
// one changed byte range (with the lines and bytes they added or removed).
// The next colouring parses, on its own, the lines from the statement before
// the first touched one to the end of the statement after the last touched
// one, and takes its tokens in place of the old ones of those lines, moving
// the later tokens by the lines added. The statements on either side are in
// the slice so that what the edit does to them is seen too: the one before
// may end differently when the first token after it changed, and the slice
// counts only when the one after still begins where it began, so no edited
// statement reaches into it. Outside the slice the text, and so its parse, is
// as it was. A slice that does not parse cleanly on its own says nothing
// sure about the whole text: the whole text is parsed then, as it is when
// nothing was parsed yet.
//
// While the text stays broken (a parse of the whole text failed and none has
// succeeded since), `colourSoon` leaves the whole text alone when the slice
// fails: a writer typing through a broken story costs one slice a key, and
// the caller parses the whole text with `colour` once the typing pauses.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/symbol_index.h"
#include "editor/text_edits.h"

namespace editor {

class SemanticFollower {
 public:
  using Tokens = std::vector<analysis::SymbolIndex::SemanticToken>;

  // Follows `text` from now on; nothing of it is parsed yet.
  void reset(std::string text);
  // Applies `edits` in order; false (and the text no longer followed) when
  // one reaches past the text's end.
  bool apply(std::span<const TextEdit> edits);
  // The sorted semantic tokens of the text as it is now, as
  // `SymbolIndex::semanticTokensOf` gives them; none when it reports an error.
  std::optional<Tokens> colour();
  // As `colour`, but while the text is broken a slice that does not parse
  // cleanly gives none at once, without parsing the whole text;
  // `wholeWaits()` then says the whole text is still to be parsed.
  std::optional<Tokens> colourSoon();
  bool wholeWaits() const noexcept { return whole_waits_; }

  // A flag whose raising abandons a parse under way: the colouring then gives
  // none, as for a parse with an error. Borrowed; none by default.
  void cancelWith(const std::atomic<bool>* flag) noexcept { cancel_ = flag; }

  bool following() const noexcept { return valid_; }
  const std::string& text() const noexcept { return text_; }
  // Whether the last colouring re-parsed only a slice of the text, and how
  // many bytes it parsed.
  bool lastWasPartial() const noexcept { return last_partial_; }
  std::size_t lastParsedBytes() const noexcept { return last_parsed_bytes_; }

 private:
  using Start = analysis::SymbolIndex::StatementStart;

  std::optional<Tokens> colourWith(bool wholeNow);
  std::optional<Tokens> parseWhole();
  // The tokens after re-parsing the touched statements; none when the slice
  // cannot stand for the whole text (the caller parses it whole).
  std::optional<Tokens> parseSlice();
  void clean() noexcept;

  std::string text_;
  bool valid_ = false;
  // The tokens and statement starts of the text as it was at the last clean
  // parse (`known_`), and what changed since: bytes [changed_begin_,
  // changed_end_) of the text as it is now, `byte_shift_` bytes and
  // `line_shift_` lines added overall.
  bool known_ = false;
  Tokens tokens_;
  std::vector<Start> starts_;
  bool changed_ = false;
  std::size_t changed_begin_ = 0;
  std::size_t changed_end_ = 0;
  std::int64_t byte_shift_ = 0;
  std::int64_t line_shift_ = 0;
  bool broken_ = false;       // the last parse of the whole text failed
  bool whole_waits_ = false;  // the last colouring left the whole text unparsed
  bool last_partial_ = false;
  std::size_t last_parsed_bytes_ = 0;
  const std::atomic<bool>* cancel_ = nullptr;
};

}  // namespace editor
