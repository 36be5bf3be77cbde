// Where the memory of an opened project goes, structure by structure: every
// heap block a structure holds counts with its allocator header (glibc keeps
// 8 bytes before each block), and a hash map's nodes and bucket array count
// with it. Shared by the project benchmarks.
#pragma once

#include <malloc.h>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/diagnostics.h"
#include "analysis/file_cache.h"
#include "analysis/symbol_index.h"

namespace bench {

// What one heap block of `p` costs, header included.
inline std::size_t heapBlock(const void* p) {
  return p == nullptr ? 0 : malloc_usable_size(const_cast<void*>(p)) + 8;
}

// What a block of `bytes` requested costs (for blocks we cannot reach).
inline std::size_t heapCost(std::size_t bytes) {
  const std::size_t chunk = (bytes + 8 + 15) / 16 * 16;
  return chunk < 32 ? 32 : chunk;
}

template <class T>
std::size_t vecBytes(const std::vector<T>& v) {
  return v.capacity() == 0 ? 0 : heapBlock(v.data());
}

inline std::size_t strBytes(const std::string& s) { return s.capacity() <= 15 ? 0 : heapBlock(s.data()); }

inline std::size_t strsBytes(const std::vector<std::string>& v) {
  std::size_t n = vecBytes(v);
  for (const std::string& s : v) n += strBytes(s);
  return n;
}

// A hash map's own storage: its buckets and one node per entry (next pointer,
// key and value, cached hash), plus the key's own block.
template <class Map>
std::size_t mapBytes(const Map& m) {
  using Node = typename Map::value_type;
  std::size_t n = m.bucket_count() * sizeof(void*);
  for (const auto& entry : m) n += heapCost(sizeof(void*) + sizeof(Node) + sizeof(std::size_t)) + strBytes(entry.first);
  return n;
}

struct IndexAccount {
  std::size_t symbols = 0;       // symbol lists with names, params, class and enum info
  std::size_t scope_symbols = 0;
  std::size_t ident_uses = 0;
  std::size_t divert_targets = 0;
  std::size_t speakers = 0;      // per-file speaker lists and the speaker table
  std::size_t semantic_tokens = 0;
  std::size_t names = 0;         // shared name storage
  std::size_t tables = 0;        // the per-file maps themselves (nodes, keys, buckets)
  std::size_t symbol_count = 0, use_count = 0, token_count = 0, scope_count = 0;
  std::size_t total() const {
    return symbols + scope_symbols + ident_uses + divert_targets + speakers + semantic_tokens + names + tables;
  }
};

template <class Hint>
std::size_t hintBytes(const Hint& h) {
  if constexpr (requires { strBytes(h.class_name); }) {
    return strBytes(h.class_name);
  } else {
    return 0;
  }
}

template <class S>
std::size_t nameBytes(const S& s) {
  if constexpr (requires { strBytes(s); }) {
    return strBytes(s);
  } else {
    return 0;  // a view into the shared name storage
  }
}

// A template, so the account follows the index's records as they are.
template <class Index = analysis::SymbolIndex>
IndexAccount accountIndex(const Index& index) {
  using SI = Index;
  IndexAccount a;
  for (const auto& [path, list] : index.symbols) {
    a.symbols += vecBytes(list);
    a.symbol_count += list.size();
    for (const typename SI::Symbol& s : list) {
      a.symbols += nameBytes(s.name);
      if (s.params) {
        if constexpr (requires { s.params.get(); }) a.symbols += heapBlock(s.params.get());
        a.symbols += vecBytes(*s.params);
        for (const auto& p : *s.params) a.symbols += nameBytes(p);
      }
      if (s.class_info) {
        a.symbols += heapBlock(s.class_info.get()) + vecBytes(s.class_info->field_names) +
                     vecBytes(s.class_info->method_names);
        for (const auto& p : s.class_info->field_names) a.symbols += nameBytes(p);
        for (const auto& p : s.class_info->method_names) a.symbols += nameBytes(p);
      }
      if (s.enum_values) {
        a.symbols += heapBlock(s.enum_values.get()) + vecBytes(*s.enum_values);
        for (const auto& p : *s.enum_values) a.symbols += nameBytes(p);
      }
      if (s.value_type) {
        if constexpr (requires { s.value_type.get(); }) a.symbols += heapBlock(s.value_type.get());
        a.symbols += hintBytes(*s.value_type);
      }
    }
  }
  for (const auto& [path, list] : index.scope_symbols) {
    a.scope_symbols += vecBytes(list);
    a.scope_count += list.size();
    for (const typename SI::ScopeSymbol& s : list) a.scope_symbols += nameBytes(s.name) + hintBytes(s.value_type);
  }
  for (const auto& [path, list] : index.ident_uses) {
    a.ident_uses += vecBytes(list);
    a.use_count += list.size();
    for (const typename SI::IdentUse& u : list) a.ident_uses += nameBytes(u.name);
  }
  auto walk = [&](auto&& self, const typename SI::DivertTarget& t) -> void {
    a.divert_targets += heapBlock(&t) + nameBytes(t.name) + nameBytes(t.qualified_name) + vecBytes(t.children);
    for (const auto& c : t.children) self(self, *c);
  };
  for (const auto& [path, roots] : index.divert_targets) {
    a.divert_targets += vecBytes(roots);
    for (const auto& t : roots) walk(walk, *t);
  }
  for (const auto& [path, list] : index.file_speakers) {
    a.speakers += vecBytes(list);
    for (const auto& s : list) a.speakers += nameBytes(s);
  }
  a.speakers += mapBytes(index.speakers);
  for (const auto& [path, list] : index.semantic_tokens) {
    a.semantic_tokens += list.heldBytes();
    a.token_count += list.size();
  }
  if constexpr (requires { index.names.bytes(); }) a.names = index.names.bytes();
  if constexpr (requires { index.made_up_names; }) {
    a.names += mapBytes(index.made_up_names);
    for (const auto& [path, block] : index.made_up_names) a.names += heapBlock(block.get());
  }
  a.tables = mapBytes(index.symbols) + mapBytes(index.file_speakers) + mapBytes(index.divert_targets) +
             mapBytes(index.scope_symbols) + mapBytes(index.ident_uses) + mapBytes(index.semantic_tokens);
  return a;
}

inline std::size_t accountFileCache(const analysis::FileCache& cache) { return mapBytes(cache.entries); }

inline std::size_t accountDiagnostics(const analysis::Diagnostics& d) {
  std::size_t n = mapBytes(d.files);
  for (const auto& [path, list] : d.files) {
    n += vecBytes(list);
    for (const auto& diag : list) {
      n += strBytes(diag.message) + strsBytes(diag.origins);
      if (diag.note) n += strBytes(*diag.note);
      if (diag.help) n += strBytes(*diag.help);
    }
  }
  return n;
}

}  // namespace bench
