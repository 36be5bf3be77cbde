// The code behind the builtin functions and the string and collection methods.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "runtime/builtin_functions.h"
#include "runtime/builtins.h"
#include "runtime/vm.h"
#include "types/class.h"
#include "types/value.h"
#include "utils/byte_text.h"
#include "utils/random.h"
#include "utils/wyhash.h"

namespace runtime::builtins {

using types::value::ListObj;
using types::value::MapObj;
using types::value::ObjKind;
using types::value::SetObj;
using types::value::StringObj;
using types::value::Tag;

namespace {

// Runs the builtin functions and the methods on strings and collections, each taking the machine
// and its arguments and returning a Value. For methods args[0] is the receiver, and the bodies
// index args without looking at its size, so a caller must pass as many values as the tables list.
// cycle, sequence and shuffle go through stateFor to a position the machine remembers under the
// list's content hash. Methods that change a collection call notifyCollectionChanged afterwards,
// and new strings are made through the machine.
constexpr std::string_view kLengthMismatch = "length_mismatch";

// Returned by reference, so a draw by one builtin moves the sequence that the others draw from.
utils::random::Xoshiro256& gen() { return utils::random::threadGenerator(utils::random::Stream::Builtins); }

std::uint32_t draw32() { return static_cast<std::uint32_t>(gen().next()); }

// Uniform integer below n (n > 0), 32-bit multiply-and-reject.
std::uint32_t below32(std::uint32_t n) {
  // The high 32 bits of draw * n are the result, which scales the draw down to 0..n-1; the low 32
  // bits tell whether it must be rejected.
  std::uint64_t m = static_cast<std::uint64_t>(draw32()) * n;
  auto low = static_cast<std::uint32_t>(m);
  if (low < n) {
    // This is 2^32 mod n, the number of low values to throw out so that each result has equally
    // many draws. For n = 6 it is 4, so low halves 0 to 3 are drawn again. It is below n, so the
    // test above can skip the division when low is at least n.
    const std::uint32_t threshold = static_cast<std::uint32_t>(0u - n) % n;
    while (low < threshold) {
      m = static_cast<std::uint64_t>(draw32()) * n;
      low = static_cast<std::uint32_t>(m);
    }
  }
  return static_cast<std::uint32_t>(m >> 32);
}

// Uniform float in [0, 1): the leading zero bits of the draws give the exponent.
float unitFloat() {
  const std::uint64_t r = gen().next();
  const auto mantissa = static_cast<std::uint32_t>(r & 0x7FFFFF);
  // Each further zero halves the range: z = 0 gives exponent 126, which is [0.5, 1), and z = 1
  // gives 125, which is [0.25, 0.5). The mantissa takes bits 0 to 22, so up to 40 zeros are
  // counted in bits it does not use.
  int z = std::countl_zero(r);
  // All 41 bits above the mantissa are zero, so the count goes on in a second draw.
  if (z > 40) {
    const std::uint64_t r2 = gen().next();
    if (r2 == 0) {
      // Setting the low 11 bits holds this last count to 21 at most, so z ends at 126 and the
      // exponent at 0.
      z = 41 + 64 + std::countl_zero(static_cast<std::uint32_t>(draw32() | 0x7FF));
    } else {
      z = 41 + std::countl_zero(r2);
    }
  }
  const int exponent = std::max(0, 126 - z);
  return std::bit_cast<float>((static_cast<std::uint32_t>(exponent) << 23) | mantissa);
}

// Null when the value is not a list. The pointer leads into the list object itself, so it must not
// outlive the list.
const std::vector<Value>* listItems(const Value& v) {
  return v.isObj(ObjKind::list) ? &v.asObj()->as<ListObj>().items : nullptr;
}

// Anything but a number or a visit count reads as 0, so callers that must tell 0 from a wrong type
// check the tag first.
float numberOf(const Value& v) {
  if (v.is(Tag::number)) return v.asNumber();
  if (v.is(Tag::visit)) return static_cast<float>(v.asVisit());
  return 0.0f;
}

// Keeps four decimals and cuts the rest: 1.5 becomes 15000. Zero, negatives and NaN all give 0,
// and products from 2^32 up saturate, since casting them would be undefined.
std::uint32_t hashNumber(float f) {
  const float p = f * 10000.0f;
  if (!(p > 0.0f)) return 0;
  if (p >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(p);
}

template <class T>
void appendLe(std::string& buf, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) buf.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
}

// The variation state of a list for one kind, restarted when the stored one
// does not fit the list (equal hashes, hand-edited saves).
VariationState& stateFor(vm::Vm& m, const std::vector<Value>& items, VariationState::Kind kind) {
  auto [it, fresh] = m.variation_states.try_emplace(VariationKey{contentHashList(items), kind});
  VariationState& s = it->second;
  const auto n = static_cast<std::uint32_t>(items.size());
  // A fresh entry takes the reset below as well, which gives it its kind and starting index.
  bool fits = !fresh && s.kind == kind;
  if (fits) {
    switch (kind) {
      case VariationState::Kind::cycle:
      case VariationState::Kind::sequence:
        fits = s.index < n;
        break;
      case VariationState::Kind::shuffle:
        // For shuffle an index of n is valid and means that the order is used up. The stored
        // positions are checked too, because builtinShuffle indexes the items with them.
        fits = s.order.size() == n && s.index <= n;
        for (std::uint32_t o : s.order) fits = fits && o < n;
        break;
    }
  }
  if (!fits) {
    s = VariationState{};
    s.kind = kind;
    // Starting at n makes builtinShuffle draw an order on its first call; the other two start at
    // item 0.
    s.index = kind == VariationState::Kind::shuffle ? n : 0;
  }
  return s;
}

Value newString(vm::Vm& m, std::string text) { return m.makeString(std::move(text)); }

// The first position at or after `at` that no well-formed UTF-8 sequence of
// `t` straddles. A byte that belongs to no such sequence counts alone.
std::uint64_t characterBoundary(std::string_view t, std::uint64_t at) {
  if (at >= t.size()) return t.size();
  // A UTF-8 sequence has at most four bytes, so one that straddles `at` starts one to three bytes
  // before it. With a two-byte character at 0 and `at` = 1, the step back finds length 2 > 1 and
  // the result is 2.
  for (std::uint64_t back = 1; back <= 3 && back <= at; ++back) {
    const std::size_t len = utils::byte_text::utf8Sequence(t.substr(at - back));
    if (len > back) return at - back + len;
  }
  return at;
}

}  // namespace

// Constant strings and string objects with the same bytes hash alike. Other objects count by their
// id, so a change inside a nested list leaves the outer hash as it was.
std::uint32_t contentHashList(std::span<const Value> items) {
  std::string buf;
  for (const auto& v : items) {
    // Each item's bytes follow their length, so that items whose bytes only
    // run together ("Good", "night" and "Goodnight", "") hash apart.
    const std::size_t lengthAt = buf.size();
    appendLe(buf, std::uint32_t{0});
    switch (v.tag()) {
      case Tag::bool_: buf.push_back(v.asBool() ? 1 : 0); break;
      case Tag::number: appendLe(buf, hashNumber(v.asNumber())); break;
      case Tag::range:
        appendLe(buf, static_cast<std::uint32_t>(v.asRange().start));
        appendLe(buf, static_cast<std::uint32_t>(v.asRange().end));
        break;
      case Tag::visit: appendLe(buf, v.asVisit()); break;
      case Tag::timestamp: appendLe(buf, static_cast<std::uint64_t>(v.asTimestamp())); break;
      case Tag::const_string: buf.append(v.asConstString()); break;
      case Tag::obj:
        if (v.isObj(ObjKind::string)) buf.append(v.asObj()->as<StringObj>().bytes);
        else buf.append(v.asObj()->id.view());
        break;
      default: buf.push_back(static_cast<char>(v.tag())); break;
    }
    // The length is known only now, so it overwrites the four zero bytes put in before the item:
    // "Good" ends up as 4, 0, 0, 0 and its four letters.
    const auto length = static_cast<std::uint32_t>(buf.size() - lengthAt - sizeof(std::uint32_t));
    for (std::size_t i = 0; i < sizeof length; ++i) buf[lengthAt + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  return static_cast<std::uint32_t>(utils::wyhash::hash(0, buf.data(), buf.size()));
}

// Compares the address of the text, not its letters: only a value that points at kLengthMismatch
// itself counts, so the same word stored elsewhere is an ordinary item.
bool isWeightedMismatch(const Value& v) noexcept {
  return v.is(Tag::const_string) && v.asConstString().data() == kLengthMismatch.data();
}

// A number as a whole 32-bit bound: toward zero, saturating, NaN as 0.
std::int32_t rndBound(float f) {
  if (std::isnan(f)) return 0;
  // As a float this constant is 2^31, so the test catches each value too large for the cast below.
  // The cast is undefined outside the 32-bit range.
  if (f >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (f <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(f);
}

// Both bounds are included, in either order: rnd(6, 1) draws as rnd(1, 6).
Value builtinRnd(vm::Vm&, std::span<const Value> args) {
  const std::int32_t a = rndBound(numberOf(args[0]));
  const std::int32_t b = rndBound(numberOf(args[1]));
  const std::int32_t lo = std::min(a, b);
  const std::int32_t hi = std::max(a, b);
  // Taken in unsigned arithmetic because hi - lo can exceed a signed 32-bit integer. For rnd(1, 6)
  // it is 5, and below32(6) then adds 0 to 5 to lo.
  const std::uint32_t span = static_cast<std::uint32_t>(hi) - static_cast<std::uint32_t>(lo);
  // Over the full 32-bit range span + 1 would wrap to 0, which below32 does not accept; there a
  // raw draw is already uniform.
  const std::uint32_t offset = span == 0xFFFFFFFFu ? draw32() : below32(span + 1);
  const auto result = static_cast<std::int32_t>(static_cast<std::uint32_t>(lo) + offset);
  return Value::makeNumber(static_cast<float>(result));
}

// Visit counts are accepted as numbers; other types give nil, not the 0 that numberOf would make
// of them.
Value builtinAbs(vm::Vm&, std::span<const Value> args) {
  if (!args[0].is(Tag::number) && !args[0].is(Tag::visit)) return Value::makeNil();
  return Value::makeNumber(std::fabs(numberOf(args[0])));
}

Value builtinRnd01(vm::Vm&, std::span<const Value>) { return Value::makeNumber(unitFloat()); }

// The line is built in full first, so text and newline go out in one write.
Value builtinPrint(vm::Vm&, std::span<const Value> args) {
  std::string out;
  args[0].print(out);
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
  return Value();
}

// Drops the fraction toward zero: 2.7 gives 2 and -2.7 gives -2.
Value builtinRound(vm::Vm&, std::span<const Value> args) {
  if (!args[0].is(Tag::number) && !args[0].is(Tag::visit)) return Value::makeNil();
  const float f = numberOf(args[0]);
  // Infinities, NaN and magnitudes near the 64-bit limit stay in floating point, because the
  // integer cast below would be undefined for values out of range.
  if (std::isnan(f) || std::isinf(f) || std::fabs(f) >= 9.2e18f) return Value::makeNumber(std::trunc(f));
  return Value::makeNumber(static_cast<float>(static_cast<std::int64_t>(f)));
}

Value builtinCycle(vm::Vm& m, std::span<const Value> args) {
  const auto* items = listItems(args[0]);
  if (items == nullptr || items->empty()) return Value::makeNil();
  VariationState& s = stateFor(m, *items, VariationState::Kind::cycle);
  const Value result = (*items)[s.index];
  // Wraps after the last item: with three items the indexes run 0, 1, 2, 0.
  s.index = static_cast<std::uint32_t>((s.index + 1) % items->size());
  return result;
}

Value builtinSequence(vm::Vm& m, std::span<const Value> args) {
  const auto* items = listItems(args[0]);
  if (items == nullptr || items->empty()) return Value::makeNil();
  VariationState& s = stateFor(m, *items, VariationState::Kind::sequence);
  const Value result = (*items)[s.index];
  // Stops at the last item, which later calls then repeat.
  if (s.index + 1 < items->size()) ++s.index;
  return result;
}

Value builtinShuffle(vm::Vm& m, std::span<const Value> args) {
  const auto* items = listItems(args[0]);
  if (items == nullptr || items->empty()) return Value::makeNil();
  VariationState& s = stateFor(m, *items, VariationState::Kind::shuffle);
  const auto n = static_cast<std::uint32_t>(items->size());
  // While the stored order lasts, a call only takes its next position, so each item comes once per
  // round.
  if (s.index < n) return (*items)[s.order[s.index++]];
  s.order.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) s.order[i] = i;
  // Fisher-Yates from the end: slot i - 1 swaps with a slot from 0 to i - 1, itself included, so
  // every order can come up.
  for (std::uint32_t i = n; i >= 2; --i) {
    const std::uint32_t j = below32(i);
    std::swap(s.order[i - 1], s.order[j]);
  }
  // This call already hands out position 0. With a single item the index now equals n, so the next
  // call draws again.
  s.index = 1;
  return (*items)[s.order[0]];
}

// Raises nothing itself: when the first argument does not equal true, the second is handed back
// for the caller to act on.
Value builtinAssert(vm::Vm&, std::span<const Value> args) {
  if (Value::Adapter::eql(args[0], Value::makeBool(true))) return Value();
  return args[1];
}

// Milliseconds of wall-clock time, cut downward from nanoseconds: 1,500,000 ns gives 1. The system
// clock can be set back, so two readings need not rise.
Value builtinMstime(vm::Vm&, std::span<const Value>) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return Value::makeTimestamp(static_cast<std::int64_t>(ns / 1000000));
}

// Keeps no state between calls, so the same item may come twice in a row, unlike within one round
// of shuffle.
Value builtinRandom(vm::Vm&, std::span<const Value> args) {
  const auto* items = listItems(args[0]);
  if (items == nullptr || items->empty()) return Value::makeNil();
  return (*items)[gen().below(items->size())];
}

// Constant strings and string objects share one name, as do numbers, visit counts and timestamps.
// An instance reports the name of its class, and a tag without a case stays "void".
Value builtinTypeOf(vm::Vm&, std::span<const Value> args) {
  const Value& v = args[0];
  std::string_view name = "void";
  switch (v.tag()) {
    case Tag::nil: name = "nil"; break;
    case Tag::bool_: name = "bool"; break;
    case Tag::range: name = "range"; break;
    case Tag::const_string: name = "string"; break;
    case Tag::number:
    case Tag::visit:
    case Tag::timestamp: name = "number"; break;
    case Tag::enum_value: name = "enum"; break;
    case Tag::obj:
      switch (v.asObj()->kind) {
        case ObjKind::string: name = "string"; break;
        case ObjKind::enum_: name = "enum"; break;
        case ObjKind::list: name = "list"; break;
        case ObjKind::map: name = "map"; break;
        case ObjKind::set: name = "set"; break;
        case ObjKind::function:
        case ObjKind::extern_function:
        case ObjKind::builtin: name = "function"; break;
        case ObjKind::class_: name = "class"; break;
        case ObjKind::anchor: name = "anchor"; break;
        case ObjKind::instance: name = v.asObj()->as<types::class_::InstanceObj>().instance.cls().name; break;
      }
      break;
    default: break;
  }
  return Value::makeConstString(name);
}

Value builtinWeighted(vm::Vm&, std::span<const Value> args) {
  const auto* items = listItems(args[0]);
  const auto* weights = listItems(args[1]);
  if (items == nullptr || weights == nullptr || items->empty() || weights->empty()) return Value::makeNil();
  // Must return this very constant, since isWeightedMismatch knows it by address.
  if (items->size() != weights->size()) return Value::makeConstString(kLengthMismatch);
  float total = 0;
  for (const auto& w : *weights) total += numberOf(w);
  // Written as a negation so that a NaN total gives nil too.
  if (!(total > 0)) return Value::makeNil();
  // Walks the weights until they use up the target. With weights 1 and 3 and a draw of 0.5 the
  // target is 2; it falls to 1, then to -2, so the second item is picked.
  float target = total * unitFloat();
  for (std::size_t i = 0; i < items->size(); ++i) {
    target -= numberOf((*weights)[i]);
    if (target <= 0) return (*items)[i];
  }
  // Reached when rounding in the subtractions leaves the target slightly above 0.
  return items->back();
}

// --- methods ---------------------------------------------------------------

Value methodAdd(vm::Vm& m, std::span<const Value> args) {
  const Value& r = args[0];
  if (r.isObj(ObjKind::list)) {
    r.asObj()->as<ListObj>().items.push_back(args[1]);
  } else if (r.isObj(ObjKind::set)) {
    r.asObj()->as<SetObj>().entries.insert(args[1]);
  } else {
    // Other receivers are left alone, and no change is reported for them.
    return Value();
  }
  m.notifyCollectionChanged(r);
  return Value();
}

Value methodAddMap(vm::Vm& m, std::span<const Value> args) {
  const Value& r = args[0];
  if (!r.isObj(ObjKind::map)) return Value();
  r.asObj()->as<MapObj>().entries.put(args[1], args[2]);
  m.notifyCollectionChanged(r);
  return Value();
}

// On a string this searches for a substring, on a list it compares item by item, and on a map it
// looks at the keys.
Value methodHas(vm::Vm&, std::span<const Value> args) {
  const Value& r = args[0];
  const Value& x = args[1];
  if (r.isString()) {
    const std::string_view needle = x.text();
    // An empty needle counts as not found, although find would report it at position 0.
    return Value::makeBool(!needle.empty() && r.text().find(needle) != std::string_view::npos);
  }
  // Strings are compared by text, so a constant string matches a string object with the same
  // bytes.
  auto eq = [](const Value& a, const Value& b) {
    if (a.isString() && b.isString()) return a.text() == b.text();
    return Value::Adapter::eql(a, b);
  };
  if (r.isObj(ObjKind::list)) {
    for (const auto& item : r.asObj()->as<ListObj>().items) {
      if (eq(item, x)) return Value::makeBool(true);
    }
    return Value::makeBool(false);
  }
  if (r.isObj(ObjKind::map)) return Value::makeBool(r.asObj()->as<MapObj>().entries.contains(x));
  if (r.isObj(ObjKind::set)) return Value::makeBool(r.asObj()->as<SetObj>().entries.contains(x));
  return Value::makeBool(false);
}

// Receivers other than a list, map or set count as 0.
Value methodCount(vm::Vm&, std::span<const Value> args) {
  const Value& r = args[0];
  std::size_t n = 0;
  if (r.isObj(ObjKind::list)) n = r.asObj()->as<ListObj>().items.size();
  else if (r.isObj(ObjKind::map)) n = r.asObj()->as<MapObj>().entries.size();
  else if (r.isObj(ObjKind::set)) n = r.asObj()->as<SetObj>().entries.size();
  return Value::makeNumber(static_cast<float>(n));
}

Value methodClear(vm::Vm& m, std::span<const Value> args) {
  const Value& r = args[0];
  if (r.isObj(ObjKind::list)) r.asObj()->as<ListObj>().items = {};
  else if (r.isObj(ObjKind::map)) r.asObj()->as<MapObj>().entries.clear();
  else if (r.isObj(ObjKind::set)) r.asObj()->as<SetObj>().entries.clear();
  else return Value();
  m.notifyCollectionChanged(r);
  return Value();
}

// From a list only the first equal item goes. The change is reported even when nothing matched.
Value methodRemove(vm::Vm& m, std::span<const Value> args) {
  const Value& r = args[0];
  const Value& x = args[1];
  if (r.isObj(ObjKind::list)) {
    auto& items = r.asObj()->as<ListObj>().items;
    for (auto it = items.begin(); it != items.end(); ++it) {
      const bool same = (it->isString() && x.isString()) ? it->text() == x.text() : Value::Adapter::eql(*it, x);
      if (same) {
        items.erase(it);
        // The loop must end here, because erase has made its iterator invalid.
        break;
      }
    }
  } else if (r.isObj(ObjKind::map)) {
    r.asObj()->as<MapObj>().entries.remove(x);
  } else if (r.isObj(ObjKind::set)) {
    r.asObj()->as<SetObj>().entries.remove(x);
  } else {
    return Value();
  }
  m.notifyCollectionChanged(r);
  return Value();
}

// Counts bytes, not characters: "é" in UTF-8 has length 2.
Value methodLength(vm::Vm&, std::span<const Value> args) {
  return Value::makeNumber(static_cast<float>(args[0].text().size()));
}

Value methodTrim(vm::Vm& m, std::span<const Value> args) {
  std::string_view t = args[0].text();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && blank(t.back())) t.remove_suffix(1);
  return newString(m, std::string(t));
}

// Changes ASCII letters only. Bytes of multi-byte characters lie outside a to z, so they pass
// through whole.
Value methodUpper(vm::Vm& m, std::span<const Value> args) {
  std::string s(args[0].text());
  for (auto& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return newString(m, std::move(s));
}

Value methodLower(vm::Vm& m, std::span<const Value> args) {
  std::string s(args[0].text());
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return newString(m, std::move(s));
}

// The end position is included: substr(1, 3) of "hello" gives "ell". Negative and NaN positions
// read as 0, and ends past the text are cut to its length.
Value methodSubstr(vm::Vm& m, std::span<const Value> args) {
  const std::string_view t = args[0].text();
  auto pos = [](const Value& v) -> std::uint64_t {
    const float f = numberOf(v);
    if (!(f > 0)) return 0;
    if (f >= 1.8e19f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(f);
  };
  const std::uint64_t n = t.size();
  std::uint64_t s = pos(args[1]);
  if (s >= n) return newString(m, {});
  const std::uint64_t e = pos(args[2]);
  // One is added only when e is below n, so a saturated position cannot wrap to 0.
  std::uint64_t stop = e >= n ? n : e + 1;
  if (stop <= s) return newString(m, {});
  // Positions count bytes, but a character is never cut: it comes whole in
  // the range that holds its first byte. So a range that ends inside one
  // takes the rest of it, and one that starts inside one leaves it out.
  s = characterBoundary(t, s);
  stop = characterBoundary(t, stop);
  return newString(m, std::string(t.substr(s, stop - s)));
}

// Neighbouring, leading and trailing separators give empty pieces: "a,b," split at "," yields "a",
// "b" and "". An empty separator gives one string per byte.
Value methodSplit(vm::Vm& m, std::span<const Value> args) {
  const std::string_view t = args[0].text();
  const std::string_view p = args[1].text();
  // The pieces are kept reachable while the others are made.
  const std::size_t mark = m.extra_roots.size();
  if (p.empty()) {
    for (char c : t) m.extra_roots.push_back(newString(m, std::string(1, c)));
  } else {
    std::size_t from = 0;
    for (;;) {
      const std::size_t at = t.find(p, from);
      if (at == std::string_view::npos) {
        m.extra_roots.push_back(newString(m, std::string(t.substr(from))));
        break;
      }
      m.extra_roots.push_back(newString(m, std::string(t.substr(from, at - from))));
      from = at + p.size();
    }
  }
  std::vector<Value> pieces(m.extra_roots.begin() + static_cast<std::ptrdiff_t>(mark), m.extra_roots.end());
  auto* list = m.make<ListObj>(std::move(pieces));
  // The roots are dropped only once the list holds the pieces; the local vector is nothing a
  // collection would look at.
  m.extra_roots.resize(mark);
  return Value::makeObj(list);
}

Value methodReplace(vm::Vm& m, std::span<const Value> args) {
  const std::string_view t = args[0].text();
  const std::string_view from = args[1].text();
  const std::string_view to = args[2].text();
  // An empty search text would match at the same position forever, so the text comes back
  // unchanged.
  if (from.empty()) return newString(m, std::string(t));
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t at = t.find(from, pos);
    if (at == std::string_view::npos) break;
    out.append(t.substr(pos, at - pos));
    out.append(to);
    // The search goes on behind the match in the original text, so inserted text is not replaced
    // again: "aaa" with "aa" to "a" gives "aa".
    pos = at + from.size();
  }
  out.append(t.substr(pos));
  return newString(m, std::move(out));
}

}  // namespace runtime::builtins
