// Lexes arbitrary bytes and checks the token stream's invariants (every token
// lies inside the text, starts never go backwards, lines never decrease, the
// end of the text repeats as eof); then parses the same bytes as a file and
// prints the diagnostics: every input must end without a crash, with a tree
// or with recorded errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <sstream>

#include "frontend/lexer.h"
#include "module/module.h"

using frontend::token::TokenType;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view src(reinterpret_cast<const char*>(data), size);
  auto lx = frontend::lexer::Lexer::init(src);
  std::uint64_t lastStart = 0;
  std::uint64_t lastLine = 1;
  for (std::size_t guard = 0;; ++guard) {
    const auto t = lx.next(0);
    if (t.start > t.end || t.end > size || t.start < lastStart || t.line < lastLine || t.column == 0) std::abort();
    lastStart = t.start;
    lastLine = t.line;
    if (t.type == TokenType::eof) {
      const auto again = lx.next(0);
      if (!(again == t)) std::abort();
      break;
    }
    // Every token but eof covers at least one byte or follows one consumed
    // byte, so the count is bounded by the size.
    if (guard > size + 1) std::abort();
  }

  auto m = module::Module::initWithoutRoot();
  auto* file = *m->addFileAtPath("fuzz.qorl");
  file->setSource(src);
  const auto built = file->buildTree();
  if (!built && built.error() != Error::ParserError) std::abort();
  if (!file->tree_built) std::abort();
  if (built.has_value() != m->errors.empty()) std::abort();
  std::ostringstream listing;
  if (!m->writeErrors(listing) || !m->errors.empty()) std::abort();
  return 0;
}
