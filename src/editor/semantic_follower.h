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
//
// The text is not copied: the follower keeps the text it was given (shared,
// read only: the buffer's lines may read from the same bytes) and the edits
// as a list of pieces, runs of that text or of the bytes inserted since. A
// parse reads the text straight when one piece holds what it parses, and a
// copy of just those bytes, freed after it, when not. After `kMaxPieces`
// pieces the text is joined into one of its own. Nor are the tokens: those
// it hands out are the list it keeps for the next slice, shared and never
// changed (the slice makes a new list), so the index that shows them and the
// follower hold one list between them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/symbol_index.h"
#include "editor/text_edits.h"

namespace editor {

class SemanticFollower {
 public:
  // The tokens handed out are the ones kept for the next slice, shared.
  using Tokens = analysis::SymbolIndex::SemanticTokens;
  // Pieces beyond which the text is joined anew: each lookup walks them.
  static constexpr std::size_t kMaxPieces = 4096;

  // Follows `text` from now on, keeping it (never written) rather than a
  // copy; nothing of it is parsed yet.
  void reset(std::shared_ptr<const std::string> text);
  void reset(std::string text) { reset(std::make_shared<const std::string>(std::move(text))); }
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
  // The followed text as it is now, joined.
  std::string text() const;
  // Whether the text given to reset is still read in place (not joined
  // into one of the follower's own since).
  bool readsGivenText(const std::string* given) const noexcept { return base_.get() == given; }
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

  // A run of the text: bytes of base_, or of added_ when `added`.
  struct Piece {
    std::size_t from = 0;
    std::size_t length = 0;
    bool added = false;
  };
  std::string_view bytesOf(const Piece& p) const noexcept;
  // The piece holding byte `offset` (the last when it is the text's end),
  // and where that piece begins.
  std::pair<std::size_t, std::size_t> pieceAt(std::size_t offset) const noexcept;
  // Bytes [from, to) of the text: a view of the piece when one holds them
  // all, else copied into `scratch`.
  std::string_view range(std::size_t from, std::size_t to, std::string& scratch) const;
  std::size_t linesIn(std::size_t from, std::size_t to) const noexcept;
  char at(std::size_t offset) const noexcept;
  bool blanksBefore(std::size_t offset) const noexcept;
  std::size_t lineStartOf(std::size_t offset) const noexcept;
  void replace(std::size_t at, std::size_t removed, std::string_view inserted);

  std::shared_ptr<const std::string> base_;
  std::string added_;            // bytes inserted since reset, in order
  std::vector<Piece> pieces_;    // the text, in order; no empty piece
  std::size_t size_ = 0;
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
