/*
 * Hashes, compares, names, indexes and frees tagged values. Hashing and equality are a pair:
 * value-keyed tables first match the stored 64-bit hash and then ask for equality, so a hash may
 * collide but should agree for keys meant to be equal. Map pairs hold a position and half a hash
 * instead of a pointer to the entry, and are checked against the live table on each read. Nothing
 * here takes ownership; the two destroy methods free objects only for a caller that owns them.
 */
#include "types/value.h"

#include <array>
#include <cmath>

#include "types/class.h"
#include "utils/wyhash.h"

namespace types::value {
namespace {

// Indexed by the numeric value of Tag, so the order must follow the enum: Tag::obj is 5 and gives
// "obj".
constexpr std::array<std::string_view, 12> kTagNames = {
    "void", "nil",    "bool",       "number",    "range",        "obj",
    "map_pair", "visit", "enum_value", "timestamp", "const_string", "reference",
};
// Indexed by ObjKind in the same way; a new kind needs its name at the matching position.
constexpr std::array<std::string_view, 11> kKindNames = {
    "string", "enum", "list", "map", "set", "function", "extern_function", "builtin", "class", "instance", "anchor",
};

std::uint64_t hashBytes(const void* data, std::size_t len) noexcept { return utils::wyhash::hash(0, data, len); }

std::uint64_t hashU32(std::uint32_t v) noexcept {
  // Bytes are laid out low first by shifting, so the hashed input doesn't depend on the machine's
  // byte order.
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  return hashBytes(b, 4);
}

std::uint64_t hashU64(std::uint64_t v) noexcept {
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  return hashBytes(b, 8);
}

// number * 10000 as an unsigned 32-bit integer, truncating and saturating.
std::uint32_t numberBucket(float n) noexcept {
  // For example, 1.5 gives 15000, while 0.00005 scales to about 0.5 and truncates to 0.
  float scaled = n * 10000.0f;
  if (!(scaled > 0.0f)) return 0;  // negatives, zero and NaN
  // Converting a float outside the target's range is undefined behaviour, so large values and
  // infinity stop here.
  if (scaled >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(scaled);
}

std::uint32_t low32(const void* p) noexcept { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// Finds the entry a pair names, or null if the position is past the end or now holds an entry with
// another hash. After a two-entry map is reversed, a pair for position 0 meets the other key's
// hash, and the check on its low 32 bits tells them apart.
const MapEntry* pairEntry(const Value::MapPair& pair) noexcept {
  if (pair.map == nullptr || pair.map->kind != ObjKind::map) return nullptr;
  const auto& table = pair.map->as<MapObj>().entries;
  if (pair.index >= table.size()) return nullptr;
  const MapEntry& e = table.at(pair.index);
  if (static_cast<std::uint32_t>(e.hash) != pair.check) return nullptr;
  return &e;
}

}  // namespace

std::string_view tagName(Tag tag) noexcept {
  auto i = static_cast<std::size_t>(tag);
  // A number outside the enum, as a cast could produce, gives "unknown" instead of reading past
  // the array.
  return i < kTagNames.size() ? kTagNames[i] : std::string_view("unknown");
}

std::string_view kindName(ObjKind kind) noexcept {
  auto i = static_cast<std::size_t>(kind);
  return i < kKindNames.size() ? kKindNames[i] : std::string_view("unknown");
}

std::size_t SeenSet::Hash::operator()(const UUID& id) const noexcept {
  return static_cast<std::size_t>(hashBytes(id.bytes.data(), id.bytes.size()));
}

std::uint64_t Value::Adapter::hash(const Value& v) noexcept {
  switch (v.tag_) {
    case Tag::void_:
    case Tag::nil:
      return hashU64(0);
    case Tag::bool_: {
      unsigned char b = v.p_.boolean;
      return hashBytes(&b, 1);
    }
    case Tag::number:
      return hashU32(numberBucket(v.p_.number));
    case Tag::range:
      // Start fills the low half and end the high half. Casting through uint32 first keeps a
      // negative start from sign-extending over end: -1 and 2 pack to 0x00000002FFFFFFFF.
      return hashU64(static_cast<std::uint32_t>(v.p_.range.start) |
                     (static_cast<std::uint64_t>(static_cast<std::uint32_t>(v.p_.range.end)) << 32));
    case Tag::obj: {
      const Obj* o = v.p_.obj;
      if (o->kind == ObjKind::string) {
        const auto& s = o->as<StringObj>().bytes;
        return hashBytes(s.data(), s.size());
      }
      // Other objects hash by ID, not contents, so a list used as a key is still found after its
      // items change.
      return hashBytes(o->id.bytes.data(), o->id.bytes.size());
    }
    case Tag::map_pair:
      return hashU32(low32(v.p_.pair.map) + v.p_.pair.index);
    case Tag::visit:
      return hashU32(v.p_.visit);
    case Tag::enum_value:
      // The index is left out, so values of one enum share a hash and eql separates them.
      return hashU32(low32(v.p_.enumValue.base));
    case Tag::timestamp:
      return hashU64(static_cast<std::uint64_t>(v.p_.timestamp));
    case Tag::const_string: {
      // Uses the text without trailing NULs, the same form eql compares, so a constant string and
      // a string object with equal text hash alike.
      const std::string_view t = v.text();
      return hashBytes(t.data(), t.size());
    }
    case Tag::reference:
      return hashBytes(v.p_.reference, UUID::kLength);
  }
  return 0;
}

bool Value::Adapter::eql(const Value& a, const Value& b) noexcept {
  // A constant string and a string object with the same text are one string:
  // texts built at run time or loaded from a save must equal the literals.
  if (a.isString() && b.isString()) return a.text() == b.text();
  if (a.tag_ != b.tag_) return false;
  switch (a.tag_) {
    case Tag::void_:
    case Tag::nil:
      return true;
    case Tag::bool_:
      return (a.p_.boolean != 0) == (b.p_.boolean != 0);
    case Tag::number:
      // Absolute tolerance: 1.0 equals 1.000005. NaN equals nothing, itself included, because the
      // comparison is false.
      return std::fabs(a.p_.number - b.p_.number) < 0.00001f;
    case Tag::range:
      return a.p_.range.start == b.p_.range.start && a.p_.range.end == b.p_.range.end;
    case Tag::obj: {
      const Obj* x = a.p_.obj;
      const Obj* y = b.p_.obj;
      if (x->kind != y->kind) return false;
      if (x->kind == ObjKind::string) return x->as<StringObj>().bytes == y->as<StringObj>().bytes;
      return x == y || x->id == y->id;
    }
    case Tag::map_pair:
      // The check field is ignored here as it is in hash, so pairs made at different times for the
      // same position are equal.
      return a.p_.pair.map == b.p_.pair.map && a.p_.pair.index == b.p_.pair.index;
    case Tag::visit:
      return a.p_.visit == b.p_.visit;
    case Tag::enum_value:
      return a.p_.enumValue.base == b.p_.enumValue.base && a.p_.enumValue.index == b.p_.enumValue.index;
    case Tag::timestamp:
      return a.p_.timestamp == b.p_.timestamp;
    case Tag::const_string:
      return a.asConstString() == b.asConstString();
    case Tag::reference:
      return std::memcmp(a.p_.reference, b.p_.reference, UUID::kLength) == 0;
  }
  return false;
}

// The view borrows from the literal or the string object and must not outlive it. Trailing NULs
// are dropped for constant strings only.
std::string_view Value::text() const noexcept {
  if (tag_ == Tag::const_string) {
    std::string_view s = asConstString();
    while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
    return s;
  }
  if (isObj(ObjKind::string)) return p_.obj->as<StringObj>().bytes;
  return {};
}

std::optional<Value> Value::mapPairKey() const noexcept {
  if (tag_ != Tag::map_pair) return std::nullopt;
  const MapEntry* e = pairEntry(p_.pair);
  if (e == nullptr) return std::nullopt;
  return e->key;
}

// Reads the table at call time: a put under the same key keeps position and hash, so an older pair
// gives the new value.
std::optional<Value> Value::mapPairValue() const noexcept {
  if (tag_ != Tag::map_pair) return std::nullopt;
  const MapEntry* e = pairEntry(p_.pair);
  if (e == nullptr) return std::nullopt;
  return e->value;
}

std::string_view Value::typeName() const noexcept {
  if (tag_ == Tag::obj) return kindName(p_.obj->kind);
  return tagName(tag_);
}

std::string_view Value::languageTypeName() const noexcept {
  switch (tag_) {
    case Tag::visit: return "number";
    case Tag::const_string: return "string";
    case Tag::map_pair: return "key/value pair";
    case Tag::enum_value: return "enum value";
    case Tag::obj:
      switch (p_.obj->kind) {
        case ObjKind::extern_function:
        case ObjKind::builtin: return "function";
        default: return kindName(p_.obj->kind);
      }
    default: return tagName(tag_);
  }
}

Value Value::getAtIndex(std::size_t i) const noexcept {
  switch (tag_) {
    case Tag::range:
      // The sum is made in 64 bits because start near the int32 limit would overflow. The range's
      // end isn't consulted, so 3 to 5 with i = 2 gives 5 and i = 3 gives 6.
      return makeNumber(static_cast<float>(static_cast<std::int64_t>(p_.range.start) + static_cast<std::int64_t>(i)));
    case Tag::obj: {
      Obj* o = p_.obj;
      switch (o->kind) {
        case ObjKind::list: {
          const auto& items = o->as<ListObj>().items;
          return i < items.size() ? items[i] : makeNil();
        }
        case ObjKind::map: {
          const auto& table = o->as<MapObj>().entries;
          if (i >= table.size()) return makeNil();
          // Stores the low half of the entry's hash, which pairEntry later compares.
          return makeMapPair(o, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(table.at(i).hash));
        }
        case ObjKind::set: {
          const auto& table = o->as<SetObj>().entries;
          return i < table.size() ? table.at(i).key : makeNil();
        }
        default:
          return makeNil();
      }
    }
    default:
      return makeNil();
  }
}

// The virtual destructor frees the right derived type. Every other copy of this value is left
// dangling.
void Value::destroy() const noexcept {
  if (tag_ == Tag::obj) delete p_.obj;
}

// Each object must be reachable by one path only: one held twice, or a cycle, would be deleted
// more than once. Map pairs and enum values aren't followed, since only the obj tag passes the
// first test.
void Value::destroyStatic() const noexcept {
  if (tag_ != Tag::obj) return;
  Obj* o = p_.obj;
  switch (o->kind) {
    case ObjKind::list:
      for (const auto& item : o->as<ListObj>().items) item.destroyStatic();
      break;
    case ObjKind::map:
      for (const auto& e : o->as<MapObj>().entries) {
        e.key.destroyStatic();
        e.value.destroyStatic();
      }
      break;
    case ObjKind::set:
      for (const auto& e : o->as<SetObj>().entries) e.key.destroyStatic();
      break;
    default:
      break;
  }
  // Comes last because the loops above read the container's own storage.
  delete o;
}

}  // namespace types::value
