// The one value representation of the compiler, the machine, save states and
// views: a small tagged record copied freely, and the heap objects it refers to.
//
// Ownership: a Value never owns anything. Objects are owned by exactly one of
//  - the machine's collector (runtime objects; linked through Obj::gcNext),
//  - a Heap (compile-time objects: the compiler's while it works, then the
//    finished bytecode's), or
//  - whoever holds the std::unique_ptr made by makeObj.
// An Obj's destructor releases what the object itself owns (bytes, item and
// entry storage, instruction arrays, ...), never the objects its values refer to.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "types/debug.h"
#include "types/builtins.h"
#include "utils/uuid.h"

namespace types::value {

using utils::uuid::UUID;

// Value tags; the numeric values are part of the save-state format.
enum class Tag : std::uint8_t {
  void_ = 0,
  nil = 1,
  bool_ = 2,
  number = 3,
  range = 4,
  obj = 5,
  map_pair = 6,
  visit = 7,
  enum_value = 8,
  timestamp = 9,
  const_string = 10,
  reference = 11,
};

// Object kinds; the numeric values are part of the save-state format.
enum class ObjKind : std::uint8_t {
  string = 0,
  enum_ = 1,
  list = 2,
  map = 3,
  set = 4,
  function = 5,
  extern_function = 6,
  builtin = 7,
  class_ = 8,
  instance = 9,
  anchor = 10,
};

struct Obj;

// The IDs of the objects already printed by one printing (cycle guard).
struct SeenSet;

struct Value {
  using Obj = types::value::Obj;

  struct Range {
    std::int32_t start = 0;  // both ends inclusive
    std::int32_t end = 0;
  };
  // One entry of a map, named by its map object and its position in the map's
  // entry order. `check` is the low half of the entry's hash when the pair was
  // made, so a pair whose entry was removed or moved is noticed. A pair keeps
  // its map alive: the collector follows `map` (see referencedObj).
  struct MapPair {
    Obj* map = nullptr;
    std::uint32_t index = 0;
    std::uint32_t check = 0;
  };
  struct EnumValue {
    Obj* base = nullptr;  // the enum object
    std::uint8_t index = 0;
  };

  // Hashing and equality of value-keyed maps and sets, and the language's "==".
  struct Adapter {
    static std::uint64_t hash(const Value& v) noexcept;
    static bool eql(const Value& a, const Value& b) noexcept;
  };

  // A void value with an all-zero payload.
  constexpr Value() noexcept : tag_(Tag::void_), p_{} {}

  static constexpr Value makeVoid() noexcept { return Value(); }
  static constexpr Value makeNil() noexcept {
    Value v;
    v.tag_ = Tag::nil;
    return v;
  }
  static Value makeBool(bool b) noexcept {
    Value v(Tag::bool_);
    v.p_.boolean = b ? 1 : 0;
    return v;
  }
  static Value makeNumber(float n) noexcept {
    Value v(Tag::number);
    v.p_.number = n;
    return v;
  }
  static Value makeRange(std::int32_t start, std::int32_t end) noexcept {
    Value v(Tag::range);
    v.p_.range = {start, end};
    return v;
  }
  static Value makeObj(Obj* obj) noexcept {
    Value v(Tag::obj);
    v.p_.obj = obj;
    return v;
  }
  static Value makeMapPair(Obj* map, std::uint32_t index, std::uint32_t check) noexcept {
    Value v(Tag::map_pair);
    v.p_.pair = {map, index, check};
    return v;
  }
  static Value makeVisit(std::uint32_t count) noexcept {
    Value v(Tag::visit);
    v.p_.visit = count;
    return v;
  }
  static Value makeEnumValue(Obj* base, std::uint8_t index) noexcept {
    Value v(Tag::enum_value);
    v.p_.enumValue = {base, index};
    return v;
  }
  static Value makeTimestamp(std::int64_t ms) noexcept {
    Value v(Tag::timestamp);
    v.p_.timestamp = ms;
    return v;
  }
  // The text is not owned: it must outlive the value.
  static Value makeConstString(std::string_view text) noexcept {
    Value v(Tag::const_string);
    v.p_.str = {text.data(), text.size()};
    return v;
  }
  static Value makeReference(const UUID& id) noexcept {
    Value v(Tag::reference);
    std::memcpy(v.p_.reference, id.bytes.data(), UUID::kLength);
    return v;
  }

  Tag tag() const noexcept { return tag_; }
  bool is(Tag t) const noexcept { return tag_ == t; }
  bool isVoid() const noexcept { return tag_ == Tag::void_; }
  bool isNil() const noexcept { return tag_ == Tag::nil; }
  bool isObj() const noexcept { return tag_ == Tag::obj; }
  // An object value of the given kind.
  bool isObj(ObjKind kind) const noexcept;
  // A string object or a constant string.
  bool isString() const noexcept { return isObj(ObjKind::string) || tag_ == Tag::const_string; }

  // Payload accessors; each requires the matching tag.
  bool asBool() const noexcept {
    assert(tag_ == Tag::bool_);
    return p_.boolean != 0;
  }
  float asNumber() const noexcept {
    assert(tag_ == Tag::number);
    return p_.number;
  }
  Range asRange() const noexcept {
    assert(tag_ == Tag::range);
    return p_.range;
  }
  Obj* asObj() const noexcept {
    assert(tag_ == Tag::obj);
    return p_.obj;
  }
  MapPair asMapPair() const noexcept {
    assert(tag_ == Tag::map_pair);
    return p_.pair;
  }
  std::uint32_t asVisit() const noexcept {
    assert(tag_ == Tag::visit);
    return p_.visit;
  }
  EnumValue asEnumValue() const noexcept {
    assert(tag_ == Tag::enum_value);
    return p_.enumValue;
  }
  std::int64_t asTimestamp() const noexcept {
    assert(tag_ == Tag::timestamp);
    return p_.timestamp;
  }
  std::string_view asConstString() const noexcept {
    assert(tag_ == Tag::const_string);
    return {p_.str.ptr, p_.str.len};
  }
  UUID asReference() const noexcept {
    assert(tag_ == Tag::reference);
    UUID id;
    std::memcpy(id.bytes.data(), p_.reference, UUID::kLength);
    return id;
  }

  // The text of a value wherever strings are compared, searched or changed: a
  // string object's bytes, a constant string's bytes without trailing NUL
  // bytes, and the empty text for anything else.
  std::string_view text() const noexcept;

  // The key and value of the entry a map pair names, or nothing when that
  // entry is gone (removed, or the map cleared or reordered since).
  std::optional<Value> mapPairKey() const noexcept;
  std::optional<Value> mapPairValue() const noexcept;

  // The object this value keeps alive, if any: the object of an obj value,
  // the map of a map pair, the enum of an enum value. The collector marks it.
  Obj* referencedObj() const noexcept {
    switch (tag_) {
      case Tag::obj: return p_.obj;
      case Tag::map_pair: return p_.pair.map;
      case Tag::enum_value: return p_.enumValue.base;
      default: return nullptr;
    }
  }

  // The machine's name of the type: the tag's name, or for objects the kind's
  // ("const_string", "map_pair", "extern_function").
  std::string_view typeName() const noexcept;
  // The type in the story's own words, as runtime messages name it: a
  // constant string is a "string", a visit count a "number", an extern
  // function or builtin a "function".
  std::string_view languageTypeName() const noexcept;

  // The i-th element of an iterable value (range, list, map, set); nil for
  // anything else. The caller keeps i below the length.
  Value getAtIndex(std::size_t i) const noexcept;

  // The text form of the value for people (print builtin, runtime messages).
  // Lists, maps, sets and instances already printed in the same printing show
  // as "CIRCULAR", so cyclic values print in finite time; containers nested
  // more than kMaxPrintDepth deep show as "...".
  void print(std::string& out, SeenSet& seen) const;
  // As above with a fresh seen set of its own.
  void print(std::string& out) const;
  std::string toString() const;

  // For objects owned by nobody but the caller (made by makeObj and released
  // from their unique_ptr): destroy frees the object; destroyStatic first
  // destroys, recursively, the objects held by a list, map or set, then the
  // object. Objects owned by a Heap or the collector must not be passed here.
  void destroy() const noexcept;
  void destroyStatic() const noexcept;

 private:
  explicit Value(Tag t) noexcept : tag_(t), p_{} {}

  union Payload {
    unsigned char zero[24];
    std::uint8_t boolean;
    float number;
    Range range;
    Obj* obj;
    MapPair pair;
    std::uint32_t visit;
    EnumValue enumValue;
    std::int64_t timestamp;
    struct {
      const char* ptr;
      std::size_t len;
    } str;
    char reference[UUID::kLength];
  };

  Tag tag_;
  Payload p_;
};

// Insertion-ordered hash table keyed by values through Value::Adapter. Each
// entry stores its hash beside it; a key is found only among entries with the
// same hash (numbers that compare equal across a multiple of 0.0001 hash
// differently and count as different keys). Small tables are scanned; larger
// ones keep an open-addressing index of entry positions.
template <class Entry>
class OrderedTable {
 public:
  static constexpr bool kHasValues = requires(Entry e) { e.value; };

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  Entry& at(std::size_t i) noexcept { return entries_[i]; }
  const Entry& at(std::size_t i) const noexcept { return entries_[i]; }
  std::span<Entry> entries() noexcept { return entries_; }
  std::span<const Entry> entries() const noexcept { return entries_; }
  auto begin() noexcept { return entries_.begin(); }
  auto end() noexcept { return entries_.end(); }
  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }

  // Position of the entry whose key equals `key`, if any.
  std::optional<std::size_t> find(const Value& key) const noexcept { return findHashed(key, Value::Adapter::hash(key)); }
  bool contains(const Value& key) const noexcept { return find(key).has_value(); }

  // Map: the value stored under `key`, or null.
  Value* get(const Value& key) noexcept
    requires kHasValues
  {
    auto i = find(key);
    return i ? &entries_[*i].value : nullptr;
  }
  const Value* get(const Value& key) const noexcept
    requires kHasValues
  {
    auto i = find(key);
    return i ? &entries_[*i].value : nullptr;
  }

  // Map: stores `value` under `key`; an equal key keeps its place and gets the
  // new value, a new key goes to the end. Gives the entry's position.
  std::size_t put(const Value& key, const Value& value)
    requires kHasValues
  {
    std::uint64_t h = Value::Adapter::hash(key);
    if (auto i = findHashed(key, h)) {
      entries_[*i].value = value;
      return *i;
    }
    append(Entry{h, key, value});
    return entries_.size() - 1;
  }

  // Set: adds `key` unless an equal key is there; true when added.
  bool insert(const Value& key)
    requires(!kHasValues)
  {
    std::uint64_t h = Value::Adapter::hash(key);
    if (findHashed(key, h)) return false;
    append(Entry{h, key});
    return true;
  }

  // Removes the entry of `key`, the later entries keeping their order.
  bool remove(const Value& key) {
    auto i = find(key);
    if (!i) return false;
    removeAt(*i);
    return true;
  }
  void removeAt(std::size_t i) {
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    reindex();
  }

  // Empties the table and releases its storage.
  void clear() noexcept {
    entries_ = {};
    index_ = {};
  }

  // Reverses the entry order.
  void reverse() {
    std::reverse(entries_.begin(), entries_.end());
    reindex();
  }

  // Entry capacity, or the smaller of that and the index capacity once an
  // index exists; a table without an index counts as at most 5.
  std::size_t capacity() const noexcept {
    if (index_.empty()) return std::min<std::size_t>(entries_.capacity(), 5);
    return std::min(entries_.capacity(), index_.size());
  }

 private:
  static constexpr std::size_t kScanLimit = 8;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

  std::optional<std::size_t> findHashed(const Value& key, std::uint64_t h) const noexcept {
    if (index_.empty()) {
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].hash == h && Value::Adapter::eql(entries_[i].key, key)) return i;
      }
      return std::nullopt;
    }
    const std::size_t mask = index_.size() - 1;
    for (std::size_t slot = h & mask;; slot = (slot + 1) & mask) {
      std::uint32_t i = index_[slot];
      if (i == kEmpty) return std::nullopt;
      if (entries_[i].hash == h && Value::Adapter::eql(entries_[i].key, key)) return i;
    }
  }

  void append(Entry e) {
    entries_.push_back(std::move(e));
    if (entries_.size() <= kScanLimit) return;
    if (index_.empty() || entries_.size() * 2 > index_.size()) {
      reindex();
    } else {
      place(entries_.size() - 1);
    }
  }

  void place(std::size_t i) noexcept {
    const std::size_t mask = index_.size() - 1;
    std::size_t slot = entries_[i].hash & mask;
    while (index_[slot] != kEmpty) slot = (slot + 1) & mask;
    index_[slot] = static_cast<std::uint32_t>(i);
  }

  void reindex() {
    if (entries_.size() <= kScanLimit) {
      index_ = {};
      return;
    }
    std::size_t n = 16;
    while (n < entries_.size() * 4) n *= 2;
    index_.assign(n, kEmpty);
    for (std::size_t i = 0; i < entries_.size(); ++i) place(i);
  }

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> index_;
};

struct MapEntry {
  std::uint64_t hash = 0;
  Value key;
  Value value;
};
struct SetEntry {
  std::uint64_t hash = 0;
  Value key;
};
using ValueMap = OrderedTable<MapEntry>;
using ValueSet = OrderedTable<SetEntry>;

struct SeenSet {
  struct Hash {
    std::size_t operator()(const UUID& id) const noexcept;
  };
  std::unordered_set<UUID, Hash> ids;
  int depth = 0;  // containers open around the value being printed
};

// Containers nested deeper than this print as "...".
inline constexpr int kMaxPrintDepth = 100;

// A heap object: kind, 17-character ID and a kind-specific payload (the
// derived records below; classes and instances are in types/class.h).
struct Obj {
  virtual ~Obj() = default;
  Obj(const Obj&) = delete;
  Obj& operator=(const Obj&) = delete;

  const ObjKind kind;
  UUID id;

  // Bookkeeping of the machine's collector: it links the objects it owns
  // through gcNext, remembers each one's size estimate and marks reachable
  // objects. Objects it does not own keep gcNext null.
  Obj* gcNext = nullptr;
  std::uint64_t gcSize = 0;
  bool marked = false;

  template <class T>
  T& as() noexcept {
    assert(kind == T::kKind);
    return static_cast<T&>(*this);
  }
  template <class T>
  const T& as() const noexcept {
    assert(kind == T::kKind);
    return static_cast<const T&>(*this);
  }
  template <class T>
  T* tryAs() noexcept {
    return kind == T::kKind ? static_cast<T*>(this) : nullptr;
  }
  template <class T>
  const T* tryAs() const noexcept {
    return kind == T::kKind ? static_cast<const T*>(this) : nullptr;
  }

 protected:
  Obj(ObjKind k, const UUID& objId) noexcept : kind(k), id(objId) {}
};

struct StringObj final : Obj {
  static constexpr ObjKind kKind = ObjKind::string;
  explicit StringObj(const UUID& objId, std::string text = {}) : Obj(kKind, objId), bytes(std::move(text)) {}
  std::string bytes;
};

struct EnumObj final : Obj {
  static constexpr ObjKind kKind = ObjKind::enum_;
  EnumObj(const UUID& objId, std::string enumName, std::vector<std::string> valueNames, bool seq = false)
      : Obj(kKind, objId), name(std::move(enumName)), values(std::move(valueNames)), isSeq(seq) {}
  std::string name;
  std::vector<std::string> values;
  bool isSeq = false;  // declared with enumseq
  bool valuesBorrowed = false;
};

struct ListObj final : Obj {
  static constexpr ObjKind kKind = ObjKind::list;
  explicit ListObj(const UUID& objId, std::vector<Value> values = {}) : Obj(kKind, objId), items(std::move(values)) {}
  std::vector<Value> items;
};

struct MapObj final : Obj {
  static constexpr ObjKind kKind = ObjKind::map;
  explicit MapObj(const UUID& objId) : Obj(kKind, objId) {}
  ValueMap entries;
};

struct SetObj final : Obj {
  static constexpr ObjKind kKind = ObjKind::set;
  explicit SetObj(const UUID& objId) : Obj(kKind, objId) {}
  ValueSet entries;
};

struct FunctionObj final : Obj {
  static constexpr ObjKind kKind = ObjKind::function;
  explicit FunctionObj(const UUID& objId) : Obj(kKind, objId) {}
  std::optional<std::string> name;  // absent for an unnamed function
  std::vector<std::uint8_t> inst;
  std::uint64_t localsCount = 0;
  std::vector<types::debug::DebugInfo> debug;
  // The right operands of `and` and `or` in `inst` (not saved: a function
  // read back from a save has none).
  std::vector<types::debug::CodeSpan> bothSides;
  // Names of the values its OP_INDEX instructions read from (not saved;
  // the top-level code's stay in the program's bytecode).
  std::vector<types::debug::ReceiverText> receivers;
  std::uint8_t arity = 0;  // parameters, plus one for a method's self
  bool isMethod = false;
  // Declared in story code (a bough or the top level): the locals it
  // captures live in the story's own frame.
  bool storyLevel = false;
  // For such a function that captures locals: the code range of the story's
  // scope that declares them. They are read only while the story frame runs
  // inside it; elsewhere their slots belong to other variables.
  std::uint64_t captureStart = 0;
  std::uint64_t captureEnd = UINT64_MAX;
};

struct ExternFunctionObj final : Obj {
  static constexpr ObjKind kKind = ObjKind::extern_function;
  using CallFn = Value (*)(void* context, const Value* args, std::size_t count);
  using ReleaseFn = void (*)(void* context);

  ExternFunctionObj(const UUID& objId, std::string_view fnName, std::uint8_t fnArity)
      : Obj(kKind, objId), name(fnName), arity(fnArity) {}
  ~ExternFunctionObj() override {
    if (context != nullptr && release != nullptr) release(context);
  }

  std::string_view name;  // the declaration's text, not owned
  void* context = nullptr;
  CallFn call = nullptr;
  ReleaseFn release = nullptr;
  std::uint8_t arity = 0;
};

struct BuiltinObj final : Obj {
  static constexpr ObjKind kKind = ObjKind::builtin;
  BuiltinObj(const UUID& objId, const types::builtins::Builtin& record) : Obj(kKind, objId), builtin(record) {}
  types::builtins::Builtin builtin;
};

struct AnchorObj final : Obj {
  static constexpr ObjKind kKind = ObjKind::anchor;
  AnchorObj(const UUID& lineId, std::string qualifiedName, std::uint32_t global)
      : Obj(kKind, lineId), name(std::move(qualifiedName)), globalIndex(global) {}
  std::string name;  // dotted qualified name
  std::uint32_t globalIndex = 0;  // slot of the visit count
  std::optional<std::uint32_t> parent;  // constant index of the enclosing anchor
  std::uint32_t ip = 0;  // code offset once compiled
  // The anchor's line ID is the object ID.
};

// Makes one object owned by the returned pointer.
template <class T, class... Args>
std::unique_ptr<T> makeObj(Args&&... args) {
  return std::make_unique<T>(std::forward<Args>(args)...);
}

// Owner of compile-time objects: everything the compiler makes (constants,
// folded collections and their items, class field defaults, functions) lives
// here and is released exactly once, with the heap, however many values share it.
class Heap {
 public:
  Heap() = default;
  Heap(Heap&&) noexcept = default;
  Heap& operator=(Heap&&) noexcept = default;
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  template <class T, class... Args>
  T& make(Args&&... args) {
    auto obj = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *obj;
    objects_.push_back(std::move(obj));
    return ref;
  }
  // Takes ownership of an object made elsewhere and gives a value for it.
  Value adopt(std::unique_ptr<Obj> obj) {
    Obj* raw = obj.get();
    objects_.push_back(std::move(obj));
    return Value::makeObj(raw);
  }
  std::size_t size() const noexcept { return objects_.size(); }
  void clear() noexcept { objects_.clear(); }

 private:
  std::vector<std::unique_ptr<Obj>> objects_;
};

inline bool Value::isObj(ObjKind kind) const noexcept { return tag_ == Tag::obj && p_.obj->kind == kind; }

// Name of a tag and of an object kind as typeName shows them.
std::string_view tagName(Tag tag) noexcept;
std::string_view kindName(ObjKind kind) noexcept;

// Appends a number as printed: decimal, exactly five digits after the point,
// no exponent (1 gives 1.00000).
void appendNumber(std::string& out, float n);

}  // namespace types::value
