/*
 * Declares names in a scope and finds them again, going outward through the parents. define and
 * resolve both add through insert, which keeps the symbol list and the index in step for findOwn.
 * A resolve that leaves a function scope writes an upvalue record there, so a lookup can change
 * the scope.
 */
#include "backend/scope.h"

namespace backend::scope {

namespace {
constexpr std::size_t kLinearLimit = 8;
}

Scope::Scope(Scope* parent_scope, ScopeKind scope_kind) : parent(parent_scope), kind(scope_kind) {
  // With three slots taken in the parent, the block's first local gets slot 3.
  if (kind == ScopeKind::block && parent != nullptr) next_index = parent->next_index;
}

Symbol* Scope::findOwn(std::string_view name) {
  if (symbols.size() <= kLinearLimit) {
    for (auto& s : symbols)
      if (s.name == name) return &s;
    return nullptr;
  }
  Symbol* const* found = index_.find(name);
  return found == nullptr ? nullptr : *found;
}

Symbol* Scope::insert(Symbol symbol) {
  Symbol& s = symbols.emplace_back(std::move(symbol));
  if (symbols.size() > kLinearLimit) {
    if (index_.empty()) {
      // The ninth symbol brings all nine into the index, so it is either empty or complete.
      for (auto& each : symbols) index_.insert(each.name, &each);
    } else {
      index_.insert(s.name, &s);
    }
  }
  return &s;
}

Result<Symbol*> Scope::define(std::string_view name, bool is_mutable) {
  if (findOwn(name) != nullptr) return std::unexpected(Error::SymbolAlreadyDeclared);
  Symbol s;
  s.name = std::string(name);
  s.index = next_index;
  s.storage = static_cast<Storage>(kind);
  s.is_mutable = is_mutable;
  ++next_index;
  return insert(std::move(s));
}

Symbol* Scope::resolve(std::string_view name) {
  if (Symbol* own = findOwn(name)) return own;
  if (parent == nullptr) return nullptr;
  Symbol* found = parent->resolve(name);
  if (found == nullptr) return nullptr;
  // The record keeps the local's own index and uses up no slot here.
  if (found->storage != Storage::global && kind == ScopeKind::function) {
    Symbol up;
    up.name = found->name;
    up.value_type = found->value_type;
    up.index = found->index;
    up.storage = Storage::upvalue;
    up.is_mutable = found->is_mutable;
    up.declared = found->declared;
    return insert(std::move(up));
  }
  return found;
}

Symbol* Scope::resolveOuter(std::string_view name) {
  for (Scope* s = parent; s != nullptr; s = s->parent)
    if (Symbol* found = s->findOwn(name)) return found;
  return nullptr;
}

}  // namespace backend::scope
