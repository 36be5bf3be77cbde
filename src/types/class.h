// Classes (name, fields with default values, methods) and their instances.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/value.h"

namespace types::class_ {

using types::value::Obj;
using types::value::ObjKind;
using types::value::UUID;
using types::value::Value;

struct Class {
  struct Field {
    std::string name;
    Value defaultValue;
  };
  struct Method {
    std::string name;
    Value value;  // a function object with isMethod set
  };

  struct Instance {
    Obj* klass = nullptr;  // the class object
    std::vector<Value> fields;  // one per class field, in field order

    const Class& cls() const noexcept;
    // The field's value when the class has a field of that name, else the
    // method's value, else nothing: fields win over methods.
    std::optional<Value> getProperty(std::string_view name) const noexcept;
  };

  std::string name;
  std::vector<Field> fields;  // declaration order = the order of instance fields
  std::vector<Method> methods;
  // Set when the defaults and methods belong to someone else. Objects are
  // never released by the class itself (see types/value.h on ownership).
  bool borrowed = false;

  // Lookups trim leading and trailing NUL bytes from the query and compare
  // with the stored names byte for byte; the first match wins.
  std::optional<std::size_t> getFieldIndex(std::string_view query) const noexcept;
  std::optional<std::size_t> getMethodIndex(std::string_view query) const noexcept;
};

using Instance = Class::Instance;

struct ClassObj final : Obj {
  static constexpr ObjKind kKind = ObjKind::class_;
  ClassObj(const UUID& objId, Class record) : Obj(kKind, objId), cls(std::move(record)) {}
  Class cls;
};

struct InstanceObj final : Obj {
  static constexpr ObjKind kKind = ObjKind::instance;
  InstanceObj(const UUID& objId, Instance record) : Obj(kKind, objId), instance(std::move(record)) {}
  Instance instance;
};

// The query with leading and trailing NUL bytes removed.
std::string_view trimNul(std::string_view query) noexcept;

}  // namespace types::class_
