// Save-time line-ID stamping: gives every bough, fork, choice and dialogue line
// that lacks a valid "@" ID a new one, in walk order. Stamping never touches a
// file: it takes a text and returns the stamped text, and the caller decides
// whether to write it ("Stamp Ids On Save" stamps the buffer's text).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frontend/ast.h"
#include "stamp/walk.h"
#include "utils/result.h"

namespace stamp {

struct Stamp {
  // Copies the source to `output`, inserting IDs as the walk goes.
  struct StampContext {
    std::string_view source;
    std::string output;
    std::size_t copied = 0;  // source bytes [0, copied) are in `output`
    // Markers left as written because they hold no valid ID, in walk order.
    std::vector<InvalidMarker> invalid;

    Result<void> onLeaf(const Statement& s);
    // Appends " @" and a new line ID (19 bytes), and a blank when the
    // source goes on at `copied` with a byte the marker would swallow.
    void writeId();
    // Copies the source from `copied` up to `offset`.
    void copyTo(std::size_t offset);
    // Copies the rest of the source; `output` is then the stamped text.
    void finish() { copyTo(source.size()); }
  };

  static Result<void> walkStampable(Slice<Statement> statements, StampContext& context);

  // The text with every missing ID stamped at the statement's insertion
  // point. A marker that holds no valid ID is the writer's text: it is left
  // exactly as written and listed in `invalid` when given. A text with syntax
  // errors is refused with ParserError. IDs come from the thread's line-ID
  // generator.
  static Result<std::string> stampText(std::string_view text, std::vector<InvalidMarker>* invalid = nullptr);
  // The same on a tree already parsed from `source`.
  static Result<std::string> stampTree(std::string_view source, Slice<Statement> statements,
                                       std::vector<InvalidMarker>* invalid = nullptr);
};

}  // namespace stamp
