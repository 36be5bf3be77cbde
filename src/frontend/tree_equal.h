// Compares two syntax trees as programs: the same statements and expressions
// with the same names, values and shapes. Token positions and comment
// statements are ignored, so a tree and the tree of its reformatted text
// compare equal.
#pragma once

#include <string>

#include "frontend/ast.h"
#include "utils/arena.h"

namespace frontend::ast {

// Empty when `a` and `b` hold the same program; otherwise a short description
// of the first difference ("statement 3: kind if_statement vs fin_statement").
// A line ID counts only where `a` has a valid ID written in the source: one
// that `a` made up (or that was malformed) may differ or be missing in `b`.
std::string firstDifference(utils::arena::Slice<Statement> a, utils::arena::Slice<Statement> b);

inline bool sameProgram(utils::arena::Slice<Statement> a, utils::arena::Slice<Statement> b) {
  return firstDifference(a, b).empty();
}

}  // namespace frontend::ast
