// Small helpers shared by the compiler's source files: value and object
// access, and the module's file table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/bytecode.h"
#include "types/debug.h"
#include "module/module.h"
#include "types/class.h"
#include "types/value.h"

namespace backend::compiler::detail {

using types::value::Obj;
using types::value::ObjKind;
using types::value::Value;

// Pops the name path on every way out of a bough, fork or choice.
struct PathGuard {
  // Held by reference, so the guard must not outlive the vector. It never pushes: the name has to
  // be on the path before the scope ends, or the guard takes off the enclosing name instead.
  std::vector<std::string_view>& path;
  ~PathGuard() {
    // Popping an empty vector is undefined behaviour, hence the test.
    if (!path.empty()) path.pop_back();
  }
};

// --- Values ---------------------------------------------------------------

inline Obj* objOf(const Value& v) { return v.isObj() ? v.asObj() : nullptr; }
// One null result covers both a value that is no object and an object of another kind, so callers
// need a single test.
inline types::value::AnchorObj* anchorOf(const Value& v) {
  Obj* o = objOf(v);
  return o != nullptr ? o->tryAs<types::value::AnchorObj>() : nullptr;
}
inline bool isNumber(const Value& v) { return v.is(types::value::Tag::number); }
inline bool isBool(const Value& v) { return v.is(types::value::Tag::bool_); }
// The tag is not tested here. Check isNumber first, as evaluateLiteral does before it negates or
// adds.
inline float numberOf(const Value& v) { return v.asNumber(); }
inline bool boolOf(const Value& v) { return v.asBool(); }

inline bool isEnum(const Obj& o) { return o.kind == ObjKind::enum_; }
inline bool isClass(const Obj& o) { return o.kind == ObjKind::class_; }

// Names keep their declared order, so an index into the result is the value's ordinal;
// evaluateIndexer relies on this.
inline std::vector<std::string_view> enumValueNames(const Obj& o) {
  std::vector<std::string_view> out;
  for (const auto& n : o.as<types::value::EnumObj>().values) out.push_back(n);
  return out;
}

// The object must already be known to be a class, and the reference is good only as long as that
// object lives.
inline const types::class_::Class& classOf(const Obj& o) { return o.as<types::class_::ClassObj>().cls; }

inline std::vector<std::string_view> classFieldNames(const Obj& o) {
  std::vector<std::string_view> out;
  for (const auto& f : classOf(o).fields) out.push_back(f.name);
  return out;
}
inline std::vector<std::string_view> classMemberNames(const Obj& o) {
  std::vector<std::string_view> out;
  for (const auto& f : classOf(o).fields) out.push_back(f.name);
  for (const auto& m : classOf(o).methods) out.push_back(m.name);
  return out;
}
// Searches fields only: a method's name gives nullopt, just like an unknown name, and
// evaluateIndexer then goes on to its error.
inline std::optional<Value> classFieldDefault(const Obj& o, std::string_view name) {
  for (const auto& f : classOf(o).fields)
    if (f.name == name) return f.defaultValue;
  return std::nullopt;
}
// Methods count here too, unlike in classHasField.
inline bool classHasMember(const Obj& o, std::string_view name) {
  const auto& c = classOf(o);
  return c.getFieldIndex(name).has_value() || c.getMethodIndex(name).has_value();
}
inline bool classHasField(const Obj& o, std::string_view name) { return classOf(o).getFieldIndex(name).has_value(); }

// The kind names of the "Cannot reassign field on a ..." message.
inline std::string_view kindWord(ObjKind kind) {
  switch (kind) {
    case ObjKind::string: return "string";
    case ObjKind::enum_: return "enum";
    case ObjKind::list: return "list";
    case ObjKind::map: return "map";
    case ObjKind::set: return "set";
    case ObjKind::function: return "function";
    case ObjKind::extern_function: return "extern function";
    case ObjKind::builtin: return "builtin";
    case ObjKind::class_: return "class";
    case ObjKind::instance: return "instance";
    case ObjKind::anchor: return "anchor";
  }
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a newly added kind; until it gets a case, it reads as "object".
  return "object";
}

// --- Module file table ------------------------------------------------------

inline module::File* mainFile(module::Module& m) { return m.main_file; }
inline std::size_t fileCount(const module::Module& m) { return m.files.size(); }
inline std::string_view filePathAt(const module::Module& m, std::uint32_t index) { return m.files[index]->path; }
inline std::string_view filePath(const module::File* f) { return f != nullptr ? std::string_view(f->path) : std::string_view(); }
inline frontend::error::CompilerErrors& errorsOf(module::Module& m) { return m.errors; }

// The result is a view into the argument, not a copy. Trailing slashes go first: "acts/one/"
// becomes "acts/one", the last slash is at 4, and "one" is returned.
inline std::string_view baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace backend::compiler::detail
