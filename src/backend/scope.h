// Lexical scopes of the compiler: the root scope (globals and anchors), block
// scopes that continue their parent's slot numbering, and function scopes that
// number from 0 and turn outer locals into upvalue records.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "backend/name_map.h"
#include "frontend/token.h"
#include "utils/result.h"
#include "utils/uuid.h"

namespace backend::scope {

// The statically known type of a name's value (0 = unknown).
enum class TypeKind : std::uint8_t {
  unknown = 0,
  number = 1,
  boolean = 2,
  nil = 3,
  string = 4,
  list = 5,
  set = 6,
  map = 7,
  instance = 8,
};

struct ValueType {
  std::string_view class_name;  // the class name as written, for instances
  TypeKind kind = TypeKind::unknown;
};

enum class Storage : std::uint8_t { global = 0, block = 1, function = 2, upvalue = 3 };

enum class ScopeKind : std::uint8_t { root = 0, block = 1, function = 2 };

struct Symbol {
  std::string name;
  ValueType value_type;
  std::uint32_t index = 0;
  utils::uuid::UUID id = utils::uuid::UUID::nil();
  bool id_written = false;  // an anchor whose ID was written in the source
  std::string save_key;     // an anchor's save key when it is not its name (bytecode::GlobalSymbol)
  Storage storage = Storage::global;
  bool is_mutable = false;
  // Where a variable, parameter or loop variable is declared (a parameter by
  // its function's name); absent for anchors and `self`.
  std::optional<frontend::token::Token> declared;
};

struct Scope {
  Scope* parent = nullptr;
  // Symbols in declaration order; the deque keeps references stable.
  std::deque<Symbol> symbols;
  std::uint32_t next_index = 0;
  ScopeKind kind = ScopeKind::root;
  // Where the scope's code begins in its chunk.
  std::uint64_t code_start = 0;

  Scope(Scope* parent, ScopeKind kind);

  // Declares a name in this scope; SymbolAlreadyDeclared when this scope has it.
  Result<Symbol*> define(std::string_view name, bool is_mutable);
  // The symbol of this scope's own table, or nullptr.
  Symbol* findOwn(std::string_view name);
  // What the name denotes from here; creates upvalue records in function scopes
  // between the use and the owning local.
  Symbol* resolve(std::string_view name);
  // The first symbol of the name in the enclosing scopes (not this one).
  Symbol* resolveOuter(std::string_view name);

 private:
  Symbol* insert(Symbol symbol);
  // Small scopes are searched linearly; the index is built once they grow.
  NameMap<Symbol*> index_;
};

}  // namespace backend::scope
