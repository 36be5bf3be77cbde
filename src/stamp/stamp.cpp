/*
 * Inserts a new line ID into a text for each stampable statement that has no marker. The walk
 * hands over the statements in source order; for one without a marker, the context copies the
 * source up to its insertion point and appends an ID there, and finish() copies the tail. A
 * position that only moves forward keeps the source bytes whole and in order between the IDs.
 * stampText parses first and passes the tree to stampTree, which keeps one context for the whole
 * walk.
 */
#include "stamp/stamp.h"

#include <algorithm>

#include "module/module.h"
#include "utils/uuid.h"

namespace stamp {

using namespace frontend::ast;

namespace {

// Just past the content as written: past the closing quote of a string, or
// past a bare word or number (which has no quotes).
std::size_t afterContent(const Expression& content, std::string_view source) {
  std::size_t p = content.token.end;
  if (const auto* str = content.getIf<StringLiteralExpression>()) {
    p = static_cast<std::size_t>(content.token.start) + str->raw_text.size();
    const bool quoted = content.token.type == TokenType::string || content.token.type == TokenType::string_start;
    // Steps over the quote only when the source holds one at p; the bounds test comes first
    // because the string may end with the text.
    if (quoted && p < source.size() && source[p] == '"') ++p;
  }
  return p;
}

std::size_t afterLine(const Expression& content, Slice<Tag> tags, std::string_view source) {
  if (!tags.empty()) return tags[tags.size() - 1].token.end;
  return afterContent(content, source);
}

}  // namespace

std::size_t insertionPoint(const Statement& s, std::string_view source) noexcept {
  std::size_t p = 0;
  switch (s.kind()) {
    case StatementKind::bough_statement:
      p = s.as<BoughStatement>().name_token.end;
      break;
    case StatementKind::fork_statement:
      p = s.as<ForkStatement>().header_token.end;
      break;
    case StatementKind::choice_statement: {
      const auto& x = s.as<ChoiceStatement>();
      p = afterLine(x.content, x.tags, source);
      break;
    }
    case StatementKind::dialogue_statement: {
      const auto& x = s.as<DialogueStatement>();
      p = afterLine(*x.content, x.tags, source);
      break;
    }
    // Offset 0 for a kind that takes no ID; the stampable walk hands over only the four kinds
    // above.
    default:
      break;
  }
  return std::min(p, source.size());
}

void Stamp::StampContext::copyTo(std::size_t offset) {
  offset = std::min(offset, source.size());
  // An offset at or before `copied` adds nothing, so no byte is written twice. With `copied` 12
  // and offset 20, bytes 12 to 19 are appended.
  if (offset > copied) {
    output.append(source.substr(copied, offset - copied));
    copied = offset;
  }
}

void Stamp::StampContext::writeId() {
  output += " @";
  output += UUID::make().view();
  if (needsBlankAfter(source, copied)) output += ' ';
}

std::optional<InvalidMarker> invalidMarkerOf(const Statement& s, std::string_view source) {
  const Marker marker = markerOf(s);
  if (!marker.token || marker.valid()) return std::nullopt;
  const auto& t = *marker.token;
  const std::size_t from = std::min<std::size_t>(t.start, source.size());
  // `to` is never below `from`, so the length cannot wrap, and neither end passes the source, so
  // substr cannot throw.
  const std::size_t to = std::clamp<std::size_t>(t.end, from, source.size());
  return InvalidMarker{t.line, t.column, std::string(source.substr(from, to - from))};
}

std::string describeInvalidMarkers(const std::vector<InvalidMarker>& markers, std::string_view prefix) {
  std::string out;
  for (const InvalidMarker& m : markers) {
    if (!out.empty()) out += '\n';
    out += prefix;
    out += std::to_string(m.line);
    out += ": ";
    out += m.text;
    out += " is not a line ID";
  }
  return out;
}

Result<void> Stamp::StampContext::onLeaf(const Statement& s) {
  const Marker marker = markerOf(s);
  if (marker.valid()) return {};
  if (marker.token) {
    // The writer's text: kept as it stands, and named.
    if (auto m = invalidMarkerOf(s, source)) invalid.push_back(std::move(*m));
    return {};
  }
  // The copy must come first: writeId appends at the end of `output` and looks at the source byte
  // at `copied`.
  copyTo(insertionPoint(s, source));
  writeId();
  return {};
}

Result<void> Stamp::walkStampable(Slice<Statement> statements, StampContext& context) {
  auto leaf = [&context](const Statement& s) { return context.onLeaf(s); };
  return walk(statements, Leaves::stampable, leaf);
}

Result<std::string> Stamp::stampTree(std::string_view source, Slice<Statement> statements,
                                     std::vector<InvalidMarker>* invalid) {
  StampContext context{source, {}, 0, {}};
  // An eighth extra for the IDs: 8000 source bytes reserve 9000, room for about 52 IDs before the
  // string has to grow.
  context.output.reserve(source.size() + source.size() / 8);
  if (auto r = walkStampable(statements, context); !r) return std::unexpected(r.error());
  context.finish();
  // Replaces the caller's list as a whole, and only on success; after an error it is left as it
  // was.
  if (invalid) *invalid = std::move(context.invalid);
  return std::move(context.output);
}

Result<std::string> Stamp::stampText(std::string_view text, std::vector<InvalidMarker>* invalid) {
  auto m = module::Module::initWithoutRoot();
  auto file = m->addFileAtPath("");
  if (!file) return std::unexpected(file.error());
  (*file)->setSource(text);
  if (auto r = (*file)->buildTree(); !r) return std::unexpected(r.error());
  // Token offsets refer to the source the file holds, so that text is the one to stamp.
  return stampTree(*(*file)->source, (*file)->statements, invalid);
}

}  // namespace stamp
