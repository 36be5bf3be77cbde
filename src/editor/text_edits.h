// The changes made to the text the editor lexes (its buffer's lines joined),
// in the order they were made, so that a copy kept elsewhere (the semantic
// colouring thread's) follows an edit with the bytes the edit touched
// instead of the whole text again.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor {

// Bytes [at, at + removed) were replaced by `inserted`.
struct TextEdit {
  std::size_t at = 0;
  std::size_t removed = 0;
  std::string inserted;
  friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

class TextEditLog {
 public:
  // Beyond these the edits cost more to keep than a copy of the text.
  static constexpr std::size_t kMaxEdits = 4096;
  static constexpr std::size_t kMaxBytes = std::size_t{1} << 20;

  // What was made since the last take: the edits, or `whole` when the text
  // was replaced (or too much changed) and must be taken whole.
  struct Taken {
    bool whole = true;
    std::vector<TextEdit> edits;
  };

  // The text was replaced: a copy can only be taken whole again.
  void replaced() noexcept {
    whole_ = true;
    bytes_ = 0;
    edits_.clear();
  }
  void add(std::size_t at, std::size_t removed, std::string_view inserted) {
    if (whole_) return;
    if (edits_.size() >= kMaxEdits || bytes_ + inserted.size() > kMaxBytes) {
      replaced();
      return;
    }
    bytes_ += inserted.size();
    edits_.push_back(TextEdit{at, removed, std::string(inserted)});
  }
  // Hands over what was made; from then on the taker is taken to hold the
  // text as it is now.
  Taken take() {
    Taken out{whole_, std::move(edits_)};
    whole_ = false;
    bytes_ = 0;
    edits_.clear();
    return out;
  }
  bool whole() const noexcept { return whole_; }

  // Applies `edits` in order to `text`; false (text unchanged from the first
  // edit that does not fit on) when one reaches past the text's end.
  static bool apply(std::string& text, std::span<const TextEdit> edits) {
    for (const TextEdit& e : edits) {
      if (e.at > text.size() || e.removed > text.size() - e.at) return false;
      text.replace(e.at, e.removed, e.inserted);
    }
    return true;
  }

 private:
  bool whole_ = true;
  std::size_t bytes_ = 0;
  std::vector<TextEdit> edits_;
};

}  // namespace editor
