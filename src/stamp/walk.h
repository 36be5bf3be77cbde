// The one walk over a file's syntax tree that every localization operation
// shares: save-time stamping, locale stamping, the missing-ID count, CSV export
// and merge export, and the ID collection of locale generation.
//
// Statements are visited in source order. Blocks, boughs, forks, choices,
// loops, conditions and switches are entered; function and class bodies and
// every other statement kind are not, so lines inside functions are never
// localized or stamped. A choice is visited before its body. The first error a
// leaf returns ends the whole walk.
//
// Boughs, forks, choices and dialogue lines are "stampable"; only choices and
// dialogue lines are "localizable" (they are what a player reads).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/ast.h"
#include "utils/result.h"

namespace stamp {

using frontend::ast::Statement;
using frontend::ast::StatementKind;
using utils::arena::Slice;

enum class Leaves {
  localizable,  // dialogue lines and choices
  stampable,    // dialogue lines, choices, boughs and forks
};

// Calls `leaf(statement)` (returning Result<void>) for every visited leaf.
template <class Leaf>
Result<void> walk(Slice<Statement> statements, Leaves leaves, Leaf& leaf) {
  using namespace frontend::ast;
  const bool anchors = leaves == Leaves::stampable;
  for (const Statement& s : statements) {
    Result<void> r;
    switch (s.kind()) {
      case StatementKind::block_statement:
        r = walk(s.as<BlockStatement>().statements, leaves, leaf);
        break;
      case StatementKind::bough_statement:
        if (anchors) r = leaf(s);
        if (r) r = walk(s.as<BoughStatement>().body, leaves, leaf);
        break;
      case StatementKind::fork_statement:
        if (anchors) r = leaf(s);
        if (r) r = walk(s.as<ForkStatement>().body, leaves, leaf);
        break;
      case StatementKind::choice_statement:
        r = leaf(s);
        if (r) r = walk(s.as<ChoiceStatement>().body, leaves, leaf);
        break;
      case StatementKind::dialogue_statement:
        r = leaf(s);
        break;
      case StatementKind::for_statement:
        r = walk(s.as<ForStatement>().body, leaves, leaf);
        break;
      case StatementKind::if_statement: {
        const auto& x = s.as<IfStatement>();
        r = walk(x.then_branch, leaves, leaf);
        if (r && x.else_branch) r = walk(*x.else_branch, leaves, leaf);
        break;
      }
      case StatementKind::while_statement:
        r = walk(s.as<WhileStatement>().body, leaves, leaf);
        break;
      case StatementKind::switch_statement:
        r = walk(s.as<SwitchStatement>().prongs, leaves, leaf);
        break;
      case StatementKind::switch_prong_statement:
        r = walk(s.as<SwitchProngStatement>().body, leaves, leaf);
        break;
      default:
        break;
    }
    if (!r) return r;
  }
  return {};
}

// What a stampable statement says about its line ID.
struct Marker {
  const frontend::token::Token* token = nullptr;  // the "@" marker, when one was written
  frontend::ast::UUID id;                         // parsed ID (nil for an invalid marker)
  // A marker is valid when it was written and holds a well-formed, non-nil ID.
  bool valid() const noexcept { return token != nullptr && !id.isNil(); }
};

template <class Node>
inline Marker markerOfNode(const Statement& s) noexcept {
  const auto& x = s.as<Node>();
  return {x.id_token ? &*x.id_token : nullptr, x.line_id};
}

// The marker of a bough, fork, choice or dialogue line (an empty marker for any
// other kind). Inline: every walk asks it of every leaf.
inline Marker markerOf(const Statement& s) noexcept {
  using Kind = frontend::ast::StatementKind;
  switch (s.kind()) {
    case Kind::bough_statement: return markerOfNode<frontend::ast::BoughStatement>(s);
    case Kind::fork_statement: return markerOfNode<frontend::ast::ForkStatement>(s);
    case Kind::choice_statement: return markerOfNode<frontend::ast::ChoiceStatement>(s);
    case Kind::dialogue_statement: return markerOfNode<frontend::ast::DialogueStatement>(s);
    default: return {nullptr, frontend::ast::UUID::nil()};
  }
}

// A "@" marker that does not hold a valid line ID: stamping leaves it as the
// writer wrote it (an ID cut short, letters typed onto it) and names it.
struct InvalidMarker {
  std::uint32_t line = 1;    // 1-based, of the "@"
  std::uint32_t column = 1;  // 1-based, in bytes
  std::string text;          // the marker as written, "@" included
};

// What a line ID looks like, for messages about a marker that is not one.
inline constexpr std::string_view kLineIdShape =
    "a line ID is \"@\" and 17 characters: eight, a dash and eight more, each from 0-9 and A-Z";

// "LINE: TEXT is not a line ID" for each marker, one a line (no final line
// feed), prefixed with `prefix` (a file name and ":", or nothing).
std::string describeInvalidMarkers(const std::vector<InvalidMarker>& markers, std::string_view prefix = {});

// The marker of `s` as an InvalidMarker, when it has one that is not valid.
std::optional<InvalidMarker> invalidMarkerOf(const Statement& s, std::string_view source);

// Where a new ID goes when the statement has none: after its last tag, after
// its content as written (closing quote, or the bare word), after a bough's
// name, or after the last of a fork's keyword, "^" and name. Never past the
// end of `source`.
std::size_t insertionPoint(const Statement& s, std::string_view source) noexcept;

// Whether a new marker written at `at` must be followed by a blank: a marker
// runs to the next blank or line end, so a byte right after it (a comma, a
// closing brace or parenthesis, a comment, a tag) would become part of it.
inline bool needsBlankAfter(std::string_view source, std::size_t at) noexcept {
  if (at >= source.size()) return false;
  const char c = source[at];
  return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\0';
}

}  // namespace stamp
